#pragma once
// The faster blend versions, each in a source of its own built for its instruction set. Each
// blends whole blocks and hands what is left to the plain version.

#include "platform/win/Types.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define KADRINO_BLEND_X86 1
#else
#define KADRINO_BLEND_X86 0
#endif

namespace onion {

void blendBytesTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Tail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);

#if KADRINO_BLEND_X86
void blendBytesSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxSse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Sse2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBytesAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendBgrxAvx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
void blendRgb565Avx2(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta);
#endif

} // namespace onion
