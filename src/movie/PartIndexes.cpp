/*
 * Reads where the parts of a multi-part AVI movie lie, and builds and writes the indexes that list
 * their frames. ReadPartLayout checks the first part, then walks the later ones by their RIFF
 * sizes, which gives the layout WritePartIndexes works from. WritePartIndexes sorts the live
 * frames into one bucket per part, then rewrites the marked parts, the super index and the
 * header's counts. The builders of index, JUNK and head bytes depend on their arguments alone, and
 * PartWriter.cpp uses them too, so both write one format.
 */
#include "movie/PartIndexes.h"

#include "movie/MovieIo.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>

namespace movie {
namespace {

using win::FourCC;


[[noreturn]] void refuse(const QString& why) { throw fs::FileError(why); }

// Stores the low 32 bits of the value; the vector must already hold the four bytes from `at` on.
void put32(std::vector<std::uint8_t>& bytes, std::int64_t at, std::int64_t value) {
    win::storeLE32(bytes.data() + at, static_cast<std::uint32_t>(value));
}

struct IndexHead {
    std::int64_t bytes = 0; // the whole chunk
    std::int32_t capacity = 0;
};

// The head of an ix00 of "00db" chunks at `at`, with room for 1 to `most` entries.
std::optional<IndexHead> indexHeadAt(fs::File& file, std::int64_t at, std::int64_t most) {
    std::uint8_t h[IndexEntriesAt];
    if (!ReadAt(file, at, h, sizeof h) || win::loadLE32(h) != FourCC("ix00") ||
        win::loadLE32(h + 8) != StandardIndexKind || win::loadLE32(h + 16) != FourCC("00db")) {
        return std::nullopt;
    }
    // Widened to 64 bits first, so a chunk size below the index header's gives a negative room,
    // which the next test refuses, instead of wrapping round to a huge one. With eight-byte
    // entries, a room of 80 bytes means a capacity of 10.
    const std::int64_t room = std::int64_t{win::loadLE32(h + 4)} - OdmlIndexHeaderBytes;
    if (room < StandardEntryBytes || room % StandardEntryBytes ||
        room / StandardEntryBytes > most) {
        return std::nullopt;
    }
    return IndexHead{ChunkHeaderBytes + OdmlIndexHeaderBytes + room,
                     static_cast<std::int32_t>(room / StandardEntryBytes)};
}

// An AVIX part's head at `at`: its capacity and where its RIFF size says it ends.
std::optional<std::pair<PartLayout::Part, std::int64_t>> partAt(fs::File& file, std::int64_t at) {
    std::uint8_t h[PartIndexAt];
    if (!ReadAt(file, at, h, sizeof h) || win::loadLE32(h) != FourCC("RIFF") ||
        win::loadLE32(h + 8) != FourCC("AVIX") || win::loadLE32(h + 12) != FourCC("LIST") ||
        win::loadLE32(h + 20) != FourCC("movi")) {
        return std::nullopt;
    }
    const auto index = indexHeadAt(file, at + PartIndexAt, PartFrames);
    const std::uint32_t riffSize = win::loadLE32(h + 4);
    // The part must reach at least to the end of its own head. This also puts the returned end
    // beyond `at`, so the walk in ReadPartLayout moves forward with each part it accepts.
    if (!index || riffSize % 2 ||
        at + ChunkHeaderBytes + riffSize < at + PartHeadBytes(index->capacity)) {
        return std::nullopt;
    }
    return std::pair{PartLayout::Part{at, index->capacity}, at + ChunkHeaderBytes + riffSize};
}

// The first part as the widening wrote it: its ix00 the super index's first entry, its idx1
// right after the ix00's whole room, ending the movi list, inside the first RIFF.
bool readFirstPart(fs::File& file, PartLayout& l) {
    std::uint8_t entry[SuperEntryBytes];
    const auto riffSize = Read32At(file, RiffSizeOffset);
    const auto moviSize = Read32At(file, l.header.movi - 4);
    if (!riffSize || !moviSize || Read32At(file, l.header.superIndex) != FourCC("indx") ||
        !ReadAt(file, l.header.superIndex + IndexEntriesAt, entry, sizeof entry)) {
        return false;
    }
    const std::uint64_t first = win::loadLE64(entry);
    // Compared while still unsigned: a value of 2^63 or more would turn negative in the cast below
    // and slip under an upper limit.
    if (first > static_cast<std::uint64_t>(MaxOnePartBytes)) {
        return false;
    }
    l.firstIndex = static_cast<std::int64_t>(first);
    l.firstEnd = ChunkHeaderBytes + std::int64_t{*riffSize};
    const auto index = indexHeadAt(file, l.firstIndex, FirstPartFrames);
    // The LIST size counts from the "movi" code at header.movi, so the sum is the list's end. With
    // movi at 2000 and a size of 10000, idx1 must start at 12000, and an ix00 of 832 bytes must
    // then start at 11168.
    const std::int64_t idx1 = l.header.movi + *moviSize;
    if (!index || l.firstIndex <= l.header.movi || win::loadLE32(entry + 8) != index->bytes ||
        idx1 != l.firstIndex + index->bytes || Read32At(file, idx1) != FourCC("idx1") ||
        idx1 + ChunkHeaderBytes > l.firstEnd || l.firstEnd > MaxOnePartBytes) {
        return false;
    }
    l.firstCapacity = index->capacity;
    return true;
}

// The AVIX parts and fresh ones, in file order, each once.
std::vector<PartLayout::Part> allParts(const PartLayout& layout, std::span<const NewPart> fresh) {
    std::vector<PartLayout::Part> parts = layout.parts;
    for (const NewPart& f : fresh) {
        // A fresh part that the layout already lists is not added again; the layout's capacity is
        // the one kept.
        if (std::none_of(parts.begin(), parts.end(),
                         [&](const auto& p) { return p.riff == f.riff; })) {
            parts.push_back({f.riff, f.capacity});
        }
    }
    // partOf does a binary search in this list, and WritePartIndexes takes the next part's riff as
    // a part's end, so both need rising offsets.
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.riff < b.riff; });
    return parts;
}

// Which part holds a chunk: 0 for the first, k + 1 for parts[k], the last one holding all after
// it; -1 for a chunk past the first part when there is no part after it.
std::int64_t partOf(const PartLayout& layout, const std::vector<PartLayout::Part>& parts,
                    std::int64_t offset) {
    if (offset < layout.firstEnd) {
        return 0;
    }
    // Finds the first part that starts beyond the offset; its index is already the k + 1 of the
    // part before it. With firstEnd 1000 and parts at 1000 and 5000, offset 1200 stops at index 1
    // and gives 1, that is parts[0]; offset 6000 runs to the end and gives 2.
    const auto after = std::upper_bound(parts.begin(), parts.end(), offset,
                                        [](std::int64_t o, const auto& p) { return o < p.riff; });
    return after == parts.begin() ? -1 : after - parts.begin();
}

using Bucket = std::vector<take::FrameIndexEntry>;

// Bucket 0 is the first part's and bucket k + 1 belongs to parts[k]. Frames keep the order they
// come in, so `live` has to be in file order for the indexes to be in it too.
std::vector<Bucket> liveByPart(const PartLayout& layout, const std::vector<PartLayout::Part>& parts,
                               std::span<const take::FrameIndexEntry> live) {
    std::vector<Bucket> buckets(parts.size() + 1);
    for (const take::FrameIndexEntry& f : live) {
        const std::int64_t k = partOf(layout, parts, f.offset);
        if (k < 0) {
            refuse(QStringLiteral("The frame at %1 lies in no part of the movie.").arg(f.offset));
        }
        const std::int64_t capacity =
            k == 0 ? layout.firstCapacity : parts[static_cast<std::size_t>(k - 1)].capacity;
        Bucket& b = buckets[static_cast<std::size_t>(k)];
        // Tested before the push, so a bucket can fill its index exactly but not pass it.
        // StandardIndexChunk relies on that, as it writes the entries without looking at the
        // capacity.
        if (std::ssize(b) == capacity) {
            refuse(QStringLiteral("A part of the movie holds more frames than its index has room "
                                  "for (%1).")
                       .arg(capacity));
        }
        b.push_back(f);
    }
    return buckets;
}

// The first part's ix00 and idx1 for its live frames, the JUNK after the idx1, its frame count.
void writeFirstPart(fs::File& file, const PartLayout& layout, const Bucket& live) {
    // Base 0: these entries are offsets from the start of the file. The ix00 keeps its full size
    // whatever the number of frames, so the idx1 stays in place; only the idx1 shrinks or grows,
    // and the JUNK takes what it leaves.
    const std::vector<std::uint8_t> ix = StandardIndexChunk(layout.firstCapacity, 0, live);
    std::vector<std::uint8_t> idx1;
    BuildIndexChunk(idx1, live);
    const std::int64_t idx1End = layout.firstIndex + std::ssize(ix) + std::ssize(idx1);
    file.WriteAt(layout.firstIndex, {ix, idx1, JunkFill(idx1End, layout.firstEnd)});
    Write32At(file, TotalFramesOffset, static_cast<std::uint32_t>(live.size()));
}

// The super index for the parts and their live chunks.
std::vector<std::uint8_t> superIndex(const PartLayout& layout,
                                     const std::vector<PartLayout::Part>& parts,
                                     const std::vector<Bucket>& live) {
    std::vector<SuperEntry> entries{{layout.firstIndex, layout.firstCapacity, std::ssize(live[0])}};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        entries.push_back(
            {parts[k].riff + PartIndexAt, parts[k].capacity, std::ssize(live[k + 1])});
    }
    return SuperIndexFrom(entries);
}

} // namespace

// The block has the same length for any number of entries, so writing it over an old one also
// clears the entries of parts that are gone. There must be at most SuperIndexEntries of them.
std::vector<std::uint8_t> SuperIndexFrom(std::span<const SuperEntry> entries) {
    constexpr std::int64_t Head = IndexEntriesAt - IndexEntriesInUseAt;
    std::vector<std::uint8_t> bytes(Head + SuperEntryBytes * SuperIndexEntries, 0);
    put32(bytes, 0, std::ssize(entries));
    put32(bytes, 4, FourCC("00db"));
    std::uint8_t* e = bytes.data() + Head;
    for (const SuperEntry& entry : entries) {
        win::storeLE64(e, static_cast<std::uint64_t>(entry.index));
        // The size is that of the whole ix00 with its unused room, not of the entries in use;
        // readFirstPart compares it with what the chunk itself says.
        win::storeLE32(e + 8, static_cast<std::uint32_t>(StandardIndexBytes(entry.capacity)));
        win::storeLE32(e + 12, static_cast<std::uint32_t>(entry.frames));
        e += SuperEntryBytes;
    }
    return bytes;
}

std::int64_t StandardIndexBytes(std::int64_t capacity) {
    return ChunkHeaderBytes + OdmlIndexHeaderBytes + StandardEntryBytes * capacity;
}

// The length follows from the capacity alone, so an index rewritten with more or fewer frames
// moves nothing after it. `frames` must not outnumber the capacity.
std::vector<std::uint8_t> StandardIndexChunk(std::int64_t capacity, std::int64_t base,
                                             std::span<const take::FrameIndexEntry> frames) {
    std::vector<std::uint8_t> ix(static_cast<std::size_t>(StandardIndexBytes(capacity)), 0);
    put32(ix, 0, FourCC("ix00"));
    put32(ix, 4, std::ssize(ix) - ChunkHeaderBytes);
    put32(ix, 8, StandardIndexKind);
    put32(ix, IndexEntriesInUseAt, std::ssize(frames));
    put32(ix, 16, FourCC("00db"));
    win::storeLE64(ix.data() + 20, static_cast<std::uint64_t>(base));
    std::uint8_t* e = ix.data() + IndexEntriesAt;
    for (const take::FrameIndexEntry& f : frames) {
        // An entry points at the frame's data, past its chunk header, and the distance from base
        // has to fit 32 bits. A chunk at 5000 is stored as 5008 with base 0 and as 1008 with base
        // 4000.
        win::storeLE32(e, static_cast<std::uint32_t>(f.offset + ChunkHeaderBytes - base));
        win::storeLE32(e + 4, f.size); // bit 31 clear: a key frame
        e += StandardEntryBytes;
    }
    return ix;
}

// `to` must not be below `from`, and the gap must be zero or at least the eight bytes of a chunk
// header, because the type and size are written at its start.
std::vector<std::uint8_t> JunkFill(std::int64_t from, std::int64_t to) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from), 0);
    if (!bytes.empty()) {
        put32(bytes, 0, FourCC("JUNK"));
        put32(bytes, 4, to - from - ChunkHeaderBytes);
    }
    return bytes;
}

std::int64_t PartHeadBytes(std::int64_t capacity) {
    return FrameBlocksEnd(PartIndexAt + StandardIndexBytes(capacity));
}

std::vector<std::uint8_t> PartHead(std::int64_t riff, std::int64_t capacity, std::int64_t end,
                                   std::span<const take::FrameIndexEntry> frames) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(PartIndexAt));
    put32(bytes, 0, FourCC("RIFF"));
    // A size leaves out its own eight-byte header, and the LIST starts 12 bytes into the part. A
    // part from 1000000 to 1500000 gets 499992 here and 499980 for the list.
    put32(bytes, 4, end - riff - ChunkHeaderBytes);
    put32(bytes, 8, FourCC("AVIX"));
    put32(bytes, 12, FourCC("LIST"));
    put32(bytes, PartMovieSizeAt, end - riff - 12 - ChunkHeaderBytes);
    put32(bytes, 20, FourCC("movi"));
    // The entries count from the part's own RIFF group: past 4 GiB only its 64-bit base reaches.
    const std::vector<std::uint8_t> ix = StandardIndexChunk(capacity, riff, frames);
    bytes.insert(bytes.end(), ix.begin(), ix.end());
    // The rest of the head is a JUNK chunk, so a reader going through the movi list chunk by chunk
    // steps over it to the first frame.
    const std::vector<std::uint8_t> rest = JunkFill(std::ssize(bytes), PartHeadBytes(capacity));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// A header without a super index gives nothing, and so does a file that ends inside its first
// RIFF. A bad head further on is no failure: the walk stops there and the layout keeps the parts
// found so far.
std::optional<PartLayout> ReadPartLayout(fs::File& file, std::int64_t end) {
    const std::optional<MovieHeader> header = FindMovieHeader(file);
    if (!header || header->superIndex == 0) {
        return std::nullopt;
    }
    PartLayout layout;
    layout.header = *header;
    layout.end = end;
    if (!readFirstPart(file, layout) || layout.firstEnd > end) {
        return std::nullopt;
    }
    // The first part takes a super-index entry too, hence the + 1: the walk ends at
    // SuperIndexEntries - 1 AVIX parts, as many as the super index can list beside it.
    for (std::int64_t at = layout.firstEnd;
         at < end && std::ssize(layout.parts) + 1 < SuperIndexEntries;) {
        const auto part = partAt(file, at);
        if (!part) {
            break;
        }
        layout.parts.push_back(part->first);
        at = part->second;
    }
    return layout;
}

// The parts and buckets are settled first, and liveByPart may throw there; the file is changed
// only after that, so such a refusal leaves it as it was.
void WritePartIndexes(fs::File& file, const PartLayout& layout,
                      std::span<const take::FrameIndexEntry> live,
                      std::span<const take::FrameIndexEntry> touched,
                      std::span<const NewPart> fresh) {
    const std::vector<PartLayout::Part> parts = allParts(layout, fresh);
    const std::vector<Bucket> buckets = liveByPart(layout, parts, live);
    std::vector<bool> written(parts.size() + 1, false);
    for (const take::FrameIndexEntry& c : touched) {
        const std::int64_t k = partOf(layout, parts, c.offset);
        // A touched chunk may lie past the first part with no part there to hold it. It has no
        // index to rewrite and is passed over, while a live chunk in that place was refused above.
        if (k >= 0) {
            written[static_cast<std::size_t>(k)] = true;
        }
    }
    for (const NewPart& f : fresh) {
        // The search passes over an equal offset, so a part's own riff gives that part's number
        // and not the one before.
        written[static_cast<std::size_t>(partOf(layout, parts, f.riff))] = true;
    }
    file.Truncate(layout.end);
    if (written[0]) {
        writeFirstPart(file, layout, buckets[0]);
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (written[k + 1]) {
            // A part ends where the next one starts, the last one at layout.end; PartHead works
            // out its sizes from that. Parts that are not marked keep their heads as they are on
            // disk.
            const std::int64_t end = k + 1 < parts.size() ? parts[k + 1].riff : layout.end;
            file.WriteAt(parts[k].riff,
                         {PartHead(parts[k].riff, parts[k].capacity, end, buckets[k + 1])});
        }
    }
    // The whole table is rewritten whichever parts were marked, which is why the buckets are
    // filled for all parts and not just for those.
    file.WriteAt(layout.header.superIndex + IndexEntriesInUseAt, {superIndex(layout, parts, buckets)});
    const auto total = static_cast<std::uint32_t>(live.size());
    Write32At(file, layout.header.grandFrames, total);
    Write32At(file, StreamLengthOffset, total);
}

} // namespace movie
