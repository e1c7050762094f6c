/*
 * Runs the shared wide templates on 32-byte registers and passes what they leave to the SSE2
 * kernels. Each template returns how many units it finished; the pointers then move on by that
 * many units in bytes, and the count shrinks by the same number.
 */
#include "onion/OnionBlendKernels.h"

#if KADRINO_BLEND_X86
#include "onion/OnionBlendWide.h"

#include <immintrin.h>

// Built for AVX2 and run only where the processor has it. What is left over goes to the SSE2
// version.
namespace onion {
namespace {

// The operations the templates are built from. The unnamed namespace keeps those instances private
// to this file, so no other file can end up linked to their AVX2 code.
struct Avx2Lanes {
    using V = __m256i;
    static constexpr std::size_t Bytes = 32;
    // Unaligned, as a pixel run may start at any address.
    static V load(const win::BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(win::BYTE* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V zero() { return _mm256_setzero_si256(); }
    static V set16(unsigned short w) { return _mm256_set1_epi16(static_cast<short>(w)); }
    static V set32(unsigned w) { return _mm256_set1_epi32(static_cast<int>(w)); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    // Upper half of the unsigned product: 0xF800 times 16 gives 15. A signed multiply would take
    // 0xF800 as negative.
    static V mulhi16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    template <int N> static V srl16(V a) { return _mm256_srli_epi16(a, N); }
    template <int N> static V shl16(V a) { return _mm256_slli_epi16(a, N); }
    static V shl8(V a) { return _mm256_slli_epi16(a, 8); }
    static V andv(V a, V b) { return _mm256_and_si256(a, b); }
    static V orv(V a, V b) { return _mm256_or_si256(a, b); }
};

} // namespace

void blendBytesAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBytes<Avx2Lanes>(live, stored, count, beta);
    blendBytesSse2(live + done, stored + done, count - done, beta);
}

void blendBgrxAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBgrx<Avx2Lanes>(live, stored, count, beta);
    // The count is in pixels but the pointers are in bytes, hence the 4.
    blendBgrxSse2(live + 4 * done, stored + 4 * done, count - done, beta);
}

void blendRgb565Avx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendRgb565<Avx2Lanes>(live, stored, count, beta);
    blendRgb565Sse2(live + 2 * done, stored + 2 * done, count - done, beta);
}

void ghostBytesAvx2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostBytes<Avx2Lanes>(out, frames, weights, frameCount, count);
    // Each frame has its own pointer to move on; the weights belong to whole frames and stay as
    // they are.
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, done);
    ghostBytesSse2(out + done, rest.frames, weights, frameCount, count - done);
}

void ghostRgb565Avx2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostRgb565<Avx2Lanes>(out, frames, weights, frameCount, count);
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, 2 * done);
    ghostRgb565Sse2(out + 2 * done, rest.frames, weights, frameCount, count - done);
}

} // namespace onion
#endif
