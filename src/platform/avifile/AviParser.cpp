#include "platform/avifile/AviParser.h"

#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>

namespace avifile {
namespace {

using win::FourCC;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t IndexEntryBytes = 16;
constexpr std::size_t StreamHeaderBytes = 56;
constexpr std::size_t ShortStreamHeaderBytes = 48; // older writers leave out rcFrame
constexpr std::size_t MaxNameBytes = 63;

// A file being read: its layout is filled in as the chunks are walked.
struct Parsing : MovieLayout {
    explicit Parsing(fs::File& f) : file(f) {}
    fs::File& file;
    // Each stream's OpenDML super index (its indx chunk), empty when it has none.
    std::vector<std::vector<std::uint8_t>> superIndexes;
    // Whether a stream's chunks came from its OpenDML index, which then stands for idx1.
    std::vector<bool> odmlIndexed;
};

// Reads n bytes at an offset; false when they are not all inside the file.
bool readAt(Parsing& m, std::int64_t at, void* out, std::size_t n) {
    if (at < 0 || at + static_cast<std::int64_t>(n) > m.length) {
        return false;
    }
    m.file.Seek(at);
    m.file.ReadExact(out, n);
    return true;
}

// Calls f(id, data) for each chunk of a list body held in memory; a chunk that claims more
// than the body holds gets what is there, and the walk ends with it.
template <typename F> void forEachChunk(Bytes body, F&& f) {
    std::uint64_t pos = 0;
    for (int n = 0; n < MaxChunksPerList && pos + 8 <= body.size(); ++n) {
        const std::uint32_t id = win::loadLE32(body.data() + pos);
        const std::uint32_t size = win::loadLE32(body.data() + pos + 4);
        const std::uint64_t avail = std::min<std::uint64_t>(size, body.size() - pos - 8);
        f(id, body.subspan(pos + 8, avail));
        pos += 8 + std::uint64_t{size} + (size & 1);
    }
}

bool isList(std::uint32_t id, Bytes data, std::uint32_t type) {
    return id == FourCC("LIST") && data.size() >= 4 && win::loadLE32(data.data()) == type;
}

bool readStreamHeader(Bytes data, win::AVIStreamHeader& out) {
    if (data.size() < ShortStreamHeaderBytes) {
        return false;
    }
    std::array<std::uint8_t, StreamHeaderBytes> padded{};
    std::copy_n(data.begin(), std::min(data.size(), padded.size()), padded.begin());
    win::ByteReader r(padded);
    out = win::readAVIStreamHeader(r);
    return r.ok();
}

void parseStreamList(Parsing& m, Bytes body) {
    StreamData s;
    std::vector<std::uint8_t> superIndex;
    bool haveHeader = false;
    forEachChunk(body, [&](std::uint32_t id, Bytes data) {
        if (id == FourCC("indx") && superIndex.empty()) {
            superIndex.assign(data.begin(), data.end());
        } else if (id == FourCC("strh") && !haveHeader) {
            haveHeader = readStreamHeader(data, s.header);
        } else if (id == FourCC("strf") && s.format.empty()) {
            s.format.assign(data.begin(), data.end());
        } else if (id == FourCC("strn") && s.name.empty()) {
            const auto* text = reinterpret_cast<const char*>(data.data());
            const std::size_t n = std::min(data.size(), MaxNameBytes);
            s.name.assign(text, std::find(text, text + n, '\0'));
        }
    });
    if (haveHeader && m.streams.size() < MaxStreams) {
        m.streams.push_back(std::move(s));
        m.superIndexes.push_back(std::move(superIndex));
    }
}

bool parseHeaderList(Parsing& m, Bytes body) {
    bool haveMain = false;
    forEachChunk(body, [&](std::uint32_t id, Bytes data) {
        if (id == FourCC("avih") && !haveMain) {
            win::ByteReader r(data);
            m.main = win::readMainAVIHeader(r);
            haveMain = r.ok();
        } else if (isList(id, data, FourCC("strl"))) {
            parseStreamList(m, data.subspan(4));
        }
    });
    return haveMain;
}

// The stream a chunk id names: its first two characters as a decimal number.
int streamOf(std::uint32_t ckid) {
    const auto tens = static_cast<int>(ckid & 0xff) - '0';
    const auto units = static_cast<int>((ckid >> 8) & 0xff) - '0';
    if (tens < 0 || tens > 9 || units < 0 || units > 9) {
        return -1;
    }
    return tens * 10 + units;
}

bool chunkIdAt(Parsing& m, std::int64_t at, std::uint32_t ckid) {
    std::uint8_t id[4];
    return readAt(m, at, id, sizeof id) && win::loadLE32(id) == ckid;
}

// Index offsets are either from the start of the file or from the "movi" identifier. The
// first entry decides: whichever reading finds its chunk id there; failing both, an offset
// before the movi list can only be relative.
std::int64_t indexBase(Parsing& m, const std::vector<win::AVIINDEXENTRY>& entries,
                       std::int64_t movi) {
    if (movi < 0 || entries.empty()) {
        return 0;
    }
    const win::AVIINDEXENTRY& first = entries.front();
    const std::int64_t offset = first.dwChunkOffset;
    if (chunkIdAt(m, offset, first.ckid)) {
        return 0;
    }
    if (chunkIdAt(m, movi + offset, first.ckid) || offset < movi) {
        return movi;
    }
    return 0;
}

std::vector<win::AVIINDEXENTRY> readIndexEntries(Parsing& m, std::int64_t begin, std::int64_t end) {
    const auto count = static_cast<std::size_t>((end - begin) / IndexEntryBytes);
    std::vector<std::uint8_t> bytes(count * IndexEntryBytes);
    if (count == 0 || !readAt(m, begin, bytes.data(), bytes.size())) {
        return {};
    }
    std::vector<win::AVIINDEXENTRY> entries;
    entries.reserve(count);
    win::ByteReader r(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const win::AVIINDEXENTRY e = win::readAVIIndexEntry(r);
        if (streamOf(e.ckid) >= 0) {
            entries.push_back(e);
        }
    }
    return entries;
}

// The idx1 entries of the streams that have no OpenDML index of their own.
void readIndex(Parsing& m, std::int64_t begin, std::int64_t end, std::int64_t movi) {
    const std::vector<win::AVIINDEXENTRY> entries = readIndexEntries(m, begin, end);
    const std::int64_t base = indexBase(m, entries, movi);
    for (const win::AVIINDEXENTRY& e : entries) {
        const auto stream = static_cast<std::size_t>(streamOf(e.ckid));
        const std::int64_t data = base + e.dwChunkOffset + 8;
        if (stream >= m.streams.size() || m.odmlIndexed[stream] ||
            data + std::int64_t{e.dwChunkLength} > m.length) {
            continue;
        }
        const bool key = (e.dwFlags & win::AVIIF_KEYFRAME) != 0;
        m.streams[stream].chunks.push_back({data, e.dwChunkLength, key});
    }
}

// OpenDML: a stream's super index (indx) lists its standard indexes (ix##), wherever they lie
// in the file's RIFF parts; each of those lists chunks by a 64-bit base and 32-bit offsets to
// their data, so a movie past the first part, and past 4 GiB, is read through them.
constexpr std::size_t OdmlHeaderBytes = 24;
constexpr std::uint8_t IndexOfIndexes = 0x00;
constexpr std::uint8_t IndexOfChunks = 0x01;
constexpr std::uint32_t NotKeyFrame = 0x80000000u;

// How many entries of an OpenDML index to read: those its header says are in use, as far as
// its dataBytes (the header included) hold them; none when it is not an index of the kind
// wanted.
std::size_t odmlEntries(Bytes header, std::int64_t dataBytes, std::uint16_t longsPerEntry,
                        std::uint8_t type) {
    if (header.size() < OdmlHeaderBytes || dataBytes < std::int64_t{OdmlHeaderBytes} ||
        win::loadLE16(header.data()) != longsPerEntry || header[2] != 0 || header[3] != type) {
        return 0;
    }
    const auto held = static_cast<std::uint64_t>(dataBytes - std::int64_t{OdmlHeaderBytes}) /
                      (4u * longsPerEntry);
    return static_cast<std::size_t>(std::min<std::uint64_t>(win::loadLE32(header.data() + 4), held));
}

// The stretches of the file that standard indexes were read from: a super index whose entries
// lead to the same bytes twice is refused there, so that no file makes us read more entries
// than it holds.
class ReadSpans {
public:
    bool claim(std::int64_t begin, std::int64_t end) {
        const auto next = spans_.lower_bound(begin);
        if ((next != spans_.end() && next->first < end) ||
            (next != spans_.begin() && std::prev(next)->second > begin)) {
            return false;
        }
        spans_.emplace(begin, end);
        return true;
    }

private:
    std::map<std::int64_t, std::int64_t> spans_;
};

// The chunks of one standard index whose chunk header lies at `at`: those inside the file.
void readStandardIndex(Parsing& m, std::uint64_t at, StreamData& s, ReadSpans& spans) {
    std::uint8_t head[8 + OdmlHeaderBytes];
    if (at > static_cast<std::uint64_t>(m.length) ||
        !readAt(m, static_cast<std::int64_t>(at), head, sizeof head)) {
        return;
    }
    const auto begin = static_cast<std::int64_t>(at);
    const std::int64_t claimed =
        std::min<std::int64_t>(win::loadLE32(head + 4), m.length - begin - 8);
    const std::size_t entries =
        std::min(odmlEntries(Bytes(head + 8, OdmlHeaderBytes), claimed, 2, IndexOfChunks),
                 MaxIndexedChunks - s.chunks.size());
    const std::int64_t entriesAt = begin + 8 + std::int64_t{OdmlHeaderBytes};
    const std::int64_t end = entriesAt + static_cast<std::int64_t>(entries * 8);
    if (entries == 0 || !spans.claim(begin, end)) {
        return;
    }
    std::vector<std::uint8_t> bytes(entries * 8);
    if (!readAt(m, entriesAt, bytes.data(), bytes.size())) {
        return;
    }
    const std::uint64_t base = win::loadLE64(head + 8 + 12);
    const auto length = static_cast<std::uint64_t>(m.length);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t offset = win::loadLE32(bytes.data() + 8 * i);
        const std::uint32_t size = win::loadLE32(bytes.data() + 8 * i + 4);
        const std::uint32_t dataSize = size & ~NotKeyFrame;
        if (base > length || offset > length - base || dataSize > length - base - offset) {
            continue;
        }
        s.chunks.push_back(
            {static_cast<std::int64_t>(base + offset), dataSize, (size & NotKeyFrame) == 0});
    }
}

// Every stream with a super index takes its chunks from it; a super index that gives no chunk
// leaves its stream to idx1.
void readOdmlIndexes(Parsing& m) {
    m.odmlIndexed.assign(m.streams.size(), false);
    ReadSpans spans;
    for (std::size_t i = 0; i < m.streams.size(); ++i) {
        const Bytes super(m.superIndexes[i]);
        const std::size_t entries =
            odmlEntries(super, static_cast<std::int64_t>(super.size()), 4, IndexOfIndexes);
        for (std::size_t e = 0; e < entries && m.streams[i].chunks.size() < MaxIndexedChunks;
             ++e) {
            const std::uint64_t at = win::loadLE64(super.data() + OdmlHeaderBytes + 16 * e);
            readStandardIndex(m, at, m.streams[i], spans);
        }
        m.odmlIndexed[i] = !m.streams[i].chunks.empty();
    }
}

bool everyChunkIsKey(const std::vector<StreamData>& streams) {
    return std::all_of(streams.begin(), streams.end(), [](const StreamData& s) {
        return std::all_of(s.chunks.begin(), s.chunks.end(),
                           [](const ChunkRef& c) { return c.keyFrame; });
    });
}

struct TopLevel {
    bool headerOk = false;
    std::int64_t movi = -1; // offset of the "movi" identifier
    std::int64_t indexBegin = -1;
    std::int64_t indexEnd = -1;
};

bool readHeaderList(Parsing& m, std::int64_t begin, std::int64_t end) {
    if (end - begin > MaxHeaderListBytes) {
        return false;
    }
    std::vector<std::uint8_t> body(static_cast<std::size_t>(end - begin));
    return readAt(m, begin, body.data(), body.size()) && parseHeaderList(m, body);
}

// Walks the chunks of the RIFF form: the header list, the movi list and the index, skipping
// everything else (JUNK, other lists). Sizes are clamped to the form and the file.
TopLevel walkRiff(Parsing& m, std::int64_t riffEnd) {
    TopLevel top;
    std::int64_t pos = 12;
    for (int n = 0; n < MaxChunksPerList && pos + 8 <= riffEnd; ++n) {
        std::uint8_t head[12] = {};
        const bool listHead = readAt(m, pos, head, pos + 12 <= riffEnd ? 12 : 8);
        const std::uint32_t id = win::loadLE32(head);
        const std::uint32_t size = win::loadLE32(head + 4);
        const std::int64_t begin = pos + 8;
        const std::int64_t end = std::min(begin + size, riffEnd);
        if (id == FourCC("LIST") && listHead && size >= 4) {
            const std::uint32_t type = win::loadLE32(head + 8);
            if (type == FourCC("hdrl") && !top.headerOk) {
                // Chunks inside the header list are clamped to it, but the list itself must
                // be whole: a cut header is no header.
                top.headerOk = begin + size <= riffEnd && readHeaderList(m, begin + 4, end);
            } else if (type == FourCC("movi") && top.movi < 0) {
                top.movi = begin;
            }
        } else if (id == FourCC("idx1") && top.indexBegin < 0) {
            top.indexBegin = begin;
            top.indexEnd = end;
        }
        pos = begin + size + (size & 1);
    }
    return top;
}

// The whole layout, or null when it is not an AVI file with a complete header list. With a
// chunk the caller knows, that chunk is the first stream's one frame and the index goes unread.
std::shared_ptr<const MovieLayout> readLayout(fs::File& file, const ChunkRef* known = nullptr) {
    Parsing m(file);
    m.length = file.Length();
    std::uint8_t riff[12];
    if (!readAt(m, 0, riff, sizeof riff) || win::loadLE32(riff) != FourCC("RIFF") ||
        win::loadLE32(riff + 8) != FourCC("AVI ")) {
        return nullptr;
    }
    const std::int64_t riffEnd =
        std::min<std::int64_t>(8 + std::int64_t{win::loadLE32(riff + 4)}, m.length);
    const TopLevel top = walkRiff(m, riffEnd);
    if (!top.headerOk) {
        return nullptr;
    }
    if (known) {
        if (!m.streams.empty() && known->data >= 0 &&
            known->data + std::int64_t{known->size} <= m.length) {
            m.streams.front().chunks.push_back(*known);
        }
    } else {
        readOdmlIndexes(m);
        const bool idx1Wanted = std::find(m.odmlIndexed.begin(), m.odmlIndexed.end(), false) !=
                                m.odmlIndexed.end();
        if (top.indexBegin >= 0 && idx1Wanted) {
            readIndex(m, top.indexBegin, top.indexEnd, top.movi);
        }
        m.allKeyFrames = everyChunkIsKey(m.streams);
    }
    return std::make_shared<const MovieLayout>(std::move(static_cast<MovieLayout&>(m)));
}

// A file changed within the file system's clock tick may change again without its stamp
// moving; its layout is kept only once it has been still for longer than the coarsest tick
// we meet (FAT's two seconds).
constexpr std::int64_t SettledNanoseconds = 2'000'000'000;
constexpr std::size_t CachedLayouts = 4;

struct CachedLayout {
    fs::FileStamp stamp;
    std::shared_ptr<const MovieLayout> layout;
};

std::vector<CachedLayout>& cache() {
    static std::vector<CachedLayout> layouts;
    return layouts;
}

std::uint64_t reads = 0;

std::shared_ptr<const MovieLayout> cachedLayout(const fs::FileStamp& stamp) {
    for (const CachedLayout& c : cache()) {
        if (c.stamp == stamp) {
            return c.layout;
        }
    }
    return nullptr;
}

void keepLayout(const fs::FileStamp& stamp, std::int64_t readAtTime,
                std::shared_ptr<const MovieLayout> layout) {
    const std::int64_t lastChange = std::max(stamp.modified, stamp.changed);
    if (!layout || readAtTime - lastChange <= SettledNanoseconds) {
        return;
    }
    std::vector<CachedLayout>& layouts = cache();
    std::erase_if(layouts, [&](const CachedLayout& c) {
        return c.stamp.device == stamp.device && c.stamp.inode == stamp.inode;
    });
    if (layouts.size() == CachedLayouts) {
        layouts.erase(layouts.begin());
    }
    layouts.push_back({stamp, std::move(layout)});
}

} // namespace

std::shared_ptr<Movie> parseMovie(fs::File file) {
    const std::int64_t now = fs::FileClockNow();
    const fs::FileStamp stamp = file.Stamp();
    std::shared_ptr<const MovieLayout> layout = cachedLayout(stamp);
    if (!layout) {
        ++reads;
        layout = readLayout(file);
        keepLayout(stamp, now, layout);
    }
    if (!layout) {
        return nullptr;
    }
    return std::make_shared<Movie>(std::move(file), std::move(layout));
}

std::shared_ptr<Movie> parseMovieHeader(fs::File file, const ChunkRef& chunk) {
    std::shared_ptr<const MovieLayout> layout = readLayout(file, &chunk);
    if (!layout) {
        return nullptr;
    }
    return std::make_shared<Movie>(std::move(file), std::move(layout));
}

std::uint64_t layoutReads() { return reads; }

} // namespace avifile
