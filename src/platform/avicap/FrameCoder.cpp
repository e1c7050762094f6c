/*
 * Turns pictures into the bytes of a video frame and back. The palette and RGB formats are packed
 * and unpacked here row by row, while YUY2 and MJPG go through codec handles that the constructor
 * opens and the destructor closes. Both directions first classify the format with sceneFormatOf,
 * and a compressed frame passes through an uncompressed RGB bitmap on its way. Failures come back
 * as an empty vector or a null image, whereas makeVideoFormat throws on a bad size or palette.
 * Between calls the coder keeps the codec handles and the index of the last palette used.
 */
#include "platform/avicap/FrameCoder.h"

#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <span>
#include <stdexcept>

namespace avicap {
namespace {

// Five red, six green and five blue bits. sceneFormatOf accepts no other masks, so the fixed
// shifts in packRgb565 and unpackRgb565 must agree with these.
constexpr std::array<win::DWORD, 3> Masks565 = {0xF800, 0x07E0, 0x001F};

// Where the rows of an uncompressed frame lie.
struct Layout {
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    std::size_t stride = 0;
    std::size_t bytes = 0;

    // Takes a picture row counted from the top. In a bottom-up frame of 240 rows with a stride of
    // 960, row 0 starts at 239 * 960 = 229440 and row 239 at 0.
    std::size_t rowOffset(int y) const {
        return stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
    }
};

// The sign of biHeight carries the row order, positive for bottom-up, so it is split here into an
// absolute height and a flag. Nothing is returned when the stride or image size cannot be
// computed.
std::optional<Layout> layoutOf(const win::BITMAPINFOHEADER& h) {
    const auto stride = win::dibStride(h.biWidth, h.biBitCount);
    const auto bytes = win::dibImageBytes(h);
    if (!stride || !bytes) {
        return std::nullopt;
    }
    return Layout{h.biWidth, std::abs(h.biHeight), h.biHeight > 0, *stride, *bytes};
}

win::FOURCC upperFourCC(win::FOURCC code) {
    win::FOURCC out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The cast to unsigned char matters: toupper is undefined for negative values other than
        // EOF, which a plain char could give.
        const auto c = static_cast<unsigned char>(code >> shift);
        out |= static_cast<win::FOURCC>(std::toupper(c)) << shift;
    }
    return out;
}

// Passing a positive height makes the frame bottom-up; fields not set here stay zero.
win::BITMAPINFOHEADER bitmapHeader(int width, int height, int bitCount, win::DWORD compression,
                                   std::size_t imageBytes) {
    win::BITMAPINFOHEADER h{};
    h.biSize = sizeof(win::BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<win::WORD>(bitCount);
    h.biCompression = compression;
    h.biSizeImage = static_cast<win::DWORD>(imageBytes);
    return h;
}

// Every picture row packed by one function per pixel into the frame's row order and padding.
template <int BytesPerPixel, typename Pack>
std::vector<std::uint8_t> packRows(const QImage& rgb, const Layout& l, Pack pack) {
    // Zero filling also clears the row padding: a 24-bit row of 322 pixels takes 966 bytes in a
    // stride of 968. The picture must already be 32-bit RGB and at least the layout's size, as
    // fittedPicture leaves it, because its rows are read as QRgb unchecked.
    std::vector<std::uint8_t> out(l.bytes, 0);
    for (int y = 0; y < l.height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* dst = out.data() + l.rowOffset(y);
        for (int x = 0; x < l.width; ++x, dst += BytesPerPixel) {
            pack(src[x], dst);
        }
    }
    return out;
}

// The data must hold the layout's full byte count, which decodeUncompressed checks beforehand. If
// the image cannot be allocated, the null image is returned before any row is touched.
template <int BytesPerPixel, typename Unpack>
QImage unpackRows(const std::uint8_t* data, const Layout& l, Unpack unpack) {
    QImage image(l.width, l.height, QImage::Format_RGB32);
    if (image.isNull()) {
        return image;
    }
    for (int y = 0; y < l.height; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint8_t* src = data + l.rowOffset(y);
        for (int x = 0; x < l.width; ++x, src += BytesPerPixel) {
            dst[x] = unpack(src);
        }
    }
    return image;
}

// Bitmap pixels are stored blue first; the fourth byte is unused and written as zero.
std::vector<std::uint8_t> packRgb32(const QImage& rgb, const Layout& l) {
    return packRows<4>(rgb, l, [](QRgb c, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(qBlue(c));
        p[1] = static_cast<std::uint8_t>(qGreen(c));
        p[2] = static_cast<std::uint8_t>(qRed(c));
        p[3] = 0;
    });
}

std::vector<std::uint8_t> packRgb24(const QImage& rgb, const Layout& l) {
    return packRows<3>(rgb, l, [](QRgb c, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(qBlue(c));
        p[1] = static_cast<std::uint8_t>(qGreen(c));
        p[2] = static_cast<std::uint8_t>(qRed(c));
    });
}

std::vector<std::uint8_t> packRgb565(const QImage& rgb, const Layout& l) {
    return packRows<2>(rgb, l, [](QRgb c, std::uint8_t* p) {
        // The low bits are dropped: red 255, green 128, blue 8 become 31, 32 and 1, giving 0xFC01.
        const auto v = static_cast<std::uint16_t>(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) |
                                                  (qBlue(c) >> 3));
        win::storeLE16(p, v);
    });
}

std::vector<std::uint8_t> packPalette8(const QImage& rgb, const Layout& l,
                                       const PaletteIndex& index) {
    return packRows<1>(rgb, l, [&index](QRgb c, std::uint8_t* p) { *p = index(c); });
}

QImage unpackRgb32(const std::uint8_t* data, const Layout& l) {
    return unpackRows<4>(data, l, [](const std::uint8_t* p) { return qRgb(p[2], p[1], p[0]); });
}

QImage unpackRgb24(const std::uint8_t* data, const Layout& l) {
    return unpackRows<3>(data, l, [](const std::uint8_t* p) { return qRgb(p[2], p[1], p[0]); });
}

QImage unpackRgb565(const std::uint8_t* data, const Layout& l) {
    return unpackRows<2>(data, l, [](const std::uint8_t* p) {
        const std::uint16_t v = win::loadLE16(p);
        const int r = (v >> 11) & 31;
        const int g = (v >> 5) & 63;
        const int b = v & 31;
        // The top bits are repeated in the freed low bits so that full intensity survives: 31
        // becomes 248 | 7 = 255, not 248. Green 32 becomes 128 | 2 = 130.
        return qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    });
}

QImage unpackPalette8(const std::uint8_t* data, const Layout& l,
                      const std::vector<win::RGBQUAD>& colours) {
    std::array<QRgb, 256> table;
    // The table covers every value a pixel byte can have, so a pixel beyond a short palette reads
    // as black rather than past the end.
    table.fill(qRgb(0, 0, 0));
    for (std::size_t i = 0; i < std::min<std::size_t>(colours.size(), 256); ++i) {
        table[i] = qRgb(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
    }
    return unpackRows<1>(data, l, [&table](const std::uint8_t* p) { return table[*p]; });
}

QImage decodeUncompressed(const std::uint8_t* data, std::size_t size, const VideoFormat& format,
                          SceneFormat kind) {
    const auto layout = layoutOf(format.header);
    // Surplus bytes are tolerated; only a frame shorter than its layout is refused.
    if (!layout || data == nullptr || size < layout->bytes) {
        return {};
    }
    switch (kind) {
    case SceneFormat::Palette8:
        return unpackPalette8(data, *layout, format.colours);
    case SceneFormat::Rgb565:
        return unpackRgb565(data, *layout);
    case SceneFormat::Rgb24:
        return unpackRgb24(data, *layout);
    case SceneFormat::Rgb32:
        return unpackRgb32(data, *layout);
    default:
        return {};
    }
}

// A packed bitmap that a codec handed back: its format and its pixels, copied out of the
// handle, which is freed.
struct PackedDib {
    VideoFormat format;
    std::vector<std::uint8_t> bits;
};

std::optional<PackedDib> readPackedDib(std::span<const std::uint8_t> bytes) {
    PackedDib dib;
    if (!VideoFormat::fromPacked(bytes.data(), bytes.size(), dib.format)) {
        return std::nullopt;
    }
    // The header is read a second time because the pixel offset depends on the raw header size and
    // table size.
    win::ByteReader r(bytes);
    const win::BITMAPINFOHEADER h = win::readBitmapInfoHeader(r);
    const auto table = win::dibColourTableBytes(h);
    const std::size_t pixels = dib.format.frameBytes();
    // The order counts: the header size is checked first, so the unsigned subtraction cannot wrap.
    if (!table || h.biSize > bytes.size() || *table > bytes.size() - h.biSize) {
        return std::nullopt;
    }
    // A 40-byte header with a table of 1024 bytes puts the pixels at 1064.
    const std::size_t offset = h.biSize + *table;
    if (pixels == 0 || pixels > bytes.size() - offset) {
        return std::nullopt;
    }
    dib.bits.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + pixels));
    return dib;
}

// Takes ownership of the handle, which is freed also when the lock fails or the bytes are refused,
// so callers pass a codec's result straight in and must not free it themselves.
std::optional<PackedDib> takePackedDib(win::HGLOBAL handle) {
    if (handle == nullptr) {
        return std::nullopt;
    }
    std::optional<PackedDib> dib;
    if (const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(handle))) {
        // GlobalSize may report more than was allocated, so it serves only as an upper bound; the
        // pixel count comes from the format.
        dib = readPackedDib({base, win::GlobalSize(handle)});
        win::GlobalUnlock(handle);
    }
    win::GlobalFree(handle);
    return dib;
}

win::BITMAPINFO infoOf(const win::BITMAPINFOHEADER& h) {
    win::BITMAPINFO info{};
    info.bmiHeader = h;
    return info;
}

// Stretches to the exact frame size without keeping proportions. The conversion to RGB32 is what
// lets packRows read rows as QRgb.
QImage fittedPicture(const QImage& picture, int width, int height) {
    const QImage sized = picture.size() == QSize(width, height)
                             ? picture
                             : picture.scaled(width, height, Qt::IgnoreAspectRatio);
    return sized.convertToFormat(QImage::Format_RGB32);
}

} // namespace

VideoFormat makeVideoFormat(SceneFormat kind, int width, int height,
                            const std::vector<win::RGBQUAD>& palette) {
    // An odd width is refused for every kind, not only for YUY2, which stores pixels in pairs.
    if (width < MinSceneWidth || width > MaxSceneWidth || width % 2 != 0 ||
        height < MinSceneHeight || height > MaxSceneHeight) {
        throw std::invalid_argument("scene frame size out of range");
    }
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Row padding is included: 322 by 240 at 24 bits gives 968 * 240 = 232320 bytes. The stride is
    // taken without a check, so this relies on the size limits above.
    const auto rgbBytes = [&](win::WORD bits) { return *win::dibStride(width, bits) * height; };
    VideoFormat f;
    switch (kind) {
    case SceneFormat::Palette8:
        if (palette.empty() || palette.size() > 256) {
            throw std::invalid_argument("an 8-bit format needs 1 to 256 colours");
        }
        f.header = bitmapHeader(width, height, 8, win::BI_RGB, rgbBytes(8));
        // The count must be set for a short palette, since zero means a full 256 entries in an
        // 8-bit bitmap.
        f.header.biClrUsed = static_cast<win::DWORD>(palette.size());
        f.colours = palette;
        break;
    case SceneFormat::Rgb565:
        f.header = bitmapHeader(width, height, 16, win::BI_BITFIELDS, rgbBytes(16));
        f.masks = Masks565;
        break;
    case SceneFormat::Rgb24:
        f.header = bitmapHeader(width, height, 24, win::BI_RGB, rgbBytes(24));
        break;
    case SceneFormat::Rgb32:
        f.header = bitmapHeader(width, height, 32, win::BI_RGB, rgbBytes(32));
        break;
    case SceneFormat::Yuy2:
        // Two bytes a pixel without row padding, so 320 by 240 gives 153600.
        f.header = bitmapHeader(width, height, 16, FccYuy2, pixels * 2);
        break;
    case SceneFormat::Mjpg:
        // Room for the largest frame: a JPEG of this picture stays far below 3 bytes a pixel.
        f.header = bitmapHeader(width, height, 24, FccMjpg, pixels * 3);
        break;
    }
    return f;
}

// Decides from the header, masks and palette alone, and nothing means the coder cannot handle the
// format. Either sign of height may pass, since layoutOf sorts out the row order.
std::optional<SceneFormat> sceneFormatOf(const VideoFormat& format) {
    const win::BITMAPINFOHEADER& h = format.header;
    if (!win::dibDimensionsValid(h.biWidth, h.biHeight)) {
        return std::nullopt;
    }
    if (h.biCompression == win::BI_RGB) {
        // Without colours the indices could not be turned into a picture, so such a format is
        // refused.
        if (h.biBitCount == 8 && !format.colours.empty() && format.colours.size() <= 256) {
            return SceneFormat::Palette8;
        }
        if (h.biBitCount == 24) {
            return SceneFormat::Rgb24;
        }
        if (h.biBitCount == 32) {
            return SceneFormat::Rgb32;
        }
        // Uncompressed 16-bit frames end here too: with BI_RGB they mean 5-5-5 pixels, which have
        // no packer.
        return std::nullopt;
    }
    if (h.biCompression == win::BI_BITFIELDS) {
        if (h.biBitCount == 16 && format.masks == Masks565) {
            return SceneFormat::Rgb565;
        }
        return std::nullopt;
    }
    // Codes are compared in upper case, so mjpg matches MJPG. YUYV names the same byte order as
    // YUY2.
    const win::FOURCC code = upperFourCC(h.biCompression);
    if (code == FccYuy2 || code == win::FourCC("YUYV")) {
        return SceneFormat::Yuy2;
    }
    if (code == FccMjpg) {
        return SceneFormat::Mjpg;
    }
    return std::nullopt;
}

// An open that fails leaves a null handle rather than an error. encode and decode test the handle
// they need, so the other formats go on working.
FrameCoder::FrameCoder() {
    const auto open = [](win::FOURCC code, win::UINT mode) {
        return vcm::ICOpen(vcm::ICTYPE_VIDEO, code, mode);
    };
    yuy2_ = {open(FccYuy2, vcm::ICMODE_FASTCOMPRESS), open(FccYuy2, vcm::ICMODE_FASTDECOMPRESS)};
    mjpg_ = {open(FccMjpg, vcm::ICMODE_FASTCOMPRESS), open(FccMjpg, vcm::ICMODE_FASTDECOMPRESS)};
}

FrameCoder::~FrameCoder() {
    for (vcm::HIC codec :
         {yuy2_.compressor, yuy2_.decompressor, mjpg_.compressor, mjpg_.decompressor}) {
        if (codec != nullptr) {
            vcm::ICClose(codec);
        }
    }
}

const FrameCoder::Codec* FrameCoder::codecFor(const VideoFormat& format) const {
    const auto kind = sceneFormatOf(format);
    if (kind == SceneFormat::Yuy2) {
        return &yuy2_;
    }
    if (kind == SceneFormat::Mjpg) {
        return &mjpg_;
    }
    return nullptr;
}

// Rebuilds the index only when the colours differ from the last call. The reference is good until
// a call with another palette replaces the index.
const PaletteIndex& FrameCoder::paletteIndexFor(const std::vector<win::RGBQUAD>& palette) {
    if (!paletteIndex_ || !samePalette(paletteIndex_->palette(), palette)) {
        paletteIndex_ = std::make_unique<PaletteIndex>(palette);
    }
    return *paletteIndex_;
}

// The picture may have any size and is stretched to the format's. The quality counts only for
// MJPG.
std::vector<std::uint8_t> FrameCoder::encode(const QImage& picture, const VideoFormat& format,
                                             int mjpgQuality) {
    const auto kind = sceneFormatOf(format);
    if (!kind || picture.isNull()) {
        return {};
    }
    const int width = format.header.biWidth;
    const int height = std::abs(format.header.biHeight);
    const QImage rgb = fittedPicture(picture, width, height);
    if (!format.isCompressed()) {
        const auto layout = layoutOf(format.header);
        if (!layout) {
            return {};
        }
        switch (*kind) {
        case SceneFormat::Palette8:
            return packPalette8(rgb, *layout, paletteIndexFor(format.colours));
        case SceneFormat::Rgb565:
            return packRgb565(rgb, *layout);
        case SceneFormat::Rgb24:
            return packRgb24(rgb, *layout);
        default:
            return packRgb32(rgb, *layout);
        }
    }
    const Codec* codec = codecFor(format);
    if (codec == nullptr || codec->compressor == nullptr) {
        return {};
    }
    // The codec takes a bottom-up 32-bit frame.
    const win::BITMAPINFOHEADER inHeader = bitmapHeader(width, height, 32, win::BI_RGB, 0);
    // The layout is used unchecked because sceneFormatOf has already validated these dimensions.
    const auto inLayout = layoutOf(inHeader);
    std::vector<std::uint8_t> bits = packRgb32(rgb, *inLayout);
    win::BITMAPINFO in = infoOf(inHeader);
    // The header was built with an image size of zero; the packed length goes in here, 307200 for
    // 320 by 240.
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(bits.size());
    const win::BITMAPINFO out = infoOf(format.header);
    // The codec manager's scale runs to 10000, so 75 becomes 7500, while 0 is raised to 1 and
    // gives 100.
    const win::LONG quality =
        *kind == SceneFormat::Mjpg ? std::clamp(mjpgQuality, 1, 100) * 100 : vcm::ICQUALITY_DEFAULT;
    auto dib = takePackedDib(
        vcm::ICImageCompress(codec->compressor, 0, &in, bits.data(), &out, quality, nullptr));
    // Whoever holds frames of this format sizes its buffers by the format's largest frame.
    if (!dib || dib->format.header.biCompression != format.header.biCompression ||
        dib->bits.size() > format.header.biSizeImage) {
        return {};
    }
    return std::move(dib->bits);
}

QImage FrameCoder::decode(const std::uint8_t* data, std::size_t size,
                          const VideoFormat& format) const {
    const auto kind = sceneFormatOf(format);
    if (!kind || data == nullptr) {
        return {};
    }
    if (!format.isCompressed()) {
        return decodeUncompressed(data, size, format, *kind);
    }
    const Codec* codec = codecFor(format);
    // A YUY2 frame has a fixed size, 153600 bytes for 320 by 240, whereas a JPEG varies and need
    // only be non-empty.
    const std::size_t minimum =
        *kind == SceneFormat::Yuy2
            ? static_cast<std::size_t>(format.header.biWidth) * std::abs(format.header.biHeight) * 2
            : 1;
    // The upper limit keeps the length within the 32-bit biSizeImage it is cast to below.
    if (codec == nullptr || codec->decompressor == nullptr || size < minimum ||
        size > 0xFFFFFFFFu) {
        return {};
    }
    win::BITMAPINFO in = infoOf(format.header);
    // The codec gets this frame's real length, as the format's own value may be just the largest
    // size allowed.
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(size);
    // With no output format given, the codec picks one, which is why the result's size and kind
    // are checked below.
    const auto dib =
        takePackedDib(vcm::ICImageDecompress(codec->decompressor, 0, &in, data, nullptr));
    // Heights are compared without sign, since the result may use the other row order.
    if (!dib || dib->format.header.biWidth != format.header.biWidth ||
        std::abs(dib->format.header.biHeight) != std::abs(format.header.biHeight)) {
        return {};
    }
    const auto decodedKind = sceneFormatOf(dib->format);
    if (decodedKind != SceneFormat::Rgb24 && decodedKind != SceneFormat::Rgb32) {
        return {};
    }
    // The bitmap is unpacked by its own format, not the caller's, so its row order and depth are
    // followed.
    return decodeUncompressed(dib->bits.data(), dib->bits.size(), dib->format, *decodedKind);
}

} // namespace avicap
