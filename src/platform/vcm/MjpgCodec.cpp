/*
 * Decodes and encodes Motion JPEG frames with TurboJPEG handles kept for the codec's life.
 * checkFrame comes before decode and compares the JPEG's own size with the header's; when either
 * call fails in the library, the decompressor is replaced so that the next frame starts fresh.
 * encode compresses into a reused buffer and copies the result into a PackedDib of the exact size.
 * Handles and buffer are shared between calls, so one codec must not run on two threads at once.
 */
#include "platform/vcm/MjpgCodec.h"

#include "platform/vcm/PackedDib.h"
#include "platform/vcm/Vcm.h"

#include <algorithm>
#include <cstring>
#include <turbojpeg.h>

namespace vcm {

namespace {

// 4:2:2, the chroma sampling of webcam MJPG and of YUY2.
constexpr int Subsampling = TJSAMP_422;

// Warnings (truncated or corrupt data) are errors here; a hostile progressive file may not
// make the decoder run for long.
constexpr int DecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

int pixelFormat(const RgbLayout& layout) {
    return layout.bytesPerPixel == 4 ? TJPF_BGRX : TJPF_BGR;
}

// TurboJPEG takes rows as top-down unless told otherwise; a bottom-up bitmap would come out upside
// down without the flag.
int orientationFlag(const RgbLayout& layout) { return layout.topDown ? 0 : TJFLAG_BOTTOMUP; }

} // namespace

int jpegQuality(win::LONG quality) {
    if (quality <= 0) {
        return MjpgDefaultQuality;
    }
    // Tested before the rounding below, so adding 50 cannot overflow. There 8500 becomes 85, and
    // 40 would round to 0 but is raised to 1.
    if (quality >= vcm::ICQUALITY_HIGH) {
        return 100;
    }
    return std::max(1, static_cast<int>((quality + 50) / 100));
}

std::unique_ptr<MjpgCodec> MjpgCodec::open(bool decompress, bool compress) {
    std::unique_ptr<MjpgCodec> codec(new MjpgCodec);
    codec->mayDecompress = decompress;
    codec->mayCompress = compress;
    // On either early return the codec's destructor frees a handle already made. The handle of a
    // mode not asked for stays null, and checkFrame and encode test for that.
    if (decompress && !(codec->decoder_ = tjInitDecompress())) {
        return nullptr;
    }
    if (compress && !(codec->encoder_ = tjInitCompress())) {
        return nullptr;
    }
    return codec;
}

MjpgCodec::~MjpgCodec() {
    if (decoder_) {
        tjDestroy(decoder_);
    }
    if (encoder_) {
        tjDestroy(encoder_);
    }
}

bool MjpgCodec::acceptsFormat(win::FOURCC compression) const {
    return sameCode(compression, win::FourCC("MJPG"));
}

bool MjpgCodec::checkFrame(const win::BITMAPINFOHEADER& in, const win::BYTE* bits) {
    if (!decoder_ || in.biSizeImage == 0) {
        return false;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder_, bits, in.biSizeImage, &width, &height, &subsampling,
                            &colourspace) != 0) {
        replaceDecoder();
        return false;
    }
    // The output is laid out from the header's size, so the JPEG has to agree with it. The sign of
    // biHeight tells only the row order and is dropped.
    return width == in.biWidth && height == (in.biHeight < 0 ? -in.biHeight : in.biHeight);
}

bool MjpgCodec::decode(const win::BITMAPINFOHEADER& in, const win::BYTE* bits, const RgbLayout& out,
                       win::BYTE* pixels) {
    if (tjDecompress2(decoder_, bits, in.biSizeImage, pixels, out.width,
                      static_cast<int>(out.stride), out.height, pixelFormat(out),
                      DecodeFlags | orientationFlag(out)) != 0) {
        replaceDecoder();
        return false;
    }
    // The decoder writes pixels only, so the padding would otherwise keep whatever the output
    // memory held.
    clearRowPadding(out, pixels);
    return true;
}

// libjpeg-turbo 2.1 leaves a decompressor that failed inside a header half-way through it,
// and it then refuses every later frame; a fresh one costs little next to a lost picture.
void MjpgCodec::replaceDecoder() {
    tjDestroy(decoder_);
    // If this fails, decoder_ is null and checkFrame refuses the frames that follow.
    decoder_ = tjInitDecompress();
}

win::HGLOBAL MjpgCodec::encode(const RgbLayout& in, const win::BYTE* bits, win::LONG quality) {
    if (!encoder_) {
        return nullptr;
    }
    const unsigned long capacity = tjBufSize(in.width, in.height, Subsampling);
    if (capacity == static_cast<unsigned long>(-1)) {
        return nullptr;
    }
    if (encoded_.size() < capacity) {
        encoded_.resize(capacity);
    }
    unsigned char* out = encoded_.data();
    unsigned long size = capacity;
    // TJFLAG_NOREALLOC keeps the library from replacing a buffer that the vector owns. size goes
    // in as the capacity and comes back as the bytes written.
    if (tjCompress2(encoder_, bits, in.width, static_cast<int>(in.stride), in.height,
                    pixelFormat(in), &out, &size, Subsampling, jpegQuality(quality),
                    TJFLAG_NOREALLOC | orientationFlag(in)) != 0 ||
        size > capacity) {
        return nullptr;
    }
    PackedDib dib(encodedHeader(win::FourCC("MJPG"), 24, in, static_cast<win::DWORD>(size)), size);
    if (!dib.ok()) {
        return nullptr;
    }
    std::memcpy(dib.pixels(), out, size);
    return dib.release();
}

} // namespace vcm
