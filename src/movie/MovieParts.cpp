#include "movie/MovieParts.h"

#include "movie/MovieIo.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <span>

namespace movie {
namespace {

using win::FourCC;

constexpr std::uint32_t NotAKeyFrame = 0x80000000u;

// From `from` to `to` lies nothing, or one JUNK chunk that fills it.
bool filled(fs::File& file, std::int64_t from, std::int64_t to) {
    if (from == to) {
        return true;
    }
    std::uint8_t head[ChunkHeaderBytes];
    return to - from >= ChunkHeaderBytes && ReadAt(file, from, head, sizeof head) &&
           win::loadLE32(head) == FourCC("JUNK") &&
           win::loadLE32(head + 4) == static_cast<std::uint32_t>(to - from - ChunkHeaderBytes);
}

struct StandardIndex {
    std::uint32_t bytes = 0; // the chunk's size field
    std::uint32_t inUse = 0;
    std::int64_t base = 0;
    std::int32_t capacity = 0;
};

// The header of an ix00 of "00db" chunks whose size leaves room for at most `most` entries.
std::optional<StandardIndex> standardIndexAt(fs::File& file, std::int64_t at, std::int64_t most) {
    const std::int64_t length = file.Length();
    std::uint8_t h[ChunkHeaderBytes + OdmlIndexHeaderBytes];
    if (!ReadAt(file, at, h, sizeof h) || win::loadLE32(h) != FourCC("ix00") ||
        win::loadLE32(h + 8) != StandardIndexKind || win::loadLE32(h + 16) != FourCC("00db")) {
        return std::nullopt;
    }
    const std::uint32_t bytes = win::loadLE32(h + 4);
    const std::int64_t room = (std::int64_t{bytes} - OdmlIndexHeaderBytes) / StandardEntryBytes;
    const std::uint64_t base = win::loadLE64(h + 20);
    if (bytes < OdmlIndexHeaderBytes || (bytes - OdmlIndexHeaderBytes) % StandardEntryBytes ||
        room > most || base > static_cast<std::uint64_t>(length)) {
        return std::nullopt;
    }
    return StandardIndex{bytes, win::loadLE32(h + 12), static_cast<std::int64_t>(base),
                         static_cast<std::int32_t>(room)};
}

// Whether an ix00 entry names the chunk at `chunk` of that size as a key frame.
bool entryNames(const std::uint8_t* entry, const StandardIndex& ix, std::int64_t chunk,
                std::uint32_t size) {
    const std::int64_t data = chunk + ChunkHeaderBytes - ix.base;
    return data >= 0 && data <= UINT32_MAX &&
           win::loadLE32(entry) == static_cast<std::uint32_t>(data) &&
           win::loadLE32(entry + 4) == size && (size & NotAKeyFrame) == 0;
}

// Whether the `n` entries of the ix00 whose entries begin at `at` are all zeros.
bool entriesCleared(fs::File& file, std::int64_t at, std::int64_t n) {
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(n * StandardEntryBytes));
    return ReadAt(file, at, entries.data(), entries.size()) &&
           std::all_of(entries.begin(), entries.end(), [](std::uint8_t b) { return b == 0; });
}

// The room of the first part's ix00 when it names each of the first part's frames and nothing
// after them, in the movi list after the last of them, its whole room before the idx1.
std::optional<std::int32_t> firstIndexRoom(fs::File& file, std::int64_t movi, std::int64_t at,
                                           std::int64_t idx1,
                                           const std::vector<take::FrameIndexEntry>& frames) {
    const auto n = std::ssize(frames);
    const auto ix = standardIndexAt(file, at, FirstPartFrames);
    const std::int64_t after =
        frames.empty() ? movi + 4 : frames.back().offset + ChunkHeaderBytes + frames.back().size;
    if (!ix || ix->inUse != n || ix->capacity < n || at < after ||
        at + StandardIndexBytes(ix->capacity) > idx1) {
        return std::nullopt;
    }
    const std::int64_t entriesAt = at + ChunkHeaderBytes + OdmlIndexHeaderBytes;
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(n * StandardEntryBytes));
    if (!ReadAt(file, entriesAt, entries.data(), entries.size()) ||
        !entriesCleared(file, entriesAt + n * StandardEntryBytes, ix->capacity - n)) {
        return std::nullopt;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const take::FrameIndexEntry& f = frames[static_cast<std::size_t>(i)];
        if (!entryNames(entries.data() + i * StandardEntryBytes, *ix, f.offset, f.size)) {
            return std::nullopt;
        }
    }
    return ix->capacity;
}

// A chunk the walk through the movie found: a frame ("00db") or one an edit retired ("JUNK").
struct Walked {
    take::FrameIndexEntry chunk;
    bool frame = false;
    bool named = false;   // an entry of its part's index names it
    std::size_t part = 0; // 0 for the first part, k for the k-th AVIX part
    std::int64_t end = 0; // where its blocks end
};

bool sameChunk(const take::FrameIndexEntry& a, const take::FrameIndexEntry& b) {
    return a.offset == b.offset && a.size == b.size;
}

bool byOffset(const take::FrameIndexEntry& a, const take::FrameIndexEntry& b) {
    return a.offset < b.offset;
}

// Whether the chunk is among `named`, which is in file order.
bool isNamed(const std::vector<take::FrameIndexEntry>& named, const take::FrameIndexEntry& c) {
    const auto [from, to] = std::equal_range(named.begin(), named.end(), c, byOffset);
    return std::any_of(from, to, [&](const auto& n) { return sameChunk(n, c); });
}

struct FirstPart {
    std::int64_t end = 0;
    std::int64_t index = 0;
    std::int32_t capacity = 0;
    // Whether its idx1 names only frames: none that an edit retired.
    bool holds = false;
};

Walked walked(const take::FrameIndexEntry& c, bool frame, bool named) {
    return {c, frame, named, 0,
            FrameBlocksEnd(c.offset + ChunkHeaderBytes + c.size + (c.size & 1))};
}

// The first part's chunks: the frames its idx1 names when it names only frames; every chunk of
// its frame area when it names some an edit cut short had renamed "JUNK".
std::vector<Walked> firstPartChunks(fs::File& file, std::int64_t movi, std::int64_t index,
                                    const std::vector<take::FrameIndexEntry>& named,
                                    bool onlyFrames) {
    std::vector<Walked> chunks;
    if (onlyFrames) {
        for (const take::FrameIndexEntry& c : named) {
            chunks.push_back(walked(c, true, true));
        }
        return chunks;
    }
    const Span area{movi + 4, index};
    for (const WalkedChunk& c : WalkChunks(file, {&area, 1})) {
        chunks.push_back(walked(c.chunk, c.frame, isNamed(named, c.chunk)));
    }
    return chunks;
}

// The first part, when it is as the widening and the edits since wrote it; its idx1 may still
// name chunks that an edit cut short had renamed "JUNK". Its chunks go to `chunks`.
std::optional<FirstPart> firstPart(fs::File& file, const MovieHeader& h,
                                   std::vector<Walked>& chunks) {
    const auto riff = Read32At(file, RiffSizeOffset);
    const auto count = Read32At(file, TotalFramesOffset);
    const auto moviSize = Read32At(file, h.movi - 4);
    std::uint8_t super[SuperEntryBytes];
    if (!riff || !count || !moviSize || *count > FirstPartFrames ||
        !ReadAt(file, h.superIndex + IndexEntriesAt, super, sizeof super)) {
        return std::nullopt;
    }
    FirstPart first;
    first.end = ChunkHeaderBytes + std::int64_t{*riff};
    const std::int64_t idx1 = h.movi + *moviSize;
    const std::int64_t idx1End = idx1 + IndexBytes(*count);
    if (*riff % 2 || first.end > file.Length() || first.end > FirstPartBytes ||
        idx1End > first.end || !filled(file, idx1End, first.end) ||
        Read32At(file, idx1) != FourCC("idx1") ||
        Read32At(file, idx1 + 4) != static_cast<std::uint32_t>(IndexEntryBytes * *count)) {
        return std::nullopt;
    }
    const auto frames = Idx1Frames(file, h.movi, idx1, *count);
    const auto named = frames ? frames : Idx1Chunks(file, h.movi, idx1, *count);
    const std::uint64_t index = win::loadLE64(super);
    if (!named || index > static_cast<std::uint64_t>(idx1)) {
        return std::nullopt;
    }
    const auto room = firstIndexRoom(file, h.movi, static_cast<std::int64_t>(index), idx1, *named);
    if (!room) {
        return std::nullopt;
    }
    first.index = static_cast<std::int64_t>(index);
    first.capacity = *room;
    first.holds = frames.has_value();
    chunks = firstPartChunks(file, h.movi, first.index, *named, first.holds);
    return first;
}

struct PartHead {
    StandardIndex index;
    std::uint32_t riffSize = 0;
    std::uint32_t moviSize = 0;
};

std::optional<PartHead> partHeadAt(fs::File& file, std::int64_t at) {
    std::uint8_t h[PartIndexAt];
    if (!ReadAt(file, at, h, sizeof h) || win::loadLE32(h) != FourCC("RIFF") ||
        win::loadLE32(h + 8) != FourCC("AVIX") || win::loadLE32(h + 12) != FourCC("LIST") ||
        win::loadLE32(h + 20) != FourCC("movi")) {
        return std::nullopt;
    }
    const auto index = standardIndexAt(file, at + PartIndexAt, PartFrames);
    if (!index || index->capacity == 0) {
        return std::nullopt;
    }
    return PartHead{*index, win::loadLE32(h + 4), win::loadLE32(h + 16)};
}

// A chunk of that id at a block boundary whose padding (the pad byte, then the boundary or a
// JUNK chunk up to it) ends by `limit`: where its blocks end.
std::optional<std::int64_t> wholeChunkEnd(fs::File& file, std::int64_t at, win::FOURCC id,
                                          std::uint32_t& size, std::int64_t limit) {
    std::uint8_t chunk[ChunkHeaderBytes];
    if (at % MovieBlockSize != 0 || !ReadAt(file, at, chunk, sizeof chunk) ||
        win::loadLE32(chunk) != id) {
        return std::nullopt;
    }
    size = win::loadLE32(chunk + 4);
    const std::int64_t padded = at + ChunkHeaderBytes + size + (size & 1);
    const std::int64_t end = FrameBlocksEnd(padded);
    if (end > limit || !filled(file, padded, end)) {
        return std::nullopt;
    }
    return end;
}

// An AVIX part the walk followed.
struct Followed {
    std::int64_t riff = 0;
    PartHead head;
    std::int64_t riffEnd = 0; // where its RIFF size says it ends
    std::int64_t walked = 0;  // where its last whole chunk ends
};

// The chunks named by the first `n` entries of a part's ix00.
std::vector<take::FrameIndexEntry> partEntries(fs::File& file, const Followed& p, std::int64_t n) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n * StandardEntryBytes));
    std::vector<take::FrameIndexEntry> named;
    if (!ReadAt(file, p.riff + PartEntriesAt, bytes.data(), bytes.size())) {
        return named;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint8_t* e = bytes.data() + i * StandardEntryBytes;
        named.push_back(
            {p.head.index.base + win::loadLE32(e) - ChunkHeaderBytes, win::loadLE32(e + 4)});
    }
    return named;
}

// The whole "00db" and "JUNK" chunks of a part, each where the blocks of the one before it end,
// from the block after its ix00 up to the first that is not one, no more of them than its ix00
// has room for; each named when an entry names it with its size. Where the walk ends.
std::optional<std::int64_t> walkPart(fs::File& file, const Followed& p, std::size_t k,
                                     std::int64_t limit, std::vector<Walked>& chunks) {
    const std::int64_t ixEnd = p.riff + PartIndexAt + ChunkHeaderBytes + p.head.index.bytes;
    std::int64_t at = FrameBlocksEnd(ixEnd);
    if (at > limit || !filled(file, ixEnd, at)) {
        return std::nullopt;
    }
    const std::size_t from = chunks.size();
    for (std::int32_t n = 0; n < p.head.index.capacity; ++n) {
        std::uint32_t size = 0;
        auto end = wholeChunkEnd(file, at, FourCC("00db"), size, limit);
        const bool frame = end.has_value();
        if (!frame) {
            end = wholeChunkEnd(file, at, FourCC("JUNK"), size, limit);
        }
        if (!end || (size & NotAKeyFrame) != 0) {
            break;
        }
        chunks.push_back({{at, size}, frame, false, k, *end});
        at = *end;
    }
    auto named = partEntries(file, p, std::ssize(chunks) - static_cast<std::ptrdiff_t>(from));
    std::sort(named.begin(), named.end(), byOffset);
    for (auto c = chunks.begin() + static_cast<std::ptrdiff_t>(from); c != chunks.end(); ++c) {
        c->named = isNamed(named, c->chunk);
    }
    return at;
}

// The AVIX parts from the end of the first RIFF, each followed where its chunks end or, when a
// damaged chunk stopped the walk short, where its RIFF size says it ends; each part's chunks go
// to `chunks`.
std::vector<Followed> followParts(fs::File& file, std::int64_t firstEnd,
                                  std::vector<Walked>& chunks) {
    std::vector<Followed> parts;
    const std::int64_t length = file.Length();
    for (std::int64_t at = firstEnd; std::ssize(parts) + 1 < SuperIndexEntries;) {
        const auto head = partHeadAt(file, at);
        if (!head) {
            break;
        }
        Followed p{at, *head, at + ChunkHeaderBytes + std::int64_t{head->riffSize}, 0};
        const auto walked =
            walkPart(file, p, parts.size() + 1, std::min(length, at + PartBytes), chunks);
        if (!walked) {
            break;
        }
        p.walked = *walked;
        parts.push_back(p);
        at = p.riffEnd > p.walked && !partHeadAt(file, p.walked) ? p.riffEnd : p.walked;
    }
    return parts;
}

// How many of the walked chunks the movie keeps. Every one up to the last that an entry names,
// and the first part's all. After it lies what a grab wrote before its entry reached the disk:
// the frame is cut off with what follows, the retired chunks inside their part's RIFF kept.
// Unless an edit was cut short before its indexes: an entry that names a retired chunk, or a
// frame before that point that no entry names; the edit synced its copies before its first
// rename, so every chunk is kept.
std::size_t keptChunks(const std::vector<Walked>& chunks, const std::vector<Followed>& parts,
                       std::int64_t firstChunks) {
    const auto last =
        std::find_if(chunks.rbegin(), chunks.rend(), [](const Walked& c) { return c.named; });
    const auto named = std::max<std::ptrdiff_t>(chunks.rend() - last, firstChunks);
    const auto upTo = chunks.begin() + named;
    if (std::any_of(chunks.begin(), upTo, [](const Walked& c) { return c.named != c.frame; })) {
        return chunks.size();
    }
    auto kept = upTo;
    while (kept != chunks.end() && !kept->frame &&
           kept->chunk.offset < parts[kept->part - 1].riffEnd) {
        ++kept;
    }
    return static_cast<std::size_t>(kept - chunks.begin());
}

// The super index as the movie's parts want it.
std::vector<std::uint8_t> superIndexFor(const PartedMovie& m) {
    std::vector<SuperEntry> entries{{m.firstIndex, m.firstCapacity, m.firstFrames}};
    for (const MoviePart& p : m.parts) {
        entries.push_back({p.riff + PartIndexAt, p.capacity, p.frames});
    }
    return SuperIndexFrom(entries);
}

bool headerCountsHold(fs::File& file, const PartedMovie& m) {
    const std::vector<std::uint8_t> want = superIndexFor(m);
    std::vector<std::uint8_t> have(want.size());
    const auto total = static_cast<std::uint32_t>(m.frames.size());
    return ReadAt(file, m.header.superIndex + IndexEntriesInUseAt, have.data(), have.size()) &&
           have == want && Read32At(file, StreamLengthOffset) == total &&
           Read32At(file, m.header.grandFrames) == total;
}

std::uint32_t partRiffSize(const MoviePart& p) {
    return static_cast<std::uint32_t>(p.end - p.riff - ChunkHeaderBytes);
}

std::uint32_t partMoviSize(const MoviePart& p) {
    return static_cast<std::uint32_t>(p.end - p.riff - 12 - ChunkHeaderBytes);
}

// Whether a part's RIFF and movi sizes, its entry count, its entries (its frames in file order)
// and the cleared ones after them say what it holds.
bool partCountsHold(fs::File& file, const Followed& f, const MoviePart& p,
                    std::span<const take::FrameIndexEntry> frames) {
    if (f.head.riffSize != partRiffSize(p) || f.head.moviSize != partMoviSize(p) ||
        f.head.index.inUse != static_cast<std::uint32_t>(p.frames)) {
        return false;
    }
    const auto named = partEntries(file, f, p.frames);
    return std::equal(named.begin(), named.end(), frames.begin(), frames.end(), sameChunk) &&
           entriesCleared(file, p.riff + PartEntriesAt + p.frames * StandardEntryBytes,
                          p.capacity - p.frames);
}

// The walked chunks up to the take's limit of frames.
void keepTakeLimit(std::vector<Walked>& chunks) {
    std::int64_t frames = 0;
    const auto over = std::find_if(chunks.begin(), chunks.end(), [&](const Walked& c) {
        return c.frame && ++frames > take::MaxFrames;
    });
    chunks.erase(over, chunks.end());
}

// The parts up to the one of the last chunk kept, each with its chunks; the gaps a damaged chunk
// left between a part's last whole chunk and the next part.
void countParts(fs::File& file, PartedMovie& m, const std::vector<Walked>& chunks,
                const std::vector<Followed>& followed) {
    const std::size_t last = chunks.empty() ? 0 : chunks.back().part;
    for (std::size_t k = 1; k <= last; ++k) {
        const Followed& f = followed[k - 1];
        const std::int64_t end = k < last ? followed[k].riff : chunks.back().end;
        m.parts.push_back({f.riff, f.head.index.capacity, 0, 0, end, false});
        if (f.walked < end) {
            m.damaged.push_back({f.walked, end});
        }
    }
    for (const Walked& c : chunks) {
        if (c.frame) {
            m.frames.push_back(c.chunk);
        }
        if (c.part == 0) {
            m.firstFrames += c.frame ? 1 : 0;
        } else {
            MoviePart& p = m.parts[c.part - 1];
            p.frames += c.frame ? 1 : 0;
            ++p.chunks;
        }
    }
    m.end = m.parts.empty() ? m.firstEnd : m.parts.back().end;
    auto frames = m.frames.begin() + m.firstFrames;
    for (std::size_t k = 0; k < m.parts.size(); ++k) {
        MoviePart& p = m.parts[k];
        p.countsHold = partCountsHold(file, followed[k], p, {frames, frames + p.frames});
        frames += p.frames;
    }
}

} // namespace

std::optional<PartedMovie> ReadPartedMovie(fs::File& file, const MovieHeader& header) {
    std::vector<Walked> chunks;
    const auto first = firstPart(file, header, chunks);
    if (!first) {
        return std::nullopt;
    }
    const auto firstChunks = std::ssize(chunks);
    const std::vector<Followed> followed = followParts(file, first->end, chunks);
    chunks.resize(keptChunks(chunks, followed, firstChunks));
    keepTakeLimit(chunks);
    PartedMovie m;
    m.header = header;
    m.firstIndex = first->index;
    m.firstCapacity = first->capacity;
    m.firstEnd = first->end;
    m.firstHolds = first->holds;
    countParts(file, m, chunks, followed);
    m.complete = file.Length() == m.end && m.firstHolds && m.damaged.empty() &&
                 headerCountsHold(file, m) &&
                 std::all_of(m.parts.begin(), m.parts.end(),
                             [](const MoviePart& p) { return p.countsHold; });
    return m;
}

void WritePartCounts(fs::File& file, const PartedMovie& m) {
    for (const Span& gap : m.damaged) {
        file.WriteAt(gap.from, {JunkFill(gap.from, gap.to)});
    }
    PartLayout layout{m.header, m.firstIndex, m.firstCapacity, m.firstEnd, {}, m.end};
    std::vector<NewPart> stale;
    for (const MoviePart& p : m.parts) {
        layout.parts.push_back({p.riff, p.capacity});
        if (!p.countsHold) {
            stale.push_back({p.riff, p.capacity});
        }
    }
    // A part is written again when it holds a chunk touched: the first part holds its ix00.
    std::vector<take::FrameIndexEntry> first;
    if (!m.firstHolds) {
        first.push_back({m.firstIndex, 0});
    }
    WritePartIndexes(file, layout, m.frames, first, stale);
}

} // namespace movie
