#include "movie/MovieParts.h"

#include "movie/MovieIo.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <array>

namespace movie {
namespace {

using win::FourCC;

// wLongsPerEntry 2, bIndexSubType 0, bIndexType AVI_INDEX_OF_CHUNKS, as one group.
constexpr std::uint32_t StandardIndexKind = 2 | std::uint32_t{1} << 24;
constexpr std::int64_t StandardEntryBytes = 8;
constexpr std::int64_t SuperEntryBytes = 16;
constexpr std::uint32_t NotAKeyFrame = 0x80000000u;
// In the indx chunk: nEntriesInUse, then dwChunkId and three reserved groups, then the entries.
constexpr std::int64_t SuperIndexCountAt = 12;
constexpr std::int64_t SuperIndexEntriesAt = ChunkHeaderBytes + OdmlIndexHeaderBytes;

std::int64_t indexChunkBytes(std::int64_t entries) {
    return ChunkHeaderBytes + OdmlIndexHeaderBytes + StandardEntryBytes * entries;
}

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

struct FirstPart {
    std::int64_t end = 0;
    std::int64_t index = 0;
    std::int32_t capacity = 0;
    std::vector<take::FrameIndexEntry> frames;
};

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
        at + indexChunkBytes(ix->capacity) > idx1) {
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

std::optional<FirstPart> firstPart(fs::File& file, const MovieHeader& h) {
    const auto riff = Read32At(file, RiffSizeOffset);
    const auto count = Read32At(file, TotalFramesOffset);
    const auto moviSize = Read32At(file, h.movi - 4);
    std::uint8_t super[SuperEntryBytes];
    if (!riff || !count || !moviSize || *count > FirstPartFrames ||
        !ReadAt(file, h.superIndex + SuperIndexEntriesAt, super, sizeof super)) {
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
    auto frames = Idx1Frames(file, h.movi, idx1, *count);
    const std::uint64_t index = win::loadLE64(super);
    if (!frames || index > static_cast<std::uint64_t>(idx1)) {
        return std::nullopt;
    }
    const auto room = firstIndexRoom(file, h.movi, static_cast<std::int64_t>(index), idx1, *frames);
    if (!room) {
        return std::nullopt;
    }
    first.index = static_cast<std::int64_t>(index);
    first.capacity = *room;
    first.frames = std::move(*frames);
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

// A walk through a part's chunks, each a frame or a frame an edit retired (a whole "JUNK"
// chunk); no more of them than its ix00 has room for.
struct PartWalk {
    std::int64_t next = 0; // after the last chunk walked
    std::int32_t chunks = 0;
    std::int32_t room = 0;
    std::int64_t limit = 0;

    // Past the retired chunks from next while they begin before `to`.
    void passRetired(fs::File& file, std::int64_t to) {
        std::uint32_t size = 0;
        while (next < to && chunks < room) {
            const auto end = wholeChunkEnd(file, next, FourCC("JUNK"), size, limit);
            if (!end) {
                return;
            }
            next = *end;
            ++chunks;
        }
    }
};

// The entries of a part's ix00 that name its frames in file order, past the frames retired
// before each, the first after the ix00, up to the first that does not and at most `room`
// of them.
std::optional<PartWalk> partFrames(fs::File& file, std::int64_t riff, const PartHead& head,
                                   std::int64_t limit, std::int64_t room,
                                   std::vector<take::FrameIndexEntry>& frames) {
    const std::int64_t ixEnd = riff + PartIndexAt + ChunkHeaderBytes + head.index.bytes;
    PartWalk walk{FrameBlocksEnd(ixEnd), 0, head.index.capacity, limit};
    if (walk.next > limit || !filled(file, ixEnd, walk.next)) {
        return std::nullopt;
    }
    constexpr std::int64_t PerPiece = MovieBlockSize / StandardEntryBytes;
    std::array<std::uint8_t, MovieBlockSize> piece{};
    const std::int64_t most = std::min<std::int64_t>(head.index.capacity, room);
    for (std::int64_t i = 0; i < most; ++i) {
        if (i % PerPiece == 0) {
            const std::int64_t n = std::min(PerPiece, most - i);
            if (!ReadAt(file, riff + PartEntriesAt + i * StandardEntryBytes, piece.data(),
                        static_cast<std::size_t>(n * StandardEntryBytes))) {
                break;
            }
        }
        const std::uint8_t* entry = piece.data() + (i % PerPiece) * StandardEntryBytes;
        const std::int64_t chunk = head.index.base + win::loadLE32(entry) - ChunkHeaderBytes;
        walk.passRetired(file, chunk);
        std::uint32_t size = 0;
        const auto end = walk.chunks < walk.room
                             ? wholeChunkEnd(file, walk.next, FourCC("00db"), size, limit)
                             : std::nullopt;
        if (walk.next != chunk || !end || !entryNames(entry, head.index, chunk, size)) {
            break;
        }
        frames.push_back({chunk, size});
        walk.next = *end;
        ++walk.chunks;
    }
    return walk;
}

// Whether the entries after a part's frames are all cleared.
bool restCleared(fs::File& file, const MoviePart& part) {
    return entriesCleared(file, part.riff + PartEntriesAt + part.frames * StandardEntryBytes,
                          part.capacity - part.frames);
}

// The super index as the movie's parts want it: its entry count, then an entry for each part.
std::vector<std::uint8_t> superIndexFor(const PartedMovie& m) {
    constexpr std::int64_t Head = SuperIndexEntriesAt - SuperIndexCountAt;
    std::vector<std::uint8_t> bytes(Head + SuperEntryBytes * SuperIndexEntries, 0);
    win::storeLE32(bytes.data(), static_cast<std::uint32_t>(1 + m.parts.size()));
    win::storeLE32(bytes.data() + 4, FourCC("00db"));
    std::uint8_t* e = bytes.data() + Head;
    const auto entry = [&](std::int64_t ix, std::int64_t entries, std::int32_t frames) {
        win::storeLE64(e, static_cast<std::uint64_t>(ix));
        win::storeLE32(e + 8, static_cast<std::uint32_t>(indexChunkBytes(entries)));
        win::storeLE32(e + 12, static_cast<std::uint32_t>(frames));
        e += SuperEntryBytes;
    };
    entry(m.firstIndex, m.firstCapacity, m.firstFrames);
    for (const MoviePart& p : m.parts) {
        entry(p.riff + PartIndexAt, p.capacity, p.frames);
    }
    return bytes;
}

bool headerCountsHold(fs::File& file, const PartedMovie& m) {
    const std::vector<std::uint8_t> want = superIndexFor(m);
    std::vector<std::uint8_t> have(want.size());
    const auto total = static_cast<std::uint32_t>(m.frames.size());
    return ReadAt(file, m.header.superIndex + SuperIndexCountAt, have.data(), have.size()) &&
           have == want && Read32At(file, StreamLengthOffset) == total &&
           Read32At(file, m.header.grandFrames) == total;
}

std::uint32_t partRiffSize(const MoviePart& p) {
    return static_cast<std::uint32_t>(p.end - p.riff - ChunkHeaderBytes);
}

std::uint32_t partMoviSize(const MoviePart& p) {
    return static_cast<std::uint32_t>(p.end - p.riff - 12 - ChunkHeaderBytes);
}

} // namespace

std::optional<PartedMovie> ReadPartedMovie(fs::File& file, const MovieHeader& header) {
    auto first = firstPart(file, header);
    if (!first) {
        return std::nullopt;
    }
    PartedMovie m;
    m.header = header;
    m.firstIndex = first->index;
    m.firstCapacity = first->capacity;
    m.firstFrames = static_cast<std::int32_t>(first->frames.size());
    m.firstEnd = first->end;
    m.frames = std::move(first->frames);
    m.end = m.firstEnd;
    const std::int64_t length = file.Length();
    for (bool followed = true;
         followed && m.parts.size() + 1 < static_cast<std::size_t>(SuperIndexEntries);) {
        const auto head = partHeadAt(file, m.end);
        const std::int64_t room = take::MaxFrames - std::ssize(m.frames);
        if (!head || room <= 0) {
            break;
        }
        MoviePart p{m.end, head->index.capacity, 0, 0, 0, false};
        const auto before = std::ssize(m.frames);
        auto walk =
            partFrames(file, p.riff, *head, std::min(length, p.riff + PartBytes), room, m.frames);
        if (!walk) {
            break;
        }
        // The frames retired after the last one, up to the part's end when its size says so.
        const std::int64_t riffEnd = p.riff + ChunkHeaderBytes + std::int64_t{head->riffSize};
        walk->passRetired(file, riffEnd);
        p.frames = static_cast<std::int32_t>(std::ssize(m.frames) - before);
        p.chunks = walk->chunks;
        p.end = walk->next;
        if (p.chunks == 0) {
            break;
        }
        p.countsHold = head->riffSize == partRiffSize(p) && head->moviSize == partMoviSize(p) &&
                       head->index.inUse == static_cast<std::uint32_t>(p.frames) &&
                       restCleared(file, p);
        followed = p.end == riffEnd;
        m.end = p.end;
        m.parts.push_back(p);
    }
    m.complete = file.Length() == m.end && headerCountsHold(file, m) &&
                 std::all_of(m.parts.begin(), m.parts.end(),
                             [](const MoviePart& p) { return p.countsHold; });
    return m;
}

void WritePartCounts(fs::File& file, const PartedMovie& m) {
    file.Truncate(m.end);
    for (const MoviePart& p : m.parts) {
        if (!p.countsHold) {
            Write32At(file, p.riff + 4, partRiffSize(p));
            Write32At(file, p.riff + PartMovieSizeAt, partMoviSize(p));
            Write32At(file, p.riff + PartEntriesInUseAt, static_cast<std::uint32_t>(p.frames));
            const std::vector<std::uint8_t> zeros(
                static_cast<std::size_t>((p.capacity - p.frames) * StandardEntryBytes), 0);
            file.WriteAt(p.riff + PartEntriesAt + p.frames * StandardEntryBytes, {zeros});
        }
    }
    const std::vector<std::uint8_t> super = superIndexFor(m);
    file.WriteAt(m.header.superIndex + SuperIndexCountAt, {super});
    const auto total = static_cast<std::uint32_t>(m.frames.size());
    Write32At(file, m.header.grandFrames, total);
    Write32At(file, StreamLengthOffset, total);
}

} // namespace movie
