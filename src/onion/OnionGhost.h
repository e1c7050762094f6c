#pragma once
// The ghost: the K stored frames ending at the reference frame, summed into one picture with
// a geometric fade (each older frame weighs the fade's share of the next newer one), built
// once whenever its frames change and then blended into every live frame like one stored
// frame. Also the two other views of it: the difference from the live picture and the flip.

#include "onion/OnionBlend.h"
#include "onion/OnionBlendKernels.h"

#include <cstdint>
#include <vector>

namespace onion {

inline constexpr int MinFade = 10;  // percent
inline constexpr int MaxFade = 100; // every frame weighs the same
inline constexpr int FadeStep = 10;
inline constexpr int DefaultFade = 50;
// How much brighter the difference view shows a change than it is.
inline constexpr unsigned DifferenceGain = 4;

enum class OnionView { Blend, Difference, Flip };

// A fade held to MinFade..MaxFade, down to a whole step.
int HeldFade(int percent);

// The weights of count frames up to and including the reference and of after frames after it,
// in that order (the reference, the older ones, the newer ones), adding up to 256: a frame i
// away from the reference weighs fade^i of it, rounded down, the reference taking what rounding
// left over. count is held to 1..MaxGhostFrames, after to 0..MaxAfterFrames; a single frame
// weighs 256.
std::vector<unsigned> GhostWeights(int count, int fadePercent, int after = 0);

// Writes the weighted sum of the frames (the reference first, as many as weights) to out,
// pixels of bitCount bits; false, touching nothing, for a depth the blend does not handle.
bool GhostPixels(const BlendKernels& kernels, win::WORD bitCount, win::BYTE* out,
                 const std::vector<const win::BYTE*>& frames,
                 const std::vector<unsigned>& weights, std::size_t pixels);

// live := min(top, |live - ghost| x gain), byte by byte (the fourth byte of a 32-bit pixel
// kept) or field by field in 5-6-5 words; false, touching nothing, for another depth.
bool DifferencePixels(win::WORD bitCount, win::BYTE* live, const win::BYTE* ghost,
                      std::size_t pixels, unsigned gain);

// Whether the flip view shows the ghost at a time in milliseconds: the live picture and the
// ghost take turns, each shown for 1000 / flipsPerSecond ms.
bool FlipShowsGhost(std::int64_t milliseconds, int flipsPerSecond);

} // namespace onion
