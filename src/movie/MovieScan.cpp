#include "movie/MovieScan.h"

#include "movie/MovieIo.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace movie {
namespace {

// A header that Start was writing when the program or the machine stopped.
constexpr std::int64_t MaxTornHeaderBytes = 1 << 16;

using win::FourCC;

std::int64_t nextBoundary(std::int64_t offset) {
    return (offset + MovieBlockSize - 1) / MovieBlockSize * MovieBlockSize;
}

struct Chunk {
    win::FOURCC id;
    std::uint32_t size;
};

std::optional<Chunk> readChunkHeader(fs::File& file, std::int64_t offset) {
    std::uint8_t head[ChunkHeaderBytes];
    if (!ReadAt(file, offset, head, sizeof head)) {
        return std::nullopt;
    }
    return Chunk{win::loadLE32(head), win::loadLE32(head + 4)};
}

// Entries name their chunks in the order of the file, each after the one before it; a chunk an
// edit retired keeps its size under the name "JUNK".
bool entryNamesItsChunk(fs::File& file, const std::uint8_t* entry, std::int64_t& after,
                        std::int64_t index, bool retiredToo) {
    const std::int64_t offset = win::loadLE32(entry + 8);
    const std::uint32_t size = win::loadLE32(entry + 12);
    if (win::loadLE32(entry) != FourCC("00db") || offset < after ||
        offset + ChunkHeaderBytes + size > index) {
        return false;
    }
    after = offset + ChunkHeaderBytes + size;
    const auto chunk = readChunkHeader(file, offset);
    return chunk && chunk->size == size &&
           (chunk->id == FourCC("00db") || (retiredToo && chunk->id == FourCC("JUNK")));
}

// A window of the file kept in memory, so that the scan reads large pieces, not groups.
class Window {
public:
    static constexpr std::int64_t Bytes = 1 << 20;

    Window(fs::File& file, std::int64_t length) : file_(file), length_(length) {}

    std::optional<std::uint32_t> read32(std::int64_t offset) {
        if (offset < 0 || offset + 4 > length_) {
            return std::nullopt;
        }
        if (offset < start_ || offset + 4 > start_ + static_cast<std::int64_t>(bytes_.size())) {
            load(offset);
        }
        return win::loadLE32(bytes_.data() + (offset - start_));
    }

    // Whether a byte other than zero lies in [from, to).
    bool anyData(std::int64_t from, std::int64_t to) {
        for (std::int64_t at = file_.NextData(from); at < to;) {
            load(at);
            const auto stop = std::min<std::int64_t>(to - start_, std::ssize(bytes_));
            for (std::int64_t i = at - start_; i < stop; ++i) {
                if (bytes_[static_cast<std::size_t>(i)] != 0) {
                    return true;
                }
            }
            at = file_.NextData(start_ + stop);
        }
        return false;
    }

private:
    void load(std::int64_t offset) {
        start_ = offset / MovieBlockSize * MovieBlockSize;
        bytes_.resize(static_cast<std::size_t>(std::min(Bytes, length_ - start_)));
        file_.Seek(start_);
        bytes_.resize(file_.Read(bytes_.data(), bytes_.size()));
    }

    fs::File& file_;
    std::int64_t length_;
    std::int64_t start_ = 0;
    std::vector<std::uint8_t> bytes_;
};

struct Candidate {
    std::uint32_t size = 0;
    std::int64_t padded = 0; // after the chunk and its pad byte
    std::int64_t end = 0;    // after its padding
};

// A frame chunk at a block boundary whose size and padding fit the file.
std::optional<Candidate> candidateAt(Window& w, std::int64_t at, std::int64_t length) {
    if (w.read32(at) != FourCC("00db")) {
        return std::nullopt;
    }
    const auto size = w.read32(at + 4);
    if (!size) {
        return std::nullopt;
    }
    const std::int64_t chunkEnd = at + ChunkHeaderBytes + *size;
    const std::int64_t padded = chunkEnd + (*size & 1);
    const std::int64_t end = FrameBlocksEnd(padded);
    if (chunkEnd > length || end > MaxOnePartBytes) {
        return std::nullopt;
    }
    if (end == padded || padded + ChunkHeaderBytes > length) {
        return Candidate{*size, padded, end};
    }
    if (w.read32(padded) != FourCC("JUNK") ||
        w.read32(padded + 4) != static_cast<std::uint32_t>(end - padded - ChunkHeaderBytes)) {
        return std::nullopt;
    }
    return Candidate{*size, padded, end};
}

bool overlapsAnotherFrame(Window& w, std::int64_t at, const Candidate& c, std::int64_t length) {
    for (std::int64_t inner = at + MovieBlockSize; inner < c.end && inner < length;
         inner += MovieBlockSize) {
        if (candidateAt(w, inner, length)) {
            return true;
        }
    }
    return false;
}

// Our header, as the capture file writer lays it out: the groups that name its chunks and the
// sizes that follow from the length of its video format (the strf chunk's size). Only the
// numbers of the main and stream headers, the format itself and the JUNK chunk's filling vary.
// The header of a movie widened past its first part has a super index closing its strl list
// and an odml list after it; only the counts of those vary besides.
constexpr std::int64_t FormatSizeAt = 168;
constexpr std::uint32_t MinFormatBytes = 40;           // a bitmap header
constexpr std::uint32_t MaxFormatBytes = 40 + 256 * 4; // and a full colour table
constexpr std::int64_t MaxOurHeaderBytes =
    WideHeaderAfter(FormatSizeAt + 4 + MaxFormatBytes).movi + 4;

struct HeaderGroup {
    std::int64_t at;
    std::uint32_t value;
};

struct OurHeader {
    std::vector<HeaderGroup> groups;
    std::int64_t end = 0; // where the first frame goes; 0 while the format's size is unknown
    std::int64_t superIndex = 0;
    std::int64_t grandFrames = 0;
};

enum class Layout { OnePart, Widened };

std::uint32_t size32(std::int64_t n) { return static_cast<std::uint32_t>(n); }

// From the end of the stream format on: the JUNK chunk up to the movi list.
void addOnePartGroups(OurHeader& h, std::int64_t strfEnd) {
    h.end = nextBoundary(strfEnd + 2 * ChunkHeaderBytes + 4);
    const std::int64_t movi = h.end - 4;
    h.groups.insert(h.groups.end(), {{16, size32(strfEnd - 20)},
                                     {92, size32(strfEnd - 96)},
                                     {strfEnd, FourCC("JUNK")},
                                     {strfEnd + 4, size32(movi - 8 - strfEnd - ChunkHeaderBytes)},
                                     {movi - 8, FourCC("LIST")},
                                     {movi, FourCC("movi")}});
}

// The super index (wLongsPerEntry 4, an index of indexes), dmlh, then JUNK up to the movi list.
void addWidenedGroups(OurHeader& h, std::int64_t strfEnd) {
    const WideHeader w = WideHeaderAfter(strfEnd);
    h.end = w.movi + 4;
    h.superIndex = w.superIndex;
    h.grandFrames = w.odml + 20;
    h.groups.insert(h.groups.end(),
                    {{16, size32(w.junk - 20)},
                     {92, size32(w.odml - 96)},
                     {w.superIndex, FourCC("indx")},
                     {w.superIndex + 4, size32(SuperIndexChunkBytes - ChunkHeaderBytes)},
                     {w.superIndex + 8, 4},
                     {w.superIndex + 16, FourCC("00db")},
                     {w.odml, FourCC("LIST")},
                     {w.odml + 4, size32(w.junk - w.odml - ChunkHeaderBytes)},
                     {w.odml + 8, FourCC("odml")},
                     {w.odml + 12, FourCC("dmlh")},
                     {w.odml + 16, size32(DmlhBytes)},
                     {w.junk, FourCC("JUNK")},
                     {w.junk + 4, size32(w.movi - 8 - w.junk - ChunkHeaderBytes)},
                     {w.movi - 8, FourCC("LIST")},
                     {w.movi, FourCC("movi")}});
}

OurHeader ourHeader(std::optional<std::uint32_t> formatSize, Layout layout = Layout::OnePart) {
    OurHeader h;
    h.groups = {{0, FourCC("RIFF")},   {8, FourCC("AVI ")},
                {12, FourCC("LIST")},  {20, FourCC("hdrl")},
                {24, FourCC("avih")},  {28, 56},
                {88, FourCC("LIST")},  {96, FourCC("strl")},
                {100, FourCC("strh")}, {104, 56},
                {164, FourCC("strf")}};
    if (!formatSize || *formatSize < MinFormatBytes || *formatSize > MaxFormatBytes) {
        return h;
    }
    h.groups.push_back({FormatSizeAt, *formatSize});
    const std::int64_t strfEnd = FormatSizeAt + 4 + *formatSize + (*formatSize & 1);
    layout == Layout::OnePart ? addOnePartGroups(h, strfEnd) : addWidenedGroups(h, strfEnd);
    return h;
}

// The first bytes of a file, up to the longest header of ours.
std::vector<std::uint8_t> headOf(fs::File& file, std::int64_t most) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(file.Length(), most)));
    file.Seek(0);
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

std::optional<std::uint32_t> load32(const std::vector<std::uint8_t>& bytes, std::int64_t at) {
    if (at + 4 > std::ssize(bytes)) {
        return std::nullopt;
    }
    return win::loadLE32(bytes.data() + at);
}

// Whether each group that lies before limit holds its value, as far as the bytes reach.
bool groupsHold(const OurHeader& h, const std::vector<std::uint8_t>& bytes, std::int64_t limit) {
    for (const HeaderGroup& g : h.groups) {
        if (g.at >= limit || g.at >= std::ssize(bytes)) {
            continue;
        }
        std::uint8_t want[4];
        win::storeLE32(want, g.value);
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(4, std::ssize(bytes) - g.at));
        if (std::memcmp(bytes.data() + g.at, want, n) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<MovieHeader> FindMovieHeader(fs::File& file) {
    const std::vector<std::uint8_t> bytes = headOf(file, MaxOurHeaderBytes);
    for (const Layout layout : {Layout::OnePart, Layout::Widened}) {
        const OurHeader h = ourHeader(load32(bytes, FormatSizeAt), layout);
        if (h.end > 0 && std::ssize(bytes) >= h.end && groupsHold(h, bytes, h.end)) {
            return MovieHeader{h.end - 4, h.superIndex, h.grandFrames};
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> FindMovieList(fs::File& file) {
    const auto header = FindMovieHeader(file);
    return header ? std::optional(header->movi) : std::nullopt;
}

std::vector<std::uint8_t> MovieVideoFormat(fs::File& file) {
    const std::vector<std::uint8_t> bytes = headOf(file, MaxOurHeaderBytes);
    const auto size = load32(bytes, FormatSizeAt);
    if (!ourHeader(size).end || FormatSizeAt + 4 + *size > std::ssize(bytes)) {
        return {};
    }
    const auto from = bytes.begin() + FormatSizeAt + 4;
    return {from, from + *size};
}

// A file that Start was making when the program or the machine stopped: its bytes are our
// header's as far as they go, and what follows is zeros that were never written back.
bool IsTornHeader(fs::File& file) {
    if (file.Length() > MaxTornHeaderBytes) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = headOf(file, MaxTornHeaderBytes);
    const auto lastData =
        std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
    const std::int64_t written = bytes.rend() - lastData;
    const auto formatSize =
        written >= FormatSizeAt + 4 ? load32(bytes, FormatSizeAt) : std::nullopt;
    const OurHeader h = ourHeader(formatSize);
    // Without the format's size nothing past it can be placed, so nothing may lie there.
    const std::int64_t reach = h.end > 0 ? h.end : FormatSizeAt + 4;
    return written <= reach && groupsHold(h, bytes, written);
}

std::vector<WalkedChunk> WalkChunks(fs::File& file, std::span<const Span> spans) {
    const std::int64_t length = file.Length();
    Window w(file, length);
    std::vector<WalkedChunk> chunks;
    for (const Span& span : spans) {
        const std::int64_t to = std::min(span.to, length);
        for (std::int64_t at = nextBoundary(span.from); at + ChunkHeaderBytes <= to;) {
            const auto id = w.read32(at);
            const auto size = w.read32(at + 4);
            const bool frame = id == FourCC("00db");
            if ((frame || id == FourCC("JUNK")) && at + ChunkHeaderBytes + *size <= to) {
                chunks.push_back({{at, *size}, frame});
                at = FrameBlocksEnd(at + ChunkHeaderBytes + *size + (*size & 1));
            } else if (id == 0u) {
                at = std::max(at + MovieBlockSize,
                              file.NextData(at) / MovieBlockSize * MovieBlockSize);
            } else {
                at += MovieBlockSize;
            }
        }
    }
    return chunks;
}

std::int64_t FrameBlocksEnd(std::int64_t padded) {
    std::int64_t rest = nextBoundary(padded) - padded;
    if (rest > 0 && rest < ChunkHeaderBytes) {
        rest += MovieBlockSize;
    }
    return padded + rest;
}

namespace {

std::optional<std::vector<take::FrameIndexEntry>> idx1Entries(fs::File& file, std::int64_t movi,
                                                              std::int64_t index,
                                                              std::int64_t frames,
                                                              bool retiredToo) {
    constexpr std::int64_t EntriesPerBlock = MovieBlockSize / IndexEntryBytes;
    std::uint8_t block[MovieBlockSize];
    std::int64_t after = movi + 4;
    std::vector<take::FrameIndexEntry> out;
    for (std::int64_t first = 0; first < frames; first += EntriesPerBlock) {
        const std::int64_t count = std::min(EntriesPerBlock, frames - first);
        const std::int64_t at = index + ChunkHeaderBytes + first * IndexEntryBytes;
        if (!ReadAt(file, at, block, static_cast<std::size_t>(count * IndexEntryBytes))) {
            return std::nullopt;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = block + i * IndexEntryBytes;
            if (!entryNamesItsChunk(file, entry, after, index, retiredToo)) {
                return std::nullopt;
            }
            out.push_back({win::loadLE32(entry + 8), win::loadLE32(entry + 12)});
        }
    }
    return out;
}

} // namespace

std::optional<std::vector<take::FrameIndexEntry>>
Idx1Frames(fs::File& file, std::int64_t movi, std::int64_t index, std::int64_t frames) {
    return idx1Entries(file, movi, index, frames, false);
}

std::optional<std::vector<take::FrameIndexEntry>>
Idx1Chunks(fs::File& file, std::int64_t movi, std::int64_t index, std::int64_t frames) {
    return idx1Entries(file, movi, index, frames, true);
}

std::optional<std::int32_t> CompleteMovieFrames(fs::File& file, std::int64_t movi) {
    const std::int64_t length = file.Length();
    const auto frames = Read32At(file, TotalFramesOffset);
    if (length > MaxOnePartBytes || !frames ||
        *frames > static_cast<std::uint32_t>(FirstPartFrames) ||
        Read32At(file, StreamLengthOffset) != frames) {
        return std::nullopt;
    }
    const std::int64_t index = length - IndexBytes(*frames);
    if (index < movi + 4) {
        return std::nullopt;
    }
    const auto idx1 = readChunkHeader(file, index);
    if (!idx1 || idx1->id != FourCC("idx1") || idx1->size != IndexEntryBytes * *frames ||
        Read32At(file, RiffSizeOffset) != static_cast<std::uint32_t>(length - 8) ||
        Read32At(file, movi - 4) != static_cast<std::uint32_t>(index - movi) ||
        !Idx1Frames(file, movi, index, *frames)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*frames);
}

FrameScan ScanFrames(fs::File& file, std::int64_t movi) {
    const std::int64_t length = std::min(file.Length(), MaxOnePartBytes);
    Window w(file, length);
    FrameScan scan;
    const std::int64_t first = nextBoundary(movi + 4);
    scan.end = first;
    std::int64_t dataChecked = first;
    for (std::int64_t at = first; at + ChunkHeaderBytes <= length;) {
        if (at >= dataChecked) {
            // Skip a hole at once; look again a window further on.
            const std::int64_t data = file.NextData(at) / MovieBlockSize * MovieBlockSize;
            dataChecked = std::max(at, data) + Window::Bytes;
            at = std::max(at, data);
            continue;
        }
        const auto c = candidateAt(w, at, length);
        const auto frames = static_cast<std::int64_t>(scan.frames.size()) + 1;
        if (!c || overlapsAnotherFrame(w, at, *c, length) || frames > FirstPartFrames ||
            c->end + IndexBytes(frames) > MaxOnePartBytes) {
            at += MovieBlockSize;
            continue;
        }
        scan.frames.push_back({at, c->size});
        scan.end = c->end;
        scan.cutPadding = c->end > length ? c->padded : 0;
        at = c->end;
    }
    scan.dataAfterHeader = !scan.frames.empty() || w.anyData(first, length);
    return scan;
}

} // namespace movie
