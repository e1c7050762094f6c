#include "platform/avifile/AviParser.h"

#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"

#include <algorithm>
#include <array>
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
    bool haveHeader = false;
    forEachChunk(body, [&](std::uint32_t id, Bytes data) {
        if (id == FourCC("strh") && !haveHeader) {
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

void readIndex(Parsing& m, std::int64_t begin, std::int64_t end, std::int64_t movi) {
    const std::vector<win::AVIINDEXENTRY> entries = readIndexEntries(m, begin, end);
    const std::int64_t base = indexBase(m, entries, movi);
    for (const win::AVIINDEXENTRY& e : entries) {
        const auto stream = static_cast<std::size_t>(streamOf(e.ckid));
        const std::int64_t data = base + e.dwChunkOffset + 8;
        if (stream >= m.streams.size() || data + std::int64_t{e.dwChunkLength} > m.length) {
            continue;
        }
        const bool key = (e.dwFlags & win::AVIIF_KEYFRAME) != 0;
        m.streams[stream].chunks.push_back({data, e.dwChunkLength, key});
        m.allKeyFrames = m.allKeyFrames && key;
    }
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
    } else if (top.indexBegin >= 0) {
        readIndex(m, top.indexBegin, top.indexEnd, top.movi);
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
