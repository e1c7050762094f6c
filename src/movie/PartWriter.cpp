/*
 * Carries a movie past its first part: it turns a one-part AVI into one with a super index, then
 * keeps the places, index entries and counts of frames appended in AVIX parts. A PartWriter comes
 * from Widen or Read and holds the header, the list of AVIX parts and the last part's first sector
 * in memory. place chooses where a frame goes, writeEntry puts its entry on disk, add counts it in
 * memory and writeCounts brings the counts to the disk. takeBackAdd undoes the latest add in
 * memory, and putBack writes that state out.
 */
#include "movie/PartWriter.h"

#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>

namespace movie {
namespace {

using win::FourCC;

// The heads of RIFF and hdrl take 24 bytes, avih 64, the head of strl 12 and strh 64, which makes
// 164.
constexpr std::int64_t FormatAt = 164; // the "strf" group of our header
constexpr std::uint32_t MaxFormatBytes = 40 + 256 * 4;
// LIST and its size take 8 bytes, the list type 4 and the header of dmlh 8, which puts the count
// at 20.
constexpr std::int64_t GrandFramesAt = 20; // in the odml list
// The blocks of the first part the widening copies at a time.
constexpr std::size_t CopyBytes = std::size_t{1} << 20;

[[noreturn]] void refuse(const QString& why) { throw fs::FileError(why); }

void put32(std::vector<std::uint8_t>& bytes, std::int64_t at, std::int64_t value) {
    win::storeLE32(bytes.data() + at, static_cast<std::uint32_t>(value));
}

// Copies front to back; an empty range copies nothing. `from` and `to` have to be two files, since
// within one a forward shift could overwrite bytes not read yet. A range of 2.5 MiB goes in pieces
// of 1, 1 and 0.5 MiB.
void copyFrameData(fs::File& from, fs::File& to, std::int64_t begin, std::int64_t end,
                   std::int64_t shift) {
    std::vector<std::uint8_t> piece;
    for (std::int64_t at = begin; at < end;) {
        piece.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(CopyBytes), end - at)));
        from.ReadExactAt(at, {piece});
        to.WriteAt(at + shift, {piece});
        at += std::ssize(piece);
    }
}

} // namespace

// Only the strf's chunk header is known to lie inside `header`; the end returned may be past it,
// which Widen tests.
std::optional<std::int64_t> FormatEnd(std::span<const std::uint8_t> header) {
    if (std::ssize(header) < FormatAt + ChunkHeaderBytes ||
        win::loadLE32(header.data() + FormatAt) != FourCC("strf")) {
        return std::nullopt;
    }
    const std::uint32_t size = win::loadLE32(header.data() + FormatAt + 4);
    if (size > MaxFormatBytes) {
        return std::nullopt;
    }
    // An odd size is followed by a pad byte. A format of 40 bytes ends at 164 + 8 + 40 = 212, one
    // of 41 bytes at 214.
    return FormatAt + ChunkHeaderBytes + size + (size & 1);
}

// The wide header is movi + 4 bytes long, so this is how far the frames move when it replaces the
// old one. An old header of 512 bytes and a wide one of 4096 give 3584, and a frame at 512 moves
// to 4096.
std::int64_t WideningShift(std::int64_t strfEnd, std::int64_t headerEnd) {
    return WideHeaderAfter(strfEnd).movi + 4 - headerEnd;
}

std::int64_t WidenedFirstPartEnd(std::int64_t dataEnd, std::int64_t frames, std::int64_t shift) {
    return FrameBlocksEnd(dataEnd + shift + StandardIndexBytes(frames) + IndexBytes(frames));
}

// Only stores its arguments. The counts in the header are not settled yet: Widen goes on with
// countLastPart and Read with readCounts before they hand the writer out.
PartWriter::PartWriter(std::vector<std::uint8_t> header, std::int64_t strfEnd, std::int64_t shift,
                       std::int32_t firstFrames, std::vector<AvixPart> parts,
                       const PartLimits& limits)
    : header_(std::move(header)), wide_(WideHeaderAfter(strfEnd)), shift_(shift),
      firstFrames_(firstFrames), parts_(std::move(parts)), limits_(limits) {}

PartWriter PartWriter::Widen(fs::File& from, fs::File& to, std::span<const std::uint8_t> header,
                             std::span<const take::FrameIndexEntry> frames, std::int64_t dataEnd,
                             const PartLimits& limits) {
    const std::optional<std::int64_t> strfEnd = FormatEnd(header);
    // This has to come before the copy of the header's first strfEnd bytes, as FormatEnd may point
    // past them. It asks for 20 bytes more: two chunk headers and a list type.
    if (!strfEnd || *strfEnd + 2 * ChunkHeaderBytes + 4 > std::ssize(header)) {
        refuse(QStringLiteral("The header of the movie \"%1\" is not one of Kadrino's: the take "
                              "cannot go on past its first part.")
                   .arg(from.path()));
    }
    const WideHeader w = WideHeaderAfter(*strfEnd);
    const std::int64_t shift = WideningShift(*strfEnd, std::ssize(header));
    const auto n = static_cast<std::int32_t>(frames.size());
    std::vector<take::FrameIndexEntry> moved(frames.begin(), frames.end());
    // The indexes describe `to`, so they are built from shifted offsets; `frames` still describes
    // `from`.
    for (take::FrameIndexEntry& f : moved) {
        f.offset += shift;
    }
    const std::int64_t index = dataEnd + shift;
    // n is also the capacity of the ix00: the first part gets no spare entries, and later frames
    // go into AVIX parts.
    const std::int64_t idx1 = index + StandardIndexBytes(n);
    const std::int64_t end = WidenedFirstPartEnd(dataEnd, n, shift);

    std::vector<std::uint8_t> wide(static_cast<std::size_t>(w.movi + 4), 0);
    std::copy(header.begin(), header.begin() + *strfEnd, wide.begin());
    put32(wide, RiffSizeOffset, end - ChunkHeaderBytes);
    // A list's size counts from just after the size field. The one of hdrl is at 16, so its
    // content runs from 20 to where the JUNK begins.
    put32(wide, 16, w.junk - 20); // hdrl: the main header, the strl and odml lists
    put32(wide, 92, w.odml - 96); // strl: the stream's headers and its super index
    put32(wide, TotalFramesOffset, n);
    put32(wide, w.superIndex, FourCC("indx"));
    put32(wide, w.superIndex + 4, SuperIndexChunkBytes - ChunkHeaderBytes);
    win::storeLE16(wide.data() + w.superIndex + 8, 4); // wLongsPerEntry; an index of indexes
    put32(wide, w.superIndex + 16, FourCC("00db"));
    put32(wide, w.odml, FourCC("LIST"));
    put32(wide, w.odml + 4, w.junk - w.odml - ChunkHeaderBytes);
    put32(wide, w.odml + 8, FourCC("odml"));
    put32(wide, w.odml + 12, FourCC("dmlh"));
    put32(wide, w.odml + 16, DmlhBytes);
    put32(wide, w.junk, FourCC("JUNK"));
    // The JUNK runs up to the LIST header at movi - 8. With junk at 1500 and movi at 4092, its
    // size is 4084 - 1500 - 8 = 2576.
    put32(wide, w.junk + 4, w.movi - 8 - w.junk - ChunkHeaderBytes);
    put32(wide, w.movi - 8, FourCC("LIST"));
    // The idx1 stays outside the list, so movi plus this size is where it starts; readFirstPart
    // finds it that way.
    put32(wide, w.movi - 4, idx1 - w.movi); // the frames and the ix00 after them
    put32(wide, w.movi, FourCC("movi"));
    const std::int64_t first = w.superIndex + IndexEntriesAt;
    win::storeLE64(wide.data() + first, static_cast<std::uint64_t>(index));
    put32(wide, first + 8, StandardIndexBytes(n));
    put32(wide, first + 12, n);

    PartWriter writer(std::move(wide), *strfEnd, shift, n, {}, limits);
    // Has to run before the header is written: until then the super index's entry count and
    // dwGrandFrames are still zero.
    writer.countLastPart();
    to.WriteAt(0, {writer.header_});
    copyFrameData(from, to, std::ssize(header), dataEnd, shift);
    std::vector<std::uint8_t> idx1Chunk;
    BuildIndexChunk(idx1Chunk, moved);
    to.WriteAt(index, {StandardIndexChunk(n, 0, moved), idx1Chunk,
                       JunkFill(idx1 + std::ssize(idx1Chunk), end)});
    to.Flush();
    return writer;
}

// A movie without a super index gives nothing, while one that has it but whose parts do not add up
// throws, so a caller can tell the two apart.
std::optional<PartWriter> PartWriter::Read(fs::File& movie, const PartLimits& limits) {
    const std::optional<MovieHeader> header = FindMovieHeader(movie);
    if (!header || header->superIndex == 0) {
        return std::nullopt;
    }
    const std::optional<PartedMovie> parted = ReadPartedMovie(movie, *header);
    if (!parted || !parted->complete) {
        refuse(QStringLiteral("The parts of the movie \"%1\" do not agree with its counts: the "
                              "take cannot go on in it.")
                   .arg(movie.path()));
    }
    std::vector<AvixPart> parts;
    for (const MoviePart& p : parted->parts) {
        parts.push_back({p.riff, p.capacity, p.frames, p.chunks});
    }
    // The super index follows the strf, so its offset serves as strfEnd. The header is only given
    // its size here, for readCounts to fill, and the shift is 0 because nothing moves.
    PartWriter writer(std::vector<std::uint8_t>(
                          static_cast<std::size_t>(WideHeaderAfter(header->superIndex).movi + 4)),
                      header->superIndex, 0, parted->firstFrames, std::move(parts), limits);
    writer.readCounts(movie);
    return writer;
}

// The header and the last part's first sector, as the disk has them.
void PartWriter::readCounts(fs::File& movie) {
    // Reads as many bytes as header_ already has, so its size must be right beforehand.
    movie.ReadExactAt(0, {header_});
    if (!parts_.empty()) {
        movie.ReadExactAt(parts_.back().riff, {lastSector_});
    }
    // The sector saved by the latest add is out of date after this read, so takeBackAdd must wait
    // for another add.
    added_ = {};
}

PartedCopies PartWriter::PlaceAfterWidening(std::span<const take::FrameIndexEntry> sources,
                                            std::int64_t firstEnd, const PartLimits& limits) {
    // A widened movie has no AVIX part yet, and its places follow from the limits alone.
    const PartWriter widened({}, FormatAt, 0, 0, {}, limits);
    // placeCopies goes by the parts and the limits only, so the empty header and the strf end
    // given above have no effect on the places.
    return widened.placeCopies(sources, firstEnd);
}

// Places the chunks on a copy of the writer, so neither this one nor the disk changes. If a chunk
// of 2048 bytes needs a new part at end 10000 and the head takes 4096, riff is 10000, the chunk
// goes to 14096 and the next one may start at 16144.
PartedCopies PartWriter::placeCopies(std::span<const take::FrameIndexEntry> sources,
                                     std::int64_t end) const {
    PartWriter after = *this;
    PartedCopies copies;
    for (const take::FrameIndexEntry& s : sources) {
        const std::int64_t bytes = ChunkBlocksEnd(s) - s.offset;
        const Place at = after.place(end, bytes);
        if (at.newPart) {
            copies.fresh.push_back({at.riff, limits_.partFrames});
            after.parts_.push_back({at.riff, limits_.partFrames, 0, 0});
        }
        // Counting chunks is enough for place to see the part fill up; followEdit counts the
        // frames later.
        ++after.parts_.back().chunks;
        copies.places.push_back({at.chunk, s.size});
        end = at.chunk + bytes;
    }
    return copies;
}

// Counted in a copy, which takes the writer's place once the disk's counts are read: a read
// that fails leaves the writer as it was, for the edit's rollback.
void PartWriter::followEdit(fs::File& movie, std::span<const take::FrameIndexEntry> live,
                            const PartedCopies& copies) {
    PartWriter after = *this;
    std::vector<AvixPart>& parts = after.parts_;
    for (const NewPart& f : copies.fresh) {
        // Added before the first search, which has to find them. They must lie past the parts
        // already there, as the search needs rising offsets.
        parts.push_back({f.riff, f.capacity, 0, 0});
    }
    const auto partOf = [&](std::int64_t offset) {
        return std::upper_bound(parts.begin(), parts.end(), offset,
                                [](std::int64_t o, const AvixPart& p) { return o < p.riff; });
    };
    for (const take::FrameIndexEntry& c : copies.places) {
        // A copy must lie in an AVIX part: below the first one's riff there is no element before
        // the one found.
        ++std::prev(partOf(c.offset))->chunks;
    }
    // Frames are counted afresh from `live`, but chunks are never lowered: a retired chunk still
    // lies in its part and may be brought back, so its room in the index stays taken.
    after.firstFrames_ = 0;
    for (AvixPart& p : parts) {
        p.frames = 0;
    }
    for (const take::FrameIndexEntry& f : live) {
        const auto next = partOf(f.offset);
        ++(next == parts.begin() ? after.firstFrames_ : std::prev(next)->frames);
    }
    // The disk must already carry the edit, because its header and last sector replace those in
    // memory.
    after.readCounts(movie);
    *this = std::move(after);
}

std::int32_t PartWriter::frameCount() const {
    std::int32_t n = firstFrames_;
    for (const AvixPart& p : parts_) {
        n += p.frames;
    }
    return n;
}

PartWriter::Place PartWriter::place(std::int64_t end, std::int64_t bytes) const {
    if (!parts_.empty()) {
        const AvixPart& p = parts_.back();
        // Capacity is measured in chunks, but the entry number in frames, as only live frames have
        // entries. The byte limit may be met exactly: with riff 1000, partBytes 10000 and end
        // 9000, a chunk of 2000 bytes still fits and one of 2001 starts a new part.
        if (p.chunks < p.capacity && end + bytes - p.riff <= limits_.partBytes) {
            return {false, p.riff, p.frames, end};
        }
    }
    // The first part has a super-index entry as well, so the refusal comes once there are
    // SuperIndexEntries - 1 AVIX parts.
    if (std::ssize(parts_) + 1 >= SuperIndexEntries) {
        refuse(QStringLiteral("The movie holds %1 parts, the most its header has room for. "
                              "Press Done to save it.")
                   .arg(SuperIndexEntries));
    }
    const std::int64_t head = PartHeadBytes(limits_.partFrames);
    // Even an empty part must hold its head and this chunk, so starting yet another part would not
    // help.
    if (head + bytes > limits_.partBytes) {
        refuse(QStringLiteral("The newest frame is %1 bytes, more than a part of the movie holds.")
                   .arg(bytes));
    }
    return {true, end, 0, end + head};
}

std::vector<std::uint8_t> PartWriter::newPartHead(const Place& at) const {
    // The chunk's start is given as the part's end and the index is empty, so this head describes
    // a part without frames; writeCounts puts in the real sizes and count.
    return PartHead(at.riff, limits_.partFrames, at.chunk, {});
}

// Offsets count from the part's riff, the base PartHead stores in the ix00. The entry is in use
// only once writeCounts has raised the part's entry count.
void PartWriter::writeEntry(fs::File& movie, const Place& at,
                            const take::FrameIndexEntry& frame) const {
    std::uint8_t entry[StandardEntryBytes];
    win::storeLE32(entry, static_cast<std::uint32_t>(frame.offset + ChunkHeaderBytes - at.riff));
    win::storeLE32(entry + 4, frame.size);
    movie.WriteAt(at.riff + PartEntriesAt + StandardEntryBytes * at.entry, {entry});
}

void PartWriter::add(const Place& at, const take::FrameIndexEntry& frame) {
    // Saved before the sector changes. It holds one step only, as the next add overwrites it.
    added_ = {at.newPart, lastSector_};
    if (at.newPart) {
        parts_.push_back({at.riff, limits_.partFrames, 0, 0});
        lastSector_.fill(0);
        const std::vector<std::uint8_t> head = newPartHead(at);
        std::copy_n(head.begin(), std::min(head.size(), lastSector_.size()), lastSector_.begin());
    }
    const std::int64_t entryAt = PartEntriesAt + StandardEntryBytes * at.entry;
    // writeCounts writes this sector back whole, so an entry inside it is kept here too; otherwise
    // the one writeEntry put on disk would be overwritten with old bytes. Entries further on are
    // not held in memory.
    if (entryAt + StandardEntryBytes <= MovieBlockSize) {
        win::storeLE32(lastSector_.data() + entryAt,
                       static_cast<std::uint32_t>(frame.offset + ChunkHeaderBytes - at.riff));
        win::storeLE32(lastSector_.data() + entryAt + 4, frame.size);
    }
    ++parts_.back().frames;
    ++parts_.back().chunks;
    countLastPart();
}

// Must follow an add, and only once: a second call would take away a frame that add did not just
// count.
void PartWriter::takeBackAdd() {
    if (added_.newPart) {
        // The new part's entry in the super index goes back to the zeros of an unused one.
        const std::int64_t e =
            wide_.superIndex + IndexEntriesAt + SuperEntryBytes * std::ssize(parts_);
        // Done before pop_back, while the number of AVIX parts still equals the newest one's slot.
        // Slot 0 is the first part's, so with two AVIX parts the newer has slot 2.
        std::fill_n(header_.begin() + e, SuperEntryBytes, 0);
        parts_.pop_back();
    } else {
        --parts_.back().frames;
        --parts_.back().chunks;
    }
    // When a new part was dropped, this is again the sector of the part before it, in step with
    // parts_.back().
    lastSector_ = added_.lastSector;
    countLastPart();
}

// The header's counts, in memory: the super index's entry of the last part and its entry
// count, dmlh's dwGrandFrames and the stream's dwLength. avih's dwTotalFrames stays the first
// part's, for the readers that play only it.
void PartWriter::countLastPart() {
    const std::int64_t count = 1 + std::ssize(parts_);
    put32(header_, wide_.superIndex + IndexEntriesInUseAt, count);
    // Without AVIX parts only the counts are set; the first part's entry stays as Widen wrote it
    // or the disk had it.
    if (!parts_.empty()) {
        const AvixPart& p = parts_.back();
        const std::int64_t e =
            wide_.superIndex + IndexEntriesAt + SuperEntryBytes * (count - 1);
        win::storeLE64(header_.data() + e, static_cast<std::uint64_t>(p.riff + PartIndexAt));
        put32(header_, e + 8, StandardIndexBytes(p.capacity));
        put32(header_, e + 12, p.frames);
    }
    put32(header_, wide_.odml + GrandFramesAt, frameCount());
    put32(header_, StreamLengthOffset, frameCount());
}

void PartWriter::writeCounts(fs::File& movie, std::int64_t end) const {
    if (!parts_.empty()) {
        const AvixPart& p = parts_.back();
        // The sizes depend on `end`, so they go into a copy together with the entry count;
        // lastSector_ itself is left alone.
        std::array<std::uint8_t, MovieBlockSize> sector = lastSector_;
        win::storeLE32(sector.data() + 4, static_cast<std::uint32_t>(end - p.riff - 8));
        win::storeLE32(sector.data() + PartMovieSizeAt,
                       static_cast<std::uint32_t>(end - p.riff - 20));
        win::storeLE32(sector.data() + PartEntriesInUseAt, static_cast<std::uint32_t>(p.frames));
        movie.WriteAt(p.riff, {sector});
    }
    // The super index first: a part it lists is one every reader finds.
    const std::int64_t count = 1 + std::ssize(parts_);
    const std::int64_t entry =
        wide_.superIndex + IndexEntriesAt + SuperEntryBytes * (count - 1);
    // Offsets that share a block lead to one write. With blocks of 512 bytes and offsets 1300,
    // 220, 1800 and 140, the blocks at 1024, 0 and 1536 are written and the fourth offset adds
    // none.
    std::int64_t written[4] = {-1, -1, -1, -1};
    std::size_t n = 0;
    for (const std::int64_t at : {entry, wide_.superIndex + IndexEntriesInUseAt,
                                  wide_.odml + GrandFramesAt, std::int64_t{StreamLengthOffset}}) {
        const std::int64_t sector = at / MovieBlockSize * MovieBlockSize;
        if (std::find(written, written + n, sector) == written + n) {
            writeHeaderAt(movie, sector);
            written[n++] = sector;
        }
    }
}

// `at` has to be the start of a block that lies whole inside header_, as subspan requires.
void PartWriter::writeHeaderAt(fs::File& movie, std::int64_t at) const {
    movie.WriteAt(at, {std::span(header_).subspan(static_cast<std::size_t>(at), MovieBlockSize)});
}

// Writes the state in memory over the disk, so a frame to be dropped must be out of the counts
// already. `at` is null when there is no entry to clear.
void PartWriter::putBack(fs::File& movie, const Place* at, std::int64_t end) const {
    if (at && !at->newPart) {
        const std::uint8_t none[StandardEntryBytes] = {};
        // writeCounts rewrites only the part's first sector, so an entry further on has to be
        // cleared by itself.
        movie.WriteAt(at->riff + PartEntriesAt + StandardEntryBytes * at->entry, {none});
    }
    writeCounts(movie, end);
    // The whole header is written, because the super-index entry takeBackAdd cleared comes after
    // the last one in use and may lie in a block writeCounts does not touch.
    movie.WriteAt(0, {header_});
}

} // namespace movie
