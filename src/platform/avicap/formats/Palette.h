#pragma once
// Palettes for 8-bit frames: the fixed palette used until the user builds one, and a palette
// built from sampled frames. Frames are quantised to a palette through dib::PaletteIndex.

#include "platform/win/Records.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

namespace avicap {

inline constexpr int MinPaletteColours = 2;
inline constexpr int MaxPaletteColours = 256;

// 256 colours: a 6x6x6 colour cube followed by 40 greys between its grey levels.
std::vector<win::RGBQUAD> defaultPalette();

// A palette of at most `colours` (clamped to 2..256) made from the pixels of all the frames by
// median cut. When the frames hold no more distinct colours than that, the palette is exactly
// those colours. Deterministic; empty when the frames hold no pixels.
std::vector<win::RGBQUAD> buildPalette(const std::vector<QImage>& frames, int colours);

bool samePalette(const std::vector<win::RGBQUAD>& a, const std::vector<win::RGBQUAD>& b);

} // namespace avicap
