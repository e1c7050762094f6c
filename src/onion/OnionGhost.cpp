/*
 * Works out the ghost's frame weights, sums the frames through the chosen kernels, and provides
 * the difference and flip views. GhostWeights comes first: its result, in the same order as the
 * frame pointers, goes to GhostPixels, whose picture can then serve as the ghost for
 * DifferencePixels. Nothing is kept between calls.
 */
#include "onion/OnionGhost.h"

#include <algorithm>
#include <cstdlib>

namespace onion {
namespace {

win::BYTE differenceOf(unsigned l, unsigned g, unsigned gain, unsigned top) {
    // The smaller is taken from the larger because unsigned values would wrap below zero. With
    // gain 4, 100 against 130 gives 120, while 200 against 100 gives 400 and is cut to 255 before
    // it is narrowed to a byte.
    const unsigned d = l > g ? l - g : g - l;
    return static_cast<win::BYTE>(std::min(top, d * gain));
}

void differenceBytes(win::BYTE* live, const win::BYTE* ghost, std::size_t count, std::size_t unit,
                     std::size_t mixed, unsigned gain) {
    for (std::size_t i = 0; i < count; ++i) {
        // With unit 4 and mixed 3 each fourth byte is skipped; with 1 and 1 none is.
        if (i % unit < mixed) {
            live[i] = differenceOf(live[i], ghost[i], gain, 255);
        }
    }
}

std::uint32_t fieldDifference(std::uint32_t l, std::uint32_t g, unsigned shift, std::uint32_t top,
                              unsigned gain) {
    // top is both the field's mask and its ceiling, so an amplified difference cannot spill into
    // the neighbouring field.
    return std::uint32_t{differenceOf((l >> shift) & top, (g >> shift) & top, gain, top)} << shift;
}

void differenceRgb565(win::BYTE* live, const win::BYTE* ghost, std::size_t count, unsigned gain) {
    for (std::size_t i = 0; i < count; ++i) {
        win::BYTE* at = live + 2 * i;
        const std::uint32_t l = at[0] | (std::uint32_t{at[1]} << 8);
        const std::uint32_t g = ghost[2 * i] | (std::uint32_t{ghost[2 * i + 1]} << 8);
        const std::uint32_t word = fieldDifference(l, g, 11, 0x1F, gain) |
                                   fieldDifference(l, g, 5, 0x3F, gain) |
                                   fieldDifference(l, g, 0, 0x1F, gain);
        at[0] = static_cast<win::BYTE>(word);
        at[1] = static_cast<win::BYTE>(word >> 8);
    }
}

} // namespace

int HeldFade(int percent) {
    // Integer division drops to the step below: 57 becomes 50. Clamping first keeps the result at
    // 10 or more, so GhostWeights never works with zero tenths.
    return std::clamp(percent, MinFade, MaxFade) / FadeStep * FadeStep;
}

// In tenths the fade's powers stay small: 10^9 at most for ten frames. Frame i of distance d
// from the reference takes tenths^d x 10^(farthest - d) parts.
std::vector<unsigned> GhostWeights(int count, int fadePercent, int after) {
    const auto k = static_cast<std::size_t>(std::clamp(count, 1, int{MaxGhostFrames}));
    const auto a = static_cast<std::size_t>(std::clamp(after, 0, int{MaxAfterFrames}));
    const auto tenths = static_cast<std::uint64_t>(HeldFade(fadePercent) / 10);
    std::vector<std::size_t> distances;
    for (std::size_t i = 0; i < k; ++i) {
        distances.push_back(i);
    }
    // Starts at 1, since the reference is already in the list at distance 0.
    for (std::size_t i = 1; i <= a; ++i) {
        distances.push_back(i);
    }
    const std::size_t farthest = std::max(k - 1, a);
    std::vector<std::uint64_t> parts(distances.size(), 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = 0; j < farthest; ++j) {
            // Every part gets the same number of factors, which keeps the ratios in whole numbers.
            // Three frames at fade 50 give 100, 50 and 25, summing to 175; the weights become 73
            // and 36 for the older two and 147 for the reference.
            parts[i] *= j < distances[i] ? tenths : 10;
        }
    }
    std::uint64_t sum = 0;
    for (const std::uint64_t p : parts) {
        sum += p;
    }
    std::vector<unsigned> weights(parts.size());
    unsigned others = 0;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        weights[i] = static_cast<unsigned>(256 * parts[i] / sum);
        others += weights[i];
    }
    // Taking the remainder makes the total exactly 256 whatever was rounded off, so equal pixels
    // in all frames come out unchanged.
    weights[0] = 256 - others;
    return weights;
}

bool GhostPixels(const BlendKernels& kernels, win::WORD bitCount, win::BYTE* out,
                 const std::vector<const win::BYTE*>& frames,
                 const std::vector<unsigned>& weights, std::size_t pixels) {
    const std::size_t bytesPerPixel = BlendBytesPerPixel(bitCount);
    const std::size_t count = std::min(frames.size(), weights.size());
    // More frames than this would overrun the kernels' fixed weight arrays.
    if (bytesPerPixel == 0 || count == 0 || count > MaxSummedFrames) {
        return false;
    }
    if (bitCount == 16) {
        kernels.ghostRgb565(out, frames.data(), weights.data(), count, pixels);
    } else {
        kernels.ghostBytes(out, frames.data(), weights.data(), count, pixels * bytesPerPixel);
    }
    return true;
}

bool DifferencePixels(win::WORD bitCount, win::BYTE* live, const win::BYTE* ghost,
                      std::size_t pixels, unsigned gain) {
    switch (bitCount) {
    case 8:
    case 24:
        differenceBytes(live, ghost, pixels * (bitCount / 8u), 1, 1, gain);
        return true;
    case 32:
        differenceBytes(live, ghost, pixels * 4, 4, 3, gain);
        return true;
    case 16:
        differenceRgb565(live, ghost, pixels, gain);
        return true;
    default:
        return false;
    }
}

bool FlipShowsGhost(std::int64_t milliseconds, int flipsPerSecond) {
    const std::int64_t rate = std::max(flipsPerSecond, 1);
    // Multiplying before dividing keeps the fraction of a second: at 2 flips, 400 ms gives turn 0,
    // the live picture, and 700 ms gives turn 1, the ghost.
    return (milliseconds * rate / 1000) % 2 == 1;
}

} // namespace onion
