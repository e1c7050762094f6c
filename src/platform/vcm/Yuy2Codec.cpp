#include "platform/vcm/Yuy2Codec.h"

#include "platform/vcm/PackedDib.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

constexpr int fixed(double x) { return static_cast<int>(x * (1 << Shift) + (x >= 0 ? 0.5 : -0.5)); }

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

// The kernels work on whole pixels held in 32-bit words, B G R X from the lowest byte, in
// loops the compiler vectorises; an AVX2 build of them is chosen at load time where the
// processor has it (the baseline lacks 32-bit vector multiplies). Same integer code both ways.
#if defined(__x86_64__) && defined(__GNUC__)
#define KDR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KDR_VECTOR_CLONES
#endif

static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

// Pixels per pass through the kernels, kept on the stack.
constexpr int Chunk = 256;

inline std::uint32_t channel(int fixedValue) {
    return static_cast<std::uint32_t>(std::clamp(fixedValue >> Shift, 0, 255));
}

inline std::uint32_t pixelWord(int luma, int bu, int guv, int rv) {
    return channel(luma + bu) | channel(luma + guv) << 8 | channel(luma + rv) << 16 | 0xFF000000u;
}

KDR_VECTOR_CLONES
void wordsFromPairs(const std::uint32_t* pairs, int count, std::uint32_t* words) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = pairs[i];
        const int u = static_cast<int>((p >> 8) & 0xFF) - 128;
        const int v = static_cast<int>(p >> 24) - 128;
        const int bu = CBU * u;
        const int guv = CGU * u + CGV * v;
        const int rv = CRV * v;
        const int luma0 = CY * (static_cast<int>(p & 0xFF) - 16) + Half;
        const int luma1 = CY * (static_cast<int>((p >> 16) & 0xFF) - 16) + Half;
        words[2 * i] = pixelWord(luma0, bu, guv, rv);
        words[2 * i + 1] = pixelWord(luma1, bu, guv, rv);
    }
}

inline int byteOf(std::uint32_t word, int index) {
    return static_cast<int>((word >> (8 * index)) & 0xFF);
}

inline std::uint32_t lumaOf(int b, int g, int r) {
    return static_cast<std::uint32_t>(((YR * r + YG * g + YB * b + Half) >> Shift) + 16);
}

// Chroma of a pair from the sums of its two pixels, rounded.
inline std::uint32_t chromaOf(int kr, int kg, int kb, int r, int g, int b) {
    constexpr int PairHalf = 1 << Shift;
    return static_cast<std::uint32_t>(((kr * r + kg * g + kb * b + PairHalf) >> (Shift + 1)) + 128);
}

KDR_VECTOR_CLONES
void pairsFromWords(const std::uint32_t* words, int count, std::uint32_t* pairs) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t w0 = words[2 * i];
        const std::uint32_t w1 = words[2 * i + 1];
        const int b0 = byteOf(w0, 0), g0 = byteOf(w0, 1), r0 = byteOf(w0, 2);
        const int b1 = byteOf(w1, 0), g1 = byteOf(w1, 1), r1 = byteOf(w1, 2);
        const int b = b0 + b1, g = g0 + g1, r = r0 + r1;
        pairs[i] = lumaOf(b0, g0, r0) | chromaOf(UR, UG, UB, r, g, b) << 8 |
                   lumaOf(b1, g1, r1) << 16 | chromaOf(VR, VG, VB, r, g, b) << 24;
    }
}

// 24-bit pixels to and from words: four-byte moves, the last pixel of a run three bytes, so
// nothing outside the run's pixels is read or written.
void storeWords(const std::uint32_t* words, int count, win::BYTE* bgr, int bytesPerPixel) {
    if (bytesPerPixel == 4) {
        std::memcpy(bgr, words, static_cast<std::size_t>(count) * 4);
        return;
    }
    for (int x = 0; x < count - 1; ++x) {
        std::memcpy(bgr + 3 * x, &words[x], 4);
    }
    std::memcpy(bgr + 3 * (count - 1), &words[count - 1], 3);
}

void loadWords(const win::BYTE* bgr, int count, int bytesPerPixel, std::uint32_t* words) {
    if (bytesPerPixel == 4) {
        std::memcpy(words, bgr, static_cast<std::size_t>(count) * 4);
        return;
    }
    for (int x = 0; x < count - 1; ++x) {
        std::memcpy(&words[x], bgr + 3 * x, 4);
    }
    words[count - 1] = 0;
    std::memcpy(&words[count - 1], bgr + 3 * (count - 1), 3);
}

} // namespace

void decodeYuy2Row(const win::BYTE* yuyv, win::LONG width, win::BYTE* bgr, int bytesPerPixel) {
    std::uint32_t pairs[Chunk / 2];
    std::uint32_t words[Chunk];
    for (win::LONG x = 0; x < width; x += Chunk) {
        const int n = static_cast<int>(std::min<win::LONG>(Chunk, width - x));
        std::memcpy(pairs, yuyv + 2 * static_cast<std::size_t>(x), 2 * static_cast<std::size_t>(n));
        wordsFromPairs(pairs, n / 2, words);
        storeWords(words, n, bgr + static_cast<std::size_t>(x) * bytesPerPixel, bytesPerPixel);
    }
}

void encodeYuy2Row(const win::BYTE* bgr, win::LONG width, int bytesPerPixel, win::BYTE* yuyv) {
    std::uint32_t words[Chunk];
    std::uint32_t pairs[Chunk / 2];
    for (win::LONG x = 0; x < width; x += Chunk) {
        const int n = static_cast<int>(std::min<win::LONG>(Chunk, width - x));
        loadWords(bgr + static_cast<std::size_t>(x) * bytesPerPixel, n, bytesPerPixel, words);
        pairsFromWords(words, n / 2, pairs);
        std::memcpy(yuyv + 2 * static_cast<std::size_t>(x), pairs, 2 * static_cast<std::size_t>(n));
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
    PackedDib dib(encodedHeader(win::FourCC("YUY2"), 16, in, static_cast<win::DWORD>(bytes)),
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
