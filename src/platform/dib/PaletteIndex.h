#pragma once
// The nearest-colour lookup that quantises pictures to a palette of up to 256 colours: the
// entry for every 15-bit colour, built once per palette, so that an 8-bit row costs one table
// look-up per pixel.

#include "platform/win/Records.h"

#include <QRgb>
#include <cstdint>
#include <vector>

namespace dib {

class PaletteIndex {
public:
    // Entries past the 256th are left out.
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

} // namespace dib
