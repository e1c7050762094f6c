/*
 * Runs the shared wide loops on 16-byte SSE2 vectors and finishes each run with the plain version.
 * The wide loop returns how many units it did; the wrapper turns that into a byte offset, moves
 * the pointers on by it and passes the remaining count to the tail. A run shorter than one vector
 * goes to the tail whole.
 */
#include "onion/OnionBlendKernels.h"

#if KADRINO_BLEND_X86
#include "onion/OnionBlendWide.h"

#include <emmintrin.h>

namespace onion {
namespace {

struct Sse2Lanes {
    using V = __m128i;
    static constexpr std::size_t Bytes = 16;
    // The unaligned load and store are needed: pixel rows and the offsets into them need not fall
    // on 16-byte boundaries, where the aligned forms would fault.
    static V load(const win::BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void store(win::BYTE* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V zero() { return _mm_setzero_si128(); }
    static V set16(unsigned short w) { return _mm_set1_epi16(static_cast<short>(w)); }
    static V set32(unsigned w) { return _mm_set1_epi32(static_cast<int>(w)); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    // Has to be the unsigned product, since a byte moved up can pass 0x7FFF: 200 becomes 51200,
    // and 51200 * 128 >> 16 gives 100. The signed form would take it as negative.
    static V mulhi16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    // Shifts in zeros, so a red field of 0xF800 moved down by 11 reads 31 with no sign bits above
    // it.
    template <int N> static V srl16(V a) { return _mm_srli_epi16(a, N); }
    template <int N> static V shl16(V a) { return _mm_slli_epi16(a, N); }
    static V shl8(V a) { return _mm_slli_epi16(a, 8); }
    static V andv(V a, V b) { return _mm_and_si128(a, b); }
    static V orv(V a, V b) { return _mm_or_si128(a, b); }
};

} // namespace

void blendBytesSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBytes<Sse2Lanes>(live, stored, count, beta);
    blendBytesTail(live + done, stored + done, count - done, beta);
}

// done is in pixels, four bytes each: of 10 pixels the loop does 8, and the tail takes 2 from byte
// 32.
void blendBgrxSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendBgrx<Sse2Lanes>(live, stored, count, beta);
    blendBgrxTail(live + 4 * done, stored + 4 * done, count - done, beta);
}

void blendRgb565Sse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    const std::size_t done = wide::blendRgb565<Sse2Lanes>(live, stored, count, beta);
    blendRgb565Tail(live + 2 * done, stored + 2 * done, count - done, beta);
}

void ghostBytesSse2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostBytes<Sse2Lanes>(out, frames, weights, frameCount, count);
    // Copies the moved pointers into an array of its own, leaving the caller's as they were; the
    // weights go on unchanged because they belong to frames, not positions.
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, done);
    ghostBytesTail(out + done, rest.frames, weights, frameCount, count - done);
}

void ghostRgb565Sse2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count) {
    const std::size_t done = wide::ghostRgb565<Sse2Lanes>(out, frames, weights, frameCount, count);
    const wide::Offset<MaxSummedFrames> rest(frames, frameCount, 2 * done);
    ghostRgb565Tail(out + 2 * done, rest.frames, weights, frameCount, count - done);
}

} // namespace onion
#endif
