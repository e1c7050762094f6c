/*
 * Turns pictures into frames of a video format and back. sceneFormatOf first sorts a format into
 * one of the supported kinds, and that kind picks the path: row packers for uncompressed frames,
 * the YUY2 row converters, or a codec for MJPG. Both directions work on 32-bit RGB pictures, so
 * encoding first scales and converts what it is given. The coder keeps its codec handles, the last
 * palette's index and a spare picture from call to call, which saves building them for each frame
 * but means that calls on one coder share state.
 */
#include "platform/avicap/formats/FrameCoder.h"

#include "platform/dib/FrameRows.h"
#include "platform/vcm/Yuy2Codec.h"

#include "platform/win/Dib.h"
#include "platform/win/RecordIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>

namespace avicap {
namespace {

// Five bits of red on top, six of green, five of blue.
constexpr std::array<win::DWORD, 3> Masks565 = {0xF800, 0x07E0, 0x001F};

// Where the rows of an uncompressed frame lie.
struct Layout {
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    std::size_t stride = 0;
    std::size_t bytes = 0;

    // Takes rows counted from the top of the picture. In a bottom-up frame of 480 rows with a
    // stride of 1920, row 0 lies last, at 479 * 1920 = 919680.
    std::size_t rowOffset(int y) const {
        return stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
    }
};

std::optional<Layout> layoutOf(const win::BITMAPINFOHEADER& h) {
    const auto stride = win::dibStride(h.biWidth, h.biBitCount);
    const auto bytes = win::dibImageBytes(h);
    if (!stride || !bytes) {
        return std::nullopt;
    }
    // The sign of the height carries the row order: positive is bottom-up, negative top-down.
    return Layout{h.biWidth, std::abs(h.biHeight), h.biHeight > 0, *stride, *bytes};
}

win::FOURCC upperFourCC(win::FOURCC code) {
    win::FOURCC out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // toupper is defined for unsigned char values only; a plain char could be negative here.
        // Digits pass through unchanged, so yuy2 in small letters becomes YUY2.
        const auto c = static_cast<unsigned char>(code >> shift);
        out |= static_cast<win::FOURCC>(std::toupper(c)) << shift;
    }
    return out;
}

// The picture's rows into an uncompressed frame in its row order, padding zeroed. out keeps
// its memory from frame to frame.
template <typename PackRow>
void packRows(const QImage& rgb, const Layout& l, int bytesPerPixel, std::vector<std::uint8_t>& out,
              PackRow pack) {
    out.resize(l.bytes);
    // Rows are padded to 4 bytes: at 322 pixels of 24 bits a row uses 966 bytes of a 968-byte
    // stride, and the last 2 are zeroed so that no bytes of an earlier frame remain in the reused
    // buffer.
    const std::size_t used = static_cast<std::size_t>(l.width) * bytesPerPixel;
    for (int y = 0; y < l.height; ++y) {
        std::uint8_t* dst = out.data() + l.rowOffset(y);
        // Reads each row as l.width 32-bit pixels, so the picture must already have the frame's
        // size and the RGB32 format, as fittedPicture gives it.
        pack(reinterpret_cast<const QRgb*>(rgb.constScanLine(y)), l.width, dst);
        std::memset(dst + used, 0, l.stride - used);
    }
}

void packUncompressed(const QImage& rgb, const Layout& l, SceneFormat kind,
                      const dib::PaletteIndex* index, std::vector<std::uint8_t>& out) {
    const dib::FrameRows& rows = dib::fastFrameRows();
    switch (kind) {
    // The one kind that uses index; the caller may pass null for the others.
    case SceneFormat::Palette8:
        packRows(rgb, l, 1, out, [&](const QRgb* s, int w, std::uint8_t* d) {
            rows.packPalette8(s, w, *index, d);
        });
        break;
    case SceneFormat::Rgb565:
        packRows(rgb, l, 2, out, rows.packRgb565);
        break;
    case SceneFormat::Rgb24:
        packRows(rgb, l, 3, out, rows.packRgb24);
        break;
    default:
        packRows(rgb, l, 4, out, rows.packRgb32);
        break;
    }
}

// The picture that decoded frames go into: the one given, when it has the size and format
// and nobody else holds it, else a new one.
bool preparePicture(QImage& picture, int width, int height) {
    // A picture that somebody else still holds is replaced, not written to, so a frame handed out
    // earlier keeps its contents. One that is ours alone is reused without a new allocation.
    if (picture.width() != width || picture.height() != height ||
        picture.format() != QImage::Format_RGB32 || !picture.isDetached()) {
        picture = QImage(width, height, QImage::Format_RGB32);
    }
    // Null when the memory for a new picture could not be had.
    return !picture.isNull();
}

template <typename UnpackRow>
void unpackRows(const std::uint8_t* data, const Layout& l, QImage& picture, UnpackRow unpack) {
    for (int y = 0; y < l.height; ++y) {
        unpack(data + l.rowOffset(y), l.width, reinterpret_cast<QRgb*>(picture.scanLine(y)));
    }
}

std::array<QRgb, 256> colourTable(const std::vector<win::RGBQUAD>& colours) {
    std::array<QRgb, 256> table;
    // A pixel byte can be anything from 0 to 255 even when the palette is shorter; the entries
    // past its end stay black, so each lookup remains inside the table.
    table.fill(qRgb(0, 0, 0));
    for (std::size_t i = 0; i < std::min<std::size_t>(colours.size(), 256); ++i) {
        table[i] = qRgb(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
    }
    return table;
}

bool decodeUncompressed(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                        SceneFormat kind, QImage& picture) {
    const auto layout = layoutOf(format.header);
    // The whole frame must be there before a row is read. Extra bytes after it are accepted and
    // ignored.
    if (!layout || data == nullptr || size < layout->bytes ||
        !preparePicture(picture, layout->width, layout->height)) {
        return false;
    }
    const dib::FrameRows& rows = dib::fastFrameRows();
    switch (kind) {
    case SceneFormat::Palette8: {
        const auto table = colourTable(format.colours);
        unpackRows(data, *layout, picture, [&](const std::uint8_t* s, int w, QRgb* d) {
            rows.unpackPalette8(s, w, table.data(), d);
        });
        return true;
    }
    case SceneFormat::Rgb565:
        unpackRows(data, *layout, picture, rows.unpackRgb565);
        return true;
    case SceneFormat::Rgb24:
        unpackRows(data, *layout, picture, rows.unpackRgb24);
        return true;
    case SceneFormat::Rgb32:
        unpackRows(data, *layout, picture, rows.unpackRgb32);
        return true;
    default:
        return false;
    }
}

// YUY2 rows are top-down and unpadded in the frame; the picture's 32-bit rows are the B G R X
// pixels the row converters take and give.
void packYuy2(const QImage& rgb, std::vector<std::uint8_t>& out) {
    // Two bytes a pixel: a 640x480 picture gives rows of 1280 bytes and a frame of 614400.
    const std::size_t rowBytes = static_cast<std::size_t>(rgb.width()) * 2;
    out.resize(rowBytes * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        vcm::encodeYuy2Row(rgb.constScanLine(y), rgb.width(), 4,
                           out.data() + rowBytes * static_cast<std::size_t>(y));
    }
}

bool decodeYuy2(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                QImage& picture) {
    const int width = format.header.biWidth;
    const int height = std::abs(format.header.biHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    // YUY2 stores pixels in pairs that share their colour samples, so an odd width has no valid
    // row.
    if (width % 2 != 0 || size < rowBytes * static_cast<std::size_t>(height) ||
        !preparePicture(picture, width, height)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        vcm::decodeYuy2Row(data + rowBytes * static_cast<std::size_t>(y), width,
                           picture.scanLine(y), 4);
    }
    return true;
}

// A frame that a codec handed back as a packed bitmap: its format and its pixels, copied out
// of the handle, which is freed.
struct CodecFrame {
    VideoFormat format;
    std::vector<std::uint8_t> bits;
};

std::optional<CodecFrame> readCodecFrame(std::span<const std::uint8_t> bytes) {
    CodecFrame coded;
    if (!VideoFormat::fromPacked(bytes.data(), bytes.size(), coded.format)) {
        return std::nullopt;
    }
    win::ByteReader r(bytes);
    // The header is read a second time because fromPacked resets biSize to the plain header's
    // size, while the offset of the pixels depends on the size stated in the bytes.
    const win::BITMAPINFOHEADER h = win::readBitmapInfoHeader(r);
    const auto table = win::dibColourTableBytes(h);
    const std::size_t pixels = coded.format.frameBytes();
    // Compared by subtraction, after biSize is known to fit, so that large values in the header
    // cannot overflow a sum.
    if (!table || h.biSize > bytes.size() || *table > bytes.size() - h.biSize) {
        return std::nullopt;
    }
    const std::size_t offset = h.biSize + *table;
    // For a compressed format pixels is the header's biSizeImage. A frame that states no size, or
    // more than the bytes that are left, is refused.
    if (pixels == 0 || pixels > bytes.size() - offset) {
        return std::nullopt;
    }
    coded.bits.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + pixels));
    return coded;
}

std::optional<CodecFrame> takeCodecFrame(win::HGLOBAL handle) {
    if (handle == nullptr) {
        return std::nullopt;
    }
    std::optional<CodecFrame> coded;
    if (const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(handle))) {
        coded = readCodecFrame({base, win::GlobalSize(handle)});
        win::GlobalUnlock(handle);
    }
    // This function owns the handle once it is called: it is freed also when the lock fails or the
    // contents are refused.
    win::GlobalFree(handle);
    return coded;
}

win::BITMAPINFO infoOf(const win::BITMAPINFOHEADER& h) {
    win::BITMAPINFO info{};
    info.bmiHeader = h;
    return info;
}

QImage fittedPicture(const QImage& picture, int width, int height) {
    // The aspect ratio is given up so that the picture fills the frame with no border. A picture
    // that already has the size skips the scaling.
    const QImage sized = picture.size() == QSize(width, height)
                             ? picture
                             : picture.scaled(width, height, Qt::IgnoreAspectRatio);
    return sized.convertToFormat(QImage::Format_RGB32);
}

} // namespace

VideoFormat makeVideoFormat(SceneFormat kind, int width, int height,
                            const std::vector<win::RGBQUAD>& palette) {
    // Even widths are asked of all kinds, not just YUY2, so one size can be kept when the kind
    // changes.
    if (width < MinSceneWidth || width > MaxSceneWidth || width % 2 != 0 ||
        height < MinSceneHeight || height > MaxSceneHeight) {
        throw std::invalid_argument("scene frame size out of range");
    }
    // At most 1920x1080: every size fits its field.
    const auto pixels = static_cast<win::DWORD>(width * height);
    // The stride includes the row padding: 322 pixels at 24 bits take 968 bytes a row. The size
    // check above is what allows the optional to be read without a test.
    const auto rgbBytes = [&](win::WORD bits) {
        return static_cast<win::DWORD>(*win::dibStride(width, bits) * height);
    };
    VideoFormat f;
    switch (kind) {
    case SceneFormat::Palette8:
        if (palette.empty() || palette.size() > 256) {
            throw std::invalid_argument("an 8-bit format needs 1 to 256 colours");
        }
        f.header = win::bitmapHeader(width, height, 8, win::BI_RGB, rgbBytes(8));
        f.header.biClrUsed = static_cast<win::DWORD>(palette.size());
        f.colours = palette;
        break;
    case SceneFormat::Rgb565:
        f.header = win::bitmapHeader(width, height, 16, win::BI_BITFIELDS, rgbBytes(16));
        f.masks = Masks565;
        break;
    case SceneFormat::Rgb24:
        f.header = win::bitmapHeader(width, height, 24, win::BI_RGB, rgbBytes(24));
        break;
    case SceneFormat::Rgb32:
        f.header = win::bitmapHeader(width, height, 32, win::BI_RGB, rgbBytes(32));
        break;
    case SceneFormat::Yuy2:
        // No stride here, as YUY2 rows are unpadded and take exactly 2 bytes a pixel.
        f.header = win::bitmapHeader(width, height, 16, FccYuy2, pixels * 2);
        break;
    case SceneFormat::Mjpg:
        // Room for the largest frame: a JPEG of this picture stays far below 3 bytes a pixel.
        f.header = win::bitmapHeader(width, height, 24, FccMjpg, pixels * 3);
        break;
    }
    return f;
}

// The gate for both encode and decode: a format without a kind here is refused by both. It is
// stricter than a look at the bit count, since the row converters handle one exact layout each.
std::optional<SceneFormat> sceneFormatOf(const VideoFormat& format) {
    const win::BITMAPINFOHEADER& h = format.header;
    if (!win::dibDimensionsValid(h.biWidth, h.biHeight)) {
        return std::nullopt;
    }
    if (h.biCompression == win::BI_RGB) {
        if (h.biBitCount == 8 && !format.colours.empty() && format.colours.size() <= 256) {
            return SceneFormat::Palette8;
        }
        if (h.biBitCount == 24) {
            return SceneFormat::Rgb24;
        }
        if (h.biBitCount == 32) {
            return SceneFormat::Rgb32;
        }
        // This includes 16 bits without masks, which by the DIB rules means five bits a colour,
        // not the 5-6-5 layout supported here.
        return std::nullopt;
    }
    if (h.biCompression == win::BI_BITFIELDS) {
        if (h.biBitCount == 16 && format.masks == Masks565) {
            return SceneFormat::Rgb565;
        }
        return std::nullopt;
    }
    // Codes are compared without regard to case. The bit count is not looked at, because the code
    // alone settles the layout.
    const win::FOURCC code = upperFourCC(h.biCompression);
    if (code == FccYuy2 || code == win::FourCC("YUYV")) {
        return SceneFormat::Yuy2;
    }
    if (code == FccMjpg) {
        return SceneFormat::Mjpg;
    }
    return std::nullopt;
}

FrameCoder::FrameCoder() = default;

FrameCoder::~FrameCoder() {
    // Either handle may still be null, as each is opened only when first needed.
    for (vcm::HIC codec : {mjpg_.compressor, mjpg_.decompressor}) {
        if (codec != nullptr) {
            vcm::ICClose(codec);
        }
    }
}

// Opened at the first MJPG frame: a coder that never meets one costs no codec.
vcm::HIC FrameCoder::mjpgCompressor() {
    // A failed open leaves the handle null, so the next MJPG frame tries again.
    if (mjpg_.compressor == nullptr) {
        mjpg_.compressor = vcm::ICOpen(vcm::ICTYPE_VIDEO, FccMjpg, vcm::ICMODE_FASTCOMPRESS);
    }
    return mjpg_.compressor;
}

vcm::HIC FrameCoder::mjpgDecompressor() const {
    // Changes the coder from within a const method, so const decodes on one coder still share a
    // handle and must not be taken as independent of each other.
    if (mjpg_.decompressor == nullptr) {
        mjpg_.decompressor = vcm::ICOpen(vcm::ICTYPE_VIDEO, FccMjpg, vcm::ICMODE_FASTDECOMPRESS);
    }
    return mjpg_.decompressor;
}

const dib::PaletteIndex& FrameCoder::paletteIndexFor(const std::vector<win::RGBQUAD>& palette) {
    // Compared by colours, not by address, so an equal palette in another format reuses the index.
    // The reference returned holds until a call with different colours replaces it.
    if (!paletteIndex_ || !samePalette(paletteIndex_->palette(), palette)) {
        paletteIndex_ = std::make_unique<dib::PaletteIndex>(palette);
    }
    return *paletteIndex_;
}

std::vector<std::uint8_t> FrameCoder::encode(const QImage& picture, const VideoFormat& format,
                                             int mjpgQuality) {
    std::vector<std::uint8_t> frame;
    // The result is dropped, so a failure shows as an empty vector.
    encode(picture, format, mjpgQuality, frame);
    return frame;
}

bool FrameCoder::encode(const QImage& picture, const VideoFormat& format, int mjpgQuality,
                        std::vector<std::uint8_t>& frame) {
    if (!encodeInto(picture, format, mjpgQuality, frame)) {
        // A reused buffer may hold the previous frame; emptying it keeps that from passing for the
        // new one.
        frame.clear();
        return false;
    }
    return true;
}

bool FrameCoder::encodeInto(const QImage& picture, const VideoFormat& format, int mjpgQuality,
                            std::vector<std::uint8_t>& frame) {
    const auto kind = sceneFormatOf(format);
    if (!kind || picture.isNull()) {
        return false;
    }
    const int width = format.header.biWidth;
    const int height = std::abs(format.header.biHeight);
    const QImage rgb = fittedPicture(picture, width, height);
    // For an uncompressed format the kind is one of the four RGB ones, as YUY2 and MJPG both carry
    // a code of their own.
    if (!format.isCompressed()) {
        const auto layout = layoutOf(format.header);
        if (!layout) {
            return false;
        }
        const dib::PaletteIndex* index =
            *kind == SceneFormat::Palette8 ? &paletteIndexFor(format.colours) : nullptr;
        packUncompressed(rgb, *layout, *kind, index, frame);
        return true;
    }
    if (*kind == SceneFormat::Yuy2) {
        packYuy2(rgb, frame);
        return true;
    }
    const vcm::HIC compressor = mjpgCompressor();
    if (compressor == nullptr) {
        return false;
    }
    // The codec reads the picture's own rows: top-down, 32 bits a pixel.
    win::BITMAPINFO in = infoOf(win::bitmapHeader(width, -height, 32, win::BI_RGB,
                                                  static_cast<win::DWORD>(rgb.sizeInBytes())));
    const win::BITMAPINFO out = infoOf(format.header);
    // The codec interface counts quality from 0 to 10000: 75 becomes 7500, 0 is raised to 100, and
    // 150 is held at 10000.
    const win::LONG quality = std::clamp(mjpgQuality, 1, 100) * 100;
    auto coded = takeCodecFrame(
        vcm::ICImageCompress(compressor, 0, &in, rgb.constBits(), &out, quality, nullptr));
    // Whoever holds frames of this format sizes its buffers by the format's largest frame.
    if (!coded || coded->format.header.biCompression != format.header.biCompression ||
        coded->bits.size() > format.header.biSizeImage) {
        return false;
    }
    // Takes over the codec frame's memory, so unlike the other kinds MJPG does not reuse the
    // caller's buffer.
    frame = std::move(coded->bits);
    return true;
}

QImage FrameCoder::decode(const std::uint8_t* data, std::size_t size,
                          const VideoFormat& format) const {
    QImage picture;
    // A failed decode may have allocated or partly filled the picture, so a null one is returned
    // in its place.
    return decodeInto(data, size, format, picture) ? picture : QImage();
}

bool FrameCoder::decode(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                        QImage& picture) {
    // The other kinds are checked whole before a row of the picture is written.
    if (sceneFormatOf(format) != SceneFormat::Mjpg) {
        return decodeInto(data, size, format, picture);
    }
    // The codec writes straight into its target and can fail partway through, so MJPG goes to the
    // spare picture and the caller's last good one survives a broken frame.
    if (!decodeInto(data, size, format, spare_)) {
        return false;
    }
    // The caller's old picture becomes the spare, and the next frame reuses its memory if nobody
    // else holds it. Two pictures thus take turns.
    std::swap(picture, spare_);
    return true;
}

bool FrameCoder::decodeInto(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                            QImage& picture) const {
    const auto kind = sceneFormatOf(format);
    if (!kind || data == nullptr) {
        return false;
    }
    if (!format.isCompressed()) {
        return decodeUncompressed(data, size, format, *kind, picture);
    }
    if (*kind == SceneFormat::Yuy2) {
        return decodeYuy2(data, size, format, picture);
    }
    const int width = format.header.biWidth;
    const int height = std::abs(format.header.biHeight);
    const vcm::HIC decompressor = mjpgDecompressor();
    // The size has to fit the 32-bit biSizeImage set below; an empty frame is refused before the
    // codec sees it.
    if (decompressor == nullptr || size == 0 || size > 0xFFFFFFFFu ||
        !preparePicture(picture, width, height)) {
        return false;
    }
    win::BITMAPINFO in = infoOf(format.header);
    // The format states the largest possible frame here; the codec needs the length of this one.
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(size);
    // Straight into the picture's rows: top-down, 32 bits a pixel, the fourth byte 255.
    const win::BITMAPINFO out = infoOf(win::bitmapHeader(
        width, -height, 32, win::BI_RGB, static_cast<win::DWORD>(picture.sizeInBytes())));
    // On failure some rows may already be written, so callers must not show the picture when this
    // returns false.
    return vcm::ICDecompress(decompressor, 0, &in, data, &out, picture.bits()) == vcm::ICERR_OK;
}

} // namespace avicap
