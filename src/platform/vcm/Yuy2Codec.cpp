#include "platform/vcm/Yuy2Codec.h"

#include <cstddef>

namespace vcm {

namespace {

// BT.601 (Kr 0.299, Kb 0.114) in 16-bit fixed point. Precise enough that a YUY2 frame whose
// pixels lie inside the RGB gamut comes back byte for byte after decode and encode.
constexpr int Shift = 16;
constexpr int Half = 1 << (Shift - 1);
constexpr double Kr = 0.299;
constexpr double Kb = 0.114;
constexpr double Kg = 1.0 - Kr - Kb;
constexpr double LumaScale = 219.0 / 255.0;
constexpr double ChromaScale = 224.0 / 255.0;

constexpr int fixed(double x) {
    return static_cast<int>(x * (1 << Shift) + (x >= 0 ? 0.5 : -0.5));
}

// RGB to YUV. The chroma rows sum to zero so that greys get chroma 128 exactly.
constexpr int YR = fixed(Kr * LumaScale);
constexpr int YG = fixed(Kg * LumaScale);
constexpr int YB = fixed(Kb * LumaScale);
constexpr int UR = fixed(-Kr / (2 * (1 - Kb)) * ChromaScale);
constexpr int UB = fixed(0.5 * ChromaScale);
constexpr int UG = -UR - UB;
constexpr int VR = fixed(0.5 * ChromaScale);
constexpr int VB = fixed(-Kb / (2 * (1 - Kr)) * ChromaScale);
constexpr int VG = -VR - VB;

// YUV to RGB.
constexpr int CY = fixed(1 / LumaScale);
constexpr int CRV = fixed(2 * (1 - Kr) / ChromaScale);
constexpr int CGU = fixed(-2 * (1 - Kb) * Kb / Kg / ChromaScale);
constexpr int CGV = fixed(-2 * (1 - Kr) * Kr / Kg / ChromaScale);
constexpr int CBU = fixed(2 * (1 - Kb) / ChromaScale);

// Encoding never leaves the limited range, so it needs no clamping.
static_assert(((YR + YG + YB) * 255 + Half) >> Shift == 219);
static_assert(((UB * 510 + (1 << Shift)) >> (Shift + 1)) == 112);
static_assert(((-UB * 510 + (1 << Shift)) >> (Shift + 1)) == -112);

constexpr win::BYTE clamp8(int v) {
    return static_cast<win::BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void putPixel(win::BYTE* out, int luma, int bu, int guv, int rv) {
    out[0] = clamp8((luma + bu) >> Shift);
    out[1] = clamp8((luma + guv) >> Shift);
    out[2] = clamp8((luma + rv) >> Shift);
}

win::BYTE lumaOf(const win::BYTE* p) {
    return static_cast<win::BYTE>(((YR * p[2] + YG * p[1] + YB * p[0] + Half) >> Shift) + 16);
}

} // namespace

void decodeYuy2Row(const win::BYTE* yuyv, win::LONG width, win::BYTE* bgr, int bytesPerPixel) {
    const bool alpha = bytesPerPixel == 4;
    for (win::LONG x = 0; x < width; x += 2, yuyv += 4) {
        const int u = yuyv[1] - 128;
        const int v = yuyv[3] - 128;
        const int bu = CBU * u;
        const int guv = CGU * u + CGV * v;
        const int rv = CRV * v;
        putPixel(bgr, CY * (yuyv[0] - 16) + Half, bu, guv, rv);
        if (alpha) {
            bgr[3] = 255;
        }
        bgr += bytesPerPixel;
        putPixel(bgr, CY * (yuyv[2] - 16) + Half, bu, guv, rv);
        if (alpha) {
            bgr[3] = 255;
        }
        bgr += bytesPerPixel;
    }
}

void encodeYuy2Row(const win::BYTE* bgr, win::LONG width, int bytesPerPixel, win::BYTE* yuyv) {
    constexpr int PairHalf = 1 << Shift; // rounding for the sum of two pixels
    for (win::LONG x = 0; x < width; x += 2, yuyv += 4) {
        const win::BYTE* p0 = bgr;
        const win::BYTE* p1 = bgr + bytesPerPixel;
        bgr += 2 * bytesPerPixel;
        const int b = p0[0] + p1[0];
        const int g = p0[1] + p1[1];
        const int r = p0[2] + p1[2];
        yuyv[0] = lumaOf(p0);
        yuyv[1] =
            static_cast<win::BYTE>(((UR * r + UG * g + UB * b + PairHalf) >> (Shift + 1)) + 128);
        yuyv[2] = lumaOf(p1);
        yuyv[3] =
            static_cast<win::BYTE>(((VR * r + VG * g + VB * b + PairHalf) >> (Shift + 1)) + 128);
    }
}

bool Yuy2Codec::acceptsFormat(win::FOURCC compression) const {
    return sameCode(compression, win::FourCC("YUY2")) || sameCode(compression, win::FourCC("YUYV"));
}

bool Yuy2Codec::checkFrame(const win::BITMAPINFOHEADER& in, const win::BYTE*) {
    const std::size_t rowBytes = static_cast<std::size_t>(in.biWidth) * 2;
    const std::size_t rows = static_cast<std::size_t>(in.biHeight < 0 ? -in.biHeight : in.biHeight);
    return in.biWidth % 2 == 0 && in.biSizeImage >= rowBytes * rows;
}

bool Yuy2Codec::decode(const win::BITMAPINFOHEADER& in, const win::BYTE* bits, const RgbLayout& out,
                       win::BYTE* pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(in.biWidth) * 2;
    for (win::LONG y = 0; y < out.height; ++y) {
        decodeYuy2Row(bits + static_cast<std::size_t>(y) * rowBytes, out.width,
                      out.rowFromTop(pixels, y), out.bytesPerPixel);
    }
    clearRowPadding(out, pixels);
    return true;
}

win::HGLOBAL Yuy2Codec::encode(const RgbLayout& in, const win::BYTE* bits, win::LONG) {
    if (in.width % 2 != 0) {
        return nullptr;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(in.width) * 2;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(in.height);
    OutputDib dib(encodedHeader(win::FourCC("YUY2"), 16, in, static_cast<win::DWORD>(bytes)),
                  bytes);
    if (!dib.ok()) {
        return nullptr;
    }
    for (win::LONG y = 0; y < in.height; ++y) {
        encodeYuy2Row(in.rowFromTop(bits, y), in.width, in.bytesPerPixel,
                      dib.pixels() + static_cast<std::size_t>(y) * rowBytes);
    }
    return dib.release();
}

} // namespace vcm
