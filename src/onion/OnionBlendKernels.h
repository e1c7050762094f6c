/*
 * Declares interchangeable pixel kernels: a blend writes over live in place, while a ghost sums
 * several stored frames into out. Counts are bytes for the Bytes kernels and pixels for Bgrx and
 * Rgb565, though the pointers are byte pointers in each case. beta is the live picture's weight
 * and 255 - beta the stored one's, so beta must stay within 0..255 or the unsigned subtraction
 * wraps.
 */
#pragma once
// The faster blend versions, each in a source of its own built for its instruction set. Each
// blends whole blocks and hands what is left to the plain version.

#include "platform/win/Types.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define KADRINO_BLEND_X86 1
#else
// Defined as 0 rather than left out, so that a plain #if works in each source; the SSE2 source
// then builds to nothing.
#define KADRINO_BLEND_X86 0
#endif

namespace onion {

// The most stored frames of a ghost up to and including its reference, the most after it, and
// the most the kernels sum.
inline constexpr std::size_t MaxGhostFrames = 10;
inline constexpr std::size_t MaxAfterFrames = 5;
// At most 15 frames. The wide ghost loops keep their weights in arrays of this size and do not
// check frameCount themselves, so a caller must; GhostPixels does.
inline constexpr std::size_t MaxSummedFrames = MaxGhostFrames + MaxAfterFrames;

void blendBytesTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Tail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);

// The weights must not add up to more than 256: 255 * 256 = 65280 still fits the 16-bit lanes of
// the wide loops, whose bytes this one has to match.
void ghostBytesTail(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count);
void ghostRgb565Tail(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count);

#if KADRINO_BLEND_X86
void blendBytesSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Sse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void ghostBytesSse2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count);
void ghostRgb565Sse2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count);
// Code built for a wider instruction set faults on a processor that lacks it, so the processor has
// to be checked before one of these is called.
void blendBytesAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Avx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void ghostBytesAvx2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count);
void ghostRgb565Avx2(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count);
void blendBytesAvx512(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxAvx512(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Avx512(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                       unsigned beta);
void ghostBytesAvx512(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                      std::size_t frameCount, std::size_t count);
void ghostRgb565Avx512(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                       std::size_t frameCount, std::size_t count);
#endif

} // namespace onion
