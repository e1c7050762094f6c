/*
 * Opens a movie's first video stream, works out once how its frames are stored, and then draws
 * single frames into the caller's 32-bit picture. open builds the object and has readFormat fill
 * in the header, then either a codec handle or the row kind, stride, image size and colour table.
 * Each draw has readFrame load the stored bytes into frame_; from there the codec writes the
 * pixels, or convertRows unpacks them row by row. A set codec_ tells the two paths apart, so
 * rows_, stride_ and imageBytes_ have a meaning only while it is null.
 */
#include "platform/mci/StoredFrames.h"

#include "platform/dib/FrameRows.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace mci {

namespace {

using win::BITMAPINFOHEADER;

bool isCodecFormat(win::DWORD compression) {
    return compression == win::FourCC("YUY2") || compression == win::FourCC("YUYV") ||
           compression == win::FourCC("MJPG");
}

win::BITMAPINFO infoOf(const BITMAPINFOHEADER& h) {
    win::BITMAPINFO info{};
    info.bmiHeader = h;
    return info;
}

// Whether picture can take a frame of this size as it is: nobody else holds it.
bool fits(const QImage& picture, int width, int height) {
    // Copies of a QImage share their pixels, and writing to a shared one would first copy the old
    // picture just to paint over it.
    return picture.width() == width && picture.height() == height &&
           picture.format() == QImage::Format_RGB32 && picture.isDetached();
}

} // namespace

std::unique_ptr<StoredFrames> StoredFrames::open(const QString& name, win::AVISTREAMINFOA& info) {
    using namespace avifile;
    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, name.toLocal8Bit().constData(), OF_READ, nullptr) != AVIERR_OK) {
        return nullptr;
    }
    PAVISTREAM stream = nullptr;
    const HRESULT found = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0);
    AVIFileRelease(file); // the stream keeps the movie open
    if (found != AVIERR_OK) {
        return nullptr;
    }
    // From here the object owns the stream, so the early return below releases it through the
    // destructor.
    std::unique_ptr<StoredFrames> frames(new StoredFrames(stream));
    win::AVISTREAMINFOA read{};
    if (AVIStreamInfo(stream, &read, sizeof read) != AVIERR_OK || !frames->readFormat()) {
        return nullptr;
    }
    info = read;
    return frames;
}

StoredFrames::~StoredFrames() {
    if (codec_) {
        vcm::ICClose(codec_);
    }
    avifile::AVIStreamRelease(stream_);
}

// Takes the stream's format apart once: which rows, or which codec, and the colour table.
bool StoredFrames::readFormat() {
    // A null buffer asks for the size alone. A format shorter than the header is refused, since
    // the memcpy below takes the whole header.
    avifile::LONG size = 0;
    if (avifile::AVIStreamReadFormat(stream_, 0, nullptr, &size) != avifile::AVIERR_OK ||
        size < static_cast<avifile::LONG>(sizeof header_)) {
        return false;
    }
    std::vector<std::uint8_t> format(static_cast<std::size_t>(size));
    avifile::AVIStreamReadFormat(stream_, 0, format.data(), &size);
    std::memcpy(&header_, format.data(), sizeof header_);
    // biSize is later the offset of the colour table, so it must lie within the bytes read; this
    // also keeps format.size() - biSize from wrapping below.
    if (header_.biSize < sizeof header_ || header_.biSize > format.size() ||
        !win::dibDimensionsValid(header_.biWidth, header_.biHeight)) {
        return false;
    }
    if (isCodecFormat(header_.biCompression)) {
        codec_ = vcm::ICOpen(vcm::ICTYPE_VIDEO, header_.biCompression, vcm::ICMODE_DECOMPRESS);
        return codec_ != nullptr;
    }
    const auto table = win::dibColourTableBytes(header_);
    const auto stride = win::dibStride(header_.biWidth, header_.biBitCount);
    const auto image = win::dibImageBytes(header_);
    if (!table || !stride || !image || *table > format.size() - header_.biSize) {
        return false;
    }
    const std::uint8_t* tableAt = format.data() + header_.biSize;
    const bool bitfields = header_.biCompression == win::BI_BITFIELDS;
    if (!bitfields && header_.biCompression != win::BI_RGB) {
        return false;
    }
    std::optional<Rows> rows;
    switch (header_.biBitCount) {
    case 8:
        rows = bitfields ? std::nullopt : std::optional(Rows::Palette8);
        break;
    case 16:
        // With masks, a 16-bit layout is told by its red, green and blue words: F800, 07E0, 001F
        // is 5-6-5 and 7C00, 03E0, 001F is 5-5-5. Any other three leave rows empty, and the format
        // is refused.
        if (!bitfields) {
            rows = Rows::Rgb555;
        } else if (win::loadLE32(tableAt) == 0xF800 && win::loadLE32(tableAt + 4) == 0x07E0 &&
                   win::loadLE32(tableAt + 8) == 0x001F) {
            rows = Rows::Rgb565;
        } else if (win::loadLE32(tableAt) == 0x7C00 && win::loadLE32(tableAt + 4) == 0x03E0 &&
                   win::loadLE32(tableAt + 8) == 0x001F) {
            rows = Rows::Rgb555;
        }
        break;
    case 24:
        rows = bitfields ? std::nullopt : std::optional(Rows::Rgb24);
        break;
    case 32:
        rows = Rows::Rgb32; // B G R X in memory; 32-bit masks are always 8-8-8 here
        break;
    }
    if (!rows) {
        return false;
    }
    rows_ = *rows;
    stride_ = *stride;
    imageBytes_ = *image;
    // Indexes beyond the table show black.
    colours_.fill(qRgb(0, 0, 0));
    // Ends at 256 colours or at the table's end: a table of 64 bytes fills colours 0 to 15, as 4 *
    // 15 + 4 is 64. Entries are stored blue, green, red, so red is q[2].
    for (std::size_t i = 0; rows_ == Rows::Palette8 && i < 256 && 4 * i + 4 <= *table; ++i) {
        const std::uint8_t* q = tableAt + 4 * i;
        colours_[i] = qRgb(q[2], q[1], q[0]);
    }
    return true;
}

// The stored bytes of the frame at a position, or of the nearest frame before it that has any.
bool StoredFrames::readFrame(int position) {
    avifile::LONG bytes = 0;
    // Steps back over frames without bytes: asked for frame 6 when 5 and 6 are empty, it reads
    // frame 4. If none down to frame 0 has bytes, or the position was negative from the start, it
    // ends below 0 and the read fails.
    for (; position >= 0; --position) {
        if (avifile::AVIStreamRead(stream_, position, 1, nullptr, 0, &bytes, nullptr) !=
            avifile::AVIERR_OK) {
            return false;
        }
        if (bytes > 0) {
            break;
        }
    }
    if (position < 0) {
        return false;
    }
    frame_.resize(static_cast<std::size_t>(bytes));
    return avifile::AVIStreamRead(stream_, position, 1, frame_.data(), bytes, &bytes, nullptr) ==
           avifile::AVIERR_OK;
}

// Room for the picture is made only once the frame has passed every check that needs no
// pixels: the header's size comes from the file, which may claim a picture of a gigabyte.
bool StoredFrames::draw(int position, QImage& picture) {
    const int width = header_.biWidth;
    // A negative biHeight only marks rows stored from the top; the picture needs the plain number
    // of rows.
    const int height = std::abs(header_.biHeight);
    if (!readFrame(position) || frame_.size() > std::numeric_limits<win::DWORD>::max()) {
        return false;
    }
    win::BITMAPINFO in = infoOf(header_);
    // infoOf copies the fixed header alone, so a longer biSize from the file must be cut to match
    // it.
    in.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(frame_.size());
    // The picture's rows from the top.
    win::BITMAPINFO out = infoOf(win::bitmapHeader(width, -height, 32, win::BI_RGB, 0));
    // convertRows trusts the stored rows to be complete; a shorter frame would make it read past
    // the end of frame_.
    if (!codec_ && frame_.size() < imageBytes_) {
        return false;
    }
    if (!fits(picture, width, height)) {
        // A call without an output buffer lets the codec turn a frame down before memory is taken
        // for it. A picture that already fits skips this, as nothing has to be allocated.
        if (codec_ &&
            vcm::ICDecompress(codec_, 0, &in, frame_.data(), &out, nullptr) != vcm::ICERR_OK) {
            return false;
        }
        picture = QImage(width, height, QImage::Format_RGB32);
        if (picture.isNull()) {
            return false;
        }
    }
    if (!codec_) {
        convertRows(picture);
        return true;
    }
    // The picture is unshared by now, reused or new, so bits() makes no copy. Rows of four-byte
    // pixels have no padding, so the codec can write them as one block.
    return vcm::ICDecompress(codec_, 0, &in, frame_.data(), &out, picture.bits()) == vcm::ICERR_OK;
}

// Needs a picture of the header's size and a frame_ of at least imageBytes_ bytes; draw sees to
// both before calling.
void StoredFrames::convertRows(QImage& picture) const {
    const dib::FrameRows& rows = dib::fastFrameRows();
    const int width = picture.width();
    const int height = picture.height();
    const bool bottomUp = header_.biHeight > 0;
    for (int y = 0; y < height; ++y) {
        // A positive biHeight means the bottom row is stored first: with 240 rows, y = 0 reads
        // stored row 239 and y = 239 reads row 0.
        const std::uint8_t* src =
            frame_.data() + stride_ * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        switch (rows_) {
        case Rows::Palette8:
            rows.unpackPalette8(src, width, colours_.data(), dst);
            break;
        case Rows::Rgb555:
            rows.unpackRgb555(src, width, dst);
            break;
        case Rows::Rgb565:
            rows.unpackRgb565(src, width, dst);
            break;
        case Rows::Rgb24:
            rows.unpackRgb24(src, width, dst);
            break;
        case Rows::Rgb32:
            rows.unpackRgb32(src, width, dst);
            break;
        }
    }
}

} // namespace mci
