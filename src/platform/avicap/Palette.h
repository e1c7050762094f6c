#pragma once
// Palettes for 8-bit frames: the fixed palette used until the user builds one, a palette built
// from sampled frames, and the nearest-colour lookup that quantises frames to a palette.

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

// The nearest palette entry for every 15-bit colour, built once per palette, so that quantising
// a frame costs one table look-up per pixel.
class PaletteIndex {
public:
    explicit PaletteIndex(const std::vector<win::RGBQUAD>& palette);

    std::uint8_t operator()(QRgb c) const { return table_[bucket(c)]; }
    // The 15-bit colour a pixel falls in, and the table of entries indexed by it.
    static std::uint32_t bucket(QRgb c) {
        return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
    }
    const std::uint8_t* buckets() const { return table_.data(); }
    const std::vector<win::RGBQUAD>& palette() const { return palette_; }

private:
    std::vector<win::RGBQUAD> palette_;
    std::vector<std::uint8_t> table_;
};

} // namespace avicap
