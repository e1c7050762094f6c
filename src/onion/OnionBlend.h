#pragma once
// The pixel mix of the onion skin: the live frame takes beta/256 of itself and (255-beta)/256
// of the stored frame, byte by byte for 8, 24 and 32 bits per pixel (the fourth byte of a
// 32-bit pixel kept), field by field in 5-6-5 words for 16 bits. A plain reference and faster
// versions that give the same bytes; the fastest the processor runs is chosen once at start.

#include "platform/win/Types.h"

#include <cstddef>
#include <vector>

namespace onion {

// Blends count units of stored into live in place; beta is 0 to 255.
using BlendKernel = void (*)(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                             unsigned beta);

// Writes count units of the weighted sum of frameCount frames to out: (sum of weight x unit)
// / 256, the weights adding up to 256.
using GhostKernel = void (*)(win::BYTE* out, const win::BYTE* const* frames,
                             const unsigned* weights, std::size_t frameCount, std::size_t count);

struct BlendKernels {
    const char* name;
    BlendKernel bytes;       // count in bytes: 8- and 24-bit pixels
    BlendKernel bgrx;        // count in 4-byte pixels, the fourth byte left alone
    BlendKernel rgb565;      // count in 16-bit little-endian words
    GhostKernel ghostBytes;  // count in bytes, every byte weighed: 8, 24 and 32 bits
    GhostKernel ghostRgb565; // count in 16-bit words, field by field
};

// Test seam: the plain version, which the tests and the benchmark hold the faster ones to.
const BlendKernels& ReferenceBlend();
// The faster versions this processor can run, narrowest first (none off x86).
std::vector<const BlendKernels*> FastBlends();
// The one the onion skin uses: the last of FastBlends, or the reference.
const BlendKernels& ChosenBlend();

// Bytes per pixel of a depth the blend handles (8, 16, 24, 32); 0 for any other.
std::size_t BlendBytesPerPixel(win::WORD bitCount);

// Blends the first pixels of stored into live by depth; false, touching nothing, for a depth
// the blend does not handle.
bool BlendPixels(const BlendKernels& kernels, win::WORD bitCount, win::BYTE* live,
                 const win::BYTE* stored, std::size_t pixels, unsigned beta);

} // namespace onion
