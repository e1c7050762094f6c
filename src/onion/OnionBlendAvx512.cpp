/*
 * Runs the same wide templates on 64-byte registers, then lets the AVX2 kernels take the rest,
 * which in turn pass theirs to SSE2. A run thus narrows step by step, and each step starts at the
 * first unit the one before left undone.
 */
#include "onion/OnionBlendKernels.h"

#if KADRINO_BLEND_X86
#include "onion/OnionBlendWide.h"

#include <immintrin.h>

// Built for AVX-512 with its 16-bit lanes (BW) and run only where the processor has it. What is
// left over goes to the AVX2 version.
namespace onion {
namespace {

// Has the same member names as the AVX2 set, because the templates call them by name; an operation
// added to one is needed in the other once a template uses it.
struct Avx512Lanes {
    using V = __m512i;
    static constexpr std::size_t Bytes = 64;
    static V load(const win::BYTE* p) { return _mm512_loadu_si512(p); }
    static void store(win::BYTE* p, V v) { _mm512_storeu_si512(p, v); }
    static V zero() { return _mm512_setzero_si512(); }
    static V set16(unsigned short w) { return _mm512_set1_epi16(static_cast<short>(w)); }
    static V set32(unsigned w) { return _mm512_set1_epi32(static_cast<int>(w)); }
    // Wraps past 65535 instead of saturating, so sums must fit 16 bits; a byte of 255 at a total
    // weight of 256 makes 65280.
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    template <int N> static V srl16(V a) { return _mm512_srli_epi16(a, N); }
    template <int N> static V shl16(V a) { return _mm512_slli_epi16(a, N); }
    // Shifts within 16-bit lanes: 0x12C8 becomes 0xC800, the old upper byte dropping out.
    static V shl8(V a) { return _mm512_slli_epi16(a, 8); }
    static V andv(V a, V b) { return _mm512_and_si512(a, b); }
    static V orv(V a, V b) { return _mm512_or_si512(a, b); }
};

} // namespace

void blendBytesAvx512(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBytes<Avx512Lanes>(live, stored, count, beta);
    blendBytesAvx2(live + done, stored + done, count - done, beta);
}

void blendBgrxAvx512(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBgrx<Avx512Lanes>(live, stored, count, beta);
    // If 64 of 100 pixels are done, 36 are left, starting 256 bytes in.
    blendBgrxAvx2(live + 4 * done, stored + 4 * done, count - done, beta);
}

void blendRgb565Avx512(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendRgb565<Avx512Lanes>(live, stored, count, beta);
    blendRgb565Avx2(live + 2 * done, stored + 2 * done, count - done, beta);
}

void ghostBytesAvx512(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostBytes<Avx512Lanes>(out, frames, weights, frameCount, count);
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, done);
    ghostBytesAvx2(out + done, rest.frames, weights, frameCount, count - done);
}

void ghostRgb565Avx512(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostRgb565<Avx512Lanes>(out, frames, weights, frameCount, count);
    // The offset is in bytes and done counts 16-bit words, hence the doubling.
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, 2 * done);
    ghostRgb565Avx2(out + 2 * done, rest.frames, weights, frameCount, count - done);
}

} // namespace onion
#endif
