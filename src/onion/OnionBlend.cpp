/*
 * Mixes onion skin pixels in plain code, one unit at a time, and picks between that code and the
 * vector versions. Each version is a table of five kernels; ChosenBlend settles on one table, and
 * BlendPixels selects a kernel from the table it is given by bit depth. The Tail functions lend
 * the plain kernels to the vector versions for their leftovers, so both must round alike, or the
 * end of a run would differ from the rest.
 */
#include "onion/OnionBlend.h"

#include "onion/OnionBlendKernels.h"

namespace onion {
namespace {

// Each term is truncated on its own, so the two weights (adding up to 255) never carry a
// byte past 254.
void blendBytesReference(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                         unsigned beta) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned l = live[i];
        const unsigned s = stored[i];
        // With beta 128, live 200 and stored 100 give 100 + 49 = 149. Even at beta 255 a live byte
        // above 0 comes out one lower: 200 becomes 199.
        live[i] = static_cast<win::BYTE>(l * beta / 256 + s * (255 - beta) / 256);
    }
}

void blendBgrxReference(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                        unsigned beta) {
    for (std::size_t i = 0; i < count; ++i) {
        blendBytesReference(live + 4 * i, stored + 4 * i, 3, beta);
    }
}

// The fields stay in place while they are weighed, as the word holds them.
std::uint32_t blendField(std::uint32_t l, std::uint32_t s, std::uint32_t mask, std::uint32_t weight,
                         std::uint32_t top, unsigned shift) {
    // Fraction bits that the shift leaves below a field still add up before the last mask drops
    // them. White on white at weight 16 of 31 gives red (496 + 465) / 32 = 30, but blue, with no
    // bits below it, loses each fraction at once and gives 15 + 14 = 29.
    return ((((l & mask) * weight) >> shift) + (((s & mask) * (top - weight)) >> shift)) & mask;
}

void blendRgb565Reference(win::BYTE* live, const win::BYTE* stored, std::size_t count,
                          unsigned beta) {
    // Beta is cut to each field's width: 128 becomes 16 of 31 here and 32 of 63 for green.
    const std::uint32_t w5 = beta >> 3;
    const std::uint32_t w6 = beta >> 2;
    for (std::size_t i = 0; i < count; ++i) {
        win::BYTE* at = live + 2 * i;
        const std::uint32_t l = at[0] | (std::uint32_t{at[1]} << 8);
        const std::uint32_t s = stored[2 * i] | (std::uint32_t{stored[2 * i + 1]} << 8);
        const std::uint32_t word = blendField(l, s, 0xF800, w5, 31, 5) |
                                   blendField(l, s, 0x07E0, w6, 63, 6) |
                                   blendField(l, s, 0x001F, w5, 31, 5);
        at[0] = static_cast<win::BYTE>(word);
        at[1] = static_cast<win::BYTE>(word >> 8);
    }
}

void ghostBytesReference(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                         std::size_t frameCount, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned sum = 0;
        for (std::size_t f = 0; f < frameCount; ++f) {
            sum += weights[f] * frames[f][i];
        }
        // Cut once, after the frames are summed: weights 128, 64 and 64 over 200, 100 and 40 make
        // 34560, which gives 135.
        out[i] = static_cast<win::BYTE>(sum >> 8);
    }
}

void ghostRgb565Reference(win::BYTE* out, const win::BYTE* const* frames,
                          const unsigned* weights, std::size_t frameCount, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t r = 0;
        std::uint32_t g = 0;
        std::uint32_t b = 0;
        for (std::size_t f = 0; f < frameCount; ++f) {
            const std::uint32_t word = frames[f][2 * i] | (std::uint32_t{frames[f][2 * i + 1]} << 8);
            r += weights[f] * (word >> 11);
            g += weights[f] * ((word >> 5) & 0x3F);
            b += weights[f] * (word & 0x1F);
        }
        // Weights totalling 256 keep each sum inside its field, as 63 * 256 >> 8 is 63; a larger
        // total could spill into the next.
        const std::uint32_t word = ((r >> 8) << 11) | ((g >> 8) << 5) | (b >> 8);
        out[2 * i] = static_cast<win::BYTE>(word);
        out[2 * i + 1] = static_cast<win::BYTE>(word >> 8);
    }
}

const BlendKernels Reference{"reference",         blendBytesReference, blendBgrxReference,
                             blendRgb565Reference, ghostBytesReference, ghostRgb565Reference};

#if KADRINO_BLEND_X86
const BlendKernels Sse2{"SSE2",          blendBytesSse2, blendBgrxSse2,
                        blendRgb565Sse2, ghostBytesSse2, ghostRgb565Sse2};
const BlendKernels Avx2{"AVX2",          blendBytesAvx2, blendBgrxAvx2,
                        blendRgb565Avx2, ghostBytesAvx2, ghostRgb565Avx2};
const BlendKernels Avx512{"AVX-512",         blendBytesAvx512, blendBgrxAvx512,
                          blendRgb565Avx512, ghostBytesAvx512, ghostRgb565Avx512};
#endif

const BlendKernels& choose() {
    const std::vector<const BlendKernels*> fast = FastBlends();
    // The tables are static, so the reference outlives this list of pointers.
    return fast.empty() ? Reference : *fast.back();
}

} // namespace

// The tails of the faster versions, shorter than one of their blocks.
void blendBytesTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    blendBytesReference(live, stored, count, beta);
}
void blendBgrxTail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    blendBgrxReference(live, stored, count, beta);
}
void blendRgb565Tail(win::BYTE* live, const win::BYTE* stored, std::size_t count, unsigned beta) {
    blendRgb565Reference(live, stored, count, beta);
}

void ghostBytesTail(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                    std::size_t frameCount, std::size_t count) {
    ghostBytesReference(out, frames, weights, frameCount, count);
}
void ghostRgb565Tail(win::BYTE* out, const win::BYTE* const* frames, const unsigned* weights,
                     std::size_t frameCount, std::size_t count) {
    ghostRgb565Reference(out, frames, weights, frameCount, count);
}

const BlendKernels& ReferenceBlend() { return Reference; }

std::vector<const BlendKernels*> FastBlends() {
    std::vector<const BlendKernels*> fast;
#if KADRINO_BLEND_X86
    // SSE2 goes in without a processor check, so in these builds the list is never empty. The
    // order matters: choose takes the last.
    fast.push_back(&Sse2);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        fast.push_back(&Avx2);
    }
    // AVX2 is asked for as well because the AVX-512 kernels hand their leftovers to the AVX2 ones.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw")) {
        fast.push_back(&Avx512);
    }
#endif
    return fast;
}

const BlendKernels& ChosenBlend() {
    // Chosen on the first call and kept; later calls only read it.
    static const BlendKernels& chosen = choose();
    return chosen;
}

// GhostBuilder counts on the 0: it refuses such a frame before it would divide by this value.
std::size_t BlendBytesPerPixel(win::WORD bitCount) {
    switch (bitCount) {
    case 8:
    case 16:
    case 24:
    case 32:
        return bitCount / 8u;
    default:
        return 0;
    }
}

bool BlendPixels(const BlendKernels& kernels, win::WORD bitCount, win::BYTE* live,
                 const win::BYTE* stored, std::size_t pixels, unsigned beta) {
    switch (bitCount) {
    case 8:
    case 24:
        // The kernel counts bytes, so 100 pixels of 24 bits are passed as 300.
        kernels.bytes(live, stored, pixels * (bitCount / 8u), beta);
        return true;
    case 16:
        kernels.rgb565(live, stored, pixels, beta);
        return true;
    case 32:
        kernels.bgrx(live, stored, pixels, beta);
        return true;
    default:
        return false;
    }
}

} // namespace onion
