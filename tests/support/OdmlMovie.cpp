/*
 * Builds an OpenDML movie as a list of byte pieces with their file offsets, then seeks to each and
 * writes it, so the large gaps are never stored. writeOdmlMovie checks its input, lets the Writer
 * lay the parts one after another and returns the offsets that came out. The header joins the list
 * last, because its super index needs the place of each part's own index. The remaining functions
 * make frames and turn one back into a picture.
 */
#include "support/OdmlMovie.h"

#include "platform/win/LittleEndian.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace testsupport {
namespace {

// The fixed fields after the 8-byte chunk header, the same length in indx and ix00.
constexpr std::int64_t IndexHeaderBytes = 24;

// A run of bytes and its file offset. Pieces need not be listed in file order, since each is
// written after a seek of its own.
struct Piece {
    std::int64_t at;
    std::vector<std::uint8_t> bytes;
};

// As a number: GCC 12 at -O3 takes a 4-byte insert into an empty writer for an overflow.
void fourcc(win::ByteWriter& w, const char* id) {
    w.u32(win::loadLE32(reinterpret_cast<const std::uint8_t*>(id)));
}

// RIFF numbers are little-endian, so the low half goes first.
void u64(win::ByteWriter& w, std::uint64_t v) {
    w.u32(static_cast<std::uint32_t>(v));
    w.u32(static_cast<std::uint32_t>(v >> 32));
}

// Narrows to the 32 bits of a RIFF field. A larger number fails the test without stopping it.
std::uint32_t size32(std::int64_t n) {
    EXPECT_LT(n, std::int64_t{1} << 32) << "a RIFF part holds less than 4 GiB";
    return static_cast<std::uint32_t>(n);
}

// The whole ix00 chunk with its header: 5 entries take 8 + 24 + 40 = 72 bytes.
std::int64_t standardIndexBytes(std::int64_t entries) {
    return 8 + IndexHeaderBytes + 8 * entries;
}

// File offsets noted while a part is laid, for the indexes and the header to use afterwards. The
// entries of ix00 count from base, which equals riff.
struct Part {
    std::int64_t riff = 0;
    std::int64_t ix = 0;
    std::int64_t base = 0;
    std::vector<std::int64_t> chunks;
};

// Call lay once, then write: lay appends to parts_ and pieces_ and never clears them. Layout and
// frames are held by reference, so both must outlive the writer.
class Writer {
public:
    Writer(const OdmlLayout& layout, const std::vector<QByteArray>& frames)
        : layout_(layout), frames_(frames), frameBytes_(odmlFrameBytes(layout.size)) {}

    OdmlMovie lay() {
        const auto perPart = static_cast<std::size_t>(layout_.framesPerPart);
        // Rounds up: 12 frames at 5 per part give (12 + 4) / 5 = 3 parts, the last with 2 frames.
        const std::size_t count = (frames_.size() + perPart - 1) / perPart;
        // The header's size depends on the part count alone, so its room can be left free before
        // any part is laid. With one part the first movi list starts at 12 + 516 = 528.
        std::int64_t at = 12 + headerBytes(static_cast<std::int64_t>(count));
        for (std::size_t p = 0; p < count; ++p) {
            const std::size_t first = p * perPart;
            at = part(p, first, std::min(frames_.size(), first + perPart), at);
        }
        OdmlMovie movie;
        movie.length = at;
        // What stands before indx: the RIFF header, the hdrl list header, avih, the strl list
        // header, strh and strf, 212 bytes together.
        movie.superIndex = 12 + 12 + 8 + 56 + 12 + 8 + 56 + 8 + 40;
        for (const Part& p : parts_) {
            movie.chunks.insert(movie.chunks.end(), p.chunks.begin(), p.chunks.end());
            movie.partIndex.push_back(p.ix);
        }
        pieces_.push_back({12, header()});
        return movie;
    }

    bool write(const QString& path, std::int64_t length) const {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        for (const Piece& p : pieces_) {
            const auto n = static_cast<qint64>(p.bytes.size());
            if (!f.seek(p.at) ||
                f.write(reinterpret_cast<const char*>(p.bytes.data()), n) != n) {
                return false;
            }
        }
        // When the last part is an AVIX one with a gap, nothing is written behind its JUNK header,
        // so the file must be stretched to its full length.
        return f.resize(length);
    }

private:
    // Bytes of the hdrl list with its own header: 500 and 16 more for each part. The terms must
    // match what header() writes, or the first movi list would not follow directly.
    static std::int64_t headerBytes(std::int64_t parts) {
        const std::int64_t strl = 12 + 8 + 56 + 8 + 40 + 8 + IndexHeaderBytes + 16 * parts;
        return 12 + 8 + 56 + strl + 12 + 8 + 248;
    }

    // Part p's frames [first, end) from `at` on; returns where the part ends.
    std::int64_t part(std::size_t p, std::size_t first, std::size_t end, std::int64_t at) {
        Part part;
        const auto entries = static_cast<std::int64_t>(end - first);
        // Part 0 starts at offset 0, and lay has already counted its RIFF header.
        if (p > 0) {
            part.riff = at;
            at += 12;
        }
        part.base = part.riff;
        const std::int64_t movi = at;
        at += 12;
        if (p > 0) {
            part.ix = at;
            at += standardIndexBytes(entries);
        }
        for (std::size_t i = first; i < end; ++i) {
            part.chunks.push_back(at);
            win::ByteWriter w;
            fourcc(w, "00db");
            w.u32(static_cast<std::uint32_t>(frameBytes_));
            w.bytes(reinterpret_cast<const std::uint8_t*>(frames_[i].constData()),
                    static_cast<std::size_t>(frameBytes_));
            pieces_.push_back({at, w.take()});
            // A frame is a multiple of 4 bytes long, so no pad byte follows it.
            at += 8 + frameBytes_;
        }
        if (p == 0) {
            part.ix = at;
            at += standardIndexBytes(entries);
        }
        pieces_.push_back({part.ix, standardIndex(part)});
        // Just the 8-byte JUNK header becomes a piece; the offset skips the contents.
        if (layout_.gapBytes > 0) {
            win::ByteWriter w;
            fourcc(w, "JUNK");
            w.u32(size32(layout_.gapBytes));
            pieces_.push_back({at, w.take()});
            at += 8 + layout_.gapBytes;
        }
        // The list headers wait until here because their sizes depend on where the contents end. A
        // RIFF size leaves out the 8 bytes of id and size. The gap counts as part of movi, while
        // idx1 lies outside it.
        pieces_.push_back({movi, listHeader("LIST", at - movi - 8, "movi")});
        if (p == 0) {
            pieces_.push_back({at, idx1(part, movi + 8)});
            at += 8 + 16 * entries;
        }
        pieces_.push_back({part.riff, listHeader("RIFF", at - part.riff - 8, p ? "AVIX" : "AVI ")});
        parts_.push_back(std::move(part));
        return at;
    }

    static std::vector<std::uint8_t> listHeader(const char* id, std::int64_t size,
                                                const char* type) {
        win::ByteWriter w;
        fourcc(w, id);
        w.u32(size32(size));
        fourcc(w, type);
        return w.take();
    }

    std::vector<std::uint8_t> standardIndex(const Part& part) const {
        const auto entries = static_cast<std::uint32_t>(part.chunks.size());
        win::ByteWriter w;
        fourcc(w, "ix00");
        w.u32(static_cast<std::uint32_t>(standardIndexBytes(entries) - 8));
        w.u16(2);  // wLongsPerEntry
        w.u8(0);   // bIndexSubType
        w.u8(1);   // bIndexType: AVI_INDEX_OF_CHUNKS
        w.u32(entries);
        fourcc(w, "00db");
        u64(w, static_cast<std::uint64_t>(part.base));
        w.u32(0);
        for (const std::int64_t chunk : part.chunks) {
            // With a single part the first chunk is at 528 + 12 = 540 and base is 0, so its entry
            // holds 548.
            w.u32(size32(chunk + 8 - part.base)); // to the chunk's data
            w.u32(static_cast<std::uint32_t>(frameBytes_)); // high bit clear: a key frame
        }
        return w.take();
    }

    // The older index, written for part 0 alone. Its offsets count from the word movi and lead to
    // the chunk header instead of the data, so the first frame has 4.
    std::vector<std::uint8_t> idx1(const Part& part, std::int64_t moviId) const {
        win::ByteWriter w;
        fourcc(w, "idx1");
        w.u32(static_cast<std::uint32_t>(16 * part.chunks.size()));
        for (const std::int64_t chunk : part.chunks) {
            fourcc(w, "00db");
            w.u32(0x10); // AVIIF_KEYFRAME
            w.u32(size32(chunk - moviId));
            w.u32(static_cast<std::uint32_t>(frameBytes_));
        }
        return w.take();
    }

    std::vector<std::uint8_t> header() const {
        const auto width = static_cast<std::uint32_t>(layout_.size.width());
        const auto height = static_cast<std::uint32_t>(layout_.size.height());
        const auto frameBytes = static_cast<std::uint32_t>(frameBytes_);
        const auto partCount = static_cast<std::int64_t>(parts_.size());
        win::ByteWriter w;
        fourcc(w, "LIST");
        w.u32(static_cast<std::uint32_t>(headerBytes(partCount) - 8));
        fourcc(w, "hdrl");
        fourcc(w, "avih");
        w.u32(56);
        // In microseconds: 5 frames a second, in step with dwRate / dwScale below and the factor 5
        // in the next field.
        w.u32(200000);           // dwMicroSecPerFrame
        w.u32(frameBytes * 5);   // dwMaxBytesPerSec
        w.u32(0);                // dwPaddingGranularity
        w.u32(0x10);             // dwFlags: AVIF_HASINDEX
        // Counts the frames of part 0 alone; the total over every part stands in dmlh.
        w.u32(static_cast<std::uint32_t>(parts_.front().chunks.size())); // dwTotalFrames
        w.u32(0);                // dwInitialFrames
        w.u32(1);                // dwStreams
        w.u32(frameBytes + 8);   // dwSuggestedBufferSize
        w.u32(width);
        w.u32(height);
        w.zeros(16);
        fourcc(w, "LIST");
        // The strl list without its first 8 bytes, 148 + 16 per part. It has to change together
        // with the strl sum in headerBytes.
        w.u32(static_cast<std::uint32_t>(4 + 8 + 56 + 8 + 40 + 8 + IndexHeaderBytes +
                                         16 * partCount));
        fourcc(w, "strl");
        fourcc(w, "strh");
        w.u32(56);
        fourcc(w, "vids");
        w.u32(0);                // fccHandler
        w.u32(0);                // dwFlags
        w.u16(0);                // wPriority
        w.u16(0);                // wLanguage
        w.u32(0);                // dwInitialFrames
        w.u32(1);                // dwScale
        w.u32(5);                // dwRate
        w.u32(0);                // dwStart
        w.u32(static_cast<std::uint32_t>(frames_.size())); // dwLength, over every part
        w.u32(frameBytes);       // dwSuggestedBufferSize
        w.u32(0xFFFFFFFFu);      // dwQuality
        w.u32(0);                // dwSampleSize
        w.u16(0);
        w.u16(0);
        w.u16(static_cast<std::uint16_t>(width));
        w.u16(static_cast<std::uint16_t>(height));
        fourcc(w, "strf");
        w.u32(40);
        w.u32(40);               // biSize
        w.u32(width);
        w.u32(height);           // bottom-up
        w.u16(1);                // biPlanes
        w.u16(24);               // biBitCount
        w.u32(0);                // BI_RGB
        w.u32(frameBytes);       // biSizeImage
        w.zeros(16);
        fourcc(w, "indx");
        w.u32(static_cast<std::uint32_t>(IndexHeaderBytes + 16 * partCount));
        w.u16(4);                // wLongsPerEntry
        w.u8(0);                 // bIndexSubType
        w.u8(0);                 // bIndexType: AVI_INDEX_OF_INDEXES
        w.u32(static_cast<std::uint32_t>(partCount));
        fourcc(w, "00db");
        w.zeros(12);
        // Each 16-byte entry holds the 64-bit file offset of a part's ix00, the size of that chunk
        // with its header, and the part's frame count.
        for (const Part& p : parts_) {
            u64(w, static_cast<std::uint64_t>(p.ix));
            w.u32(static_cast<std::uint32_t>(standardIndexBytes(std::ssize(p.chunks))));
            w.u32(static_cast<std::uint32_t>(p.chunks.size())); // dwDuration
        }
        fourcc(w, "LIST");
        w.u32(4 + 8 + 248);
        fourcc(w, "odml");
        fourcc(w, "dmlh");
        w.u32(248);
        w.u32(static_cast<std::uint32_t>(frames_.size())); // dwTotalFrames
        w.zeros(244);
        return w.take();
    }

    const OdmlLayout& layout_;
    const std::vector<QByteArray>& frames_;
    std::int64_t frameBytes_;
    std::vector<Part> parts_;
    std::vector<Piece> pieces_;
};

} // namespace

// Rows are rounded up to 4 bytes: a width of 5 needs 15 bytes and takes 16, so a 5x2 frame has 32.
std::int64_t odmlFrameBytes(QSize size) {
    return (std::int64_t{size.width()} * 3 + 3) / 4 * 4 * size.height();
}

OdmlMovie writeOdmlMovie(const QString& hostPath, const OdmlLayout& layout,
                         const std::vector<QByteArray>& frames) {
    // framesPerPart is a divisor in lay, and an odd gap would need a pad byte that the layout does
    // not count.
    if (frames.empty() || layout.framesPerPart < 1 || layout.gapBytes % 2 != 0) {
        ADD_FAILURE() << "an OpenDML movie needs frames, parts and an even gap";
        return {};
    }
    // part() copies a full frame's bytes without looking at the array's size, so a short one must
    // be turned away here.
    for (const QByteArray& f : frames) {
        if (f.size() != odmlFrameBytes(layout.size)) {
            ADD_FAILURE() << "a frame of " << f.size() << " bytes";
            return {};
        }
    }
    Writer writer(layout, frames);
    const OdmlMovie movie = writer.lay();
    if (!writer.write(hostPath, movie.length)) {
        ADD_FAILURE() << "cannot write " << hostPath.toStdString();
        return {};
    }
    return movie;
}

// The same seed gives the same frames again, since the C++ standard fixes the sequence of mt19937.
std::vector<QByteArray> randomFrames(QSize size, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        QByteArray f(static_cast<qsizetype>(odmlFrameBytes(size)), Qt::Uninitialized);
        std::generate(f.begin(), f.end(), [&] { return static_cast<char>(random()); });
        frames.push_back(f);
    }
    return frames;
}

std::vector<QByteArray> flatFrames(QSize size, int count) {
    std::vector<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        // Blue, green and red: 40, 200, 180 for frame 0 and 44, 196, 60 for frame 1. The bytes
        // wrap at 256, so frame 64 has the colour of frame 0 again.
        const char bgr[3] = {static_cast<char>(40 + i * 4), static_cast<char>(200 - i * 4),
                             static_cast<char>(i % 2 ? 60 : 180)};
        QByteArray f(static_cast<qsizetype>(odmlFrameBytes(size)), '\0');
        // The row length includes the padding, which keeps its zeros.
        const qsizetype row = f.size() / size.height();
        for (qsizetype at = 0; at < f.size(); at += row) {
            for (qsizetype x = 0; x < size.width(); ++x) {
                std::copy(bgr, bgr + 3, f.begin() + at + 3 * x);
            }
        }
        frames.push_back(f);
    }
    return frames;
}

QImage odmlPicture(const QByteArray& frame, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    const qsizetype row = frame.size() / size.height();
    for (int y = 0; y < size.height(); ++y) {
        // Stored rows run from the bottom: in a picture 16 rows high, y = 0 reads stored row 15.
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(frame.constData()) + (size.height() - 1 - y) * row;
        for (int x = 0; x < size.width(); ++x) {
            picture.setPixel(x, y, qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
        }
    }
    return picture;
}

} // namespace testsupport
