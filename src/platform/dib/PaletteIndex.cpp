#include "platform/dib/PaletteIndex.h"

#include <algorithm>
#include <limits>

namespace dib {
namespace {

constexpr std::size_t MaxEntries = 256;

int squaredDistance(const win::RGBQUAD& c, int r2, int g2, int b2) {
    // Coordinates are doubled so that a bucket's centre lies on a whole number.
    const int dr = 2 * c.rgbRed - r2;
    const int dg = 2 * c.rgbGreen - g2;
    const int db = 2 * c.rgbBlue - b2;
    return dr * dr + dg * dg + db * db;
}

} // namespace

PaletteIndex::PaletteIndex(const std::vector<win::RGBQUAD>& palette)
    : palette_(palette.begin(), palette.begin() + std::min(palette.size(), MaxEntries)),
      table_(std::size_t{1} << 15, 0) {
    if (palette_.empty()) {
        return;
    }
    for (int key = 0; key < (1 << 15); ++key) {
        // The middle of the bucket: 8v + 3.5 in doubled coordinates.
        const int r2 = 16 * (key >> 10) + 7;
        const int g2 = 16 * ((key >> 5) & 31) + 7;
        const int b2 = 16 * (key & 31) + 7;
        int best = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int d = squaredDistance(palette_[i], r2, g2, b2);
            if (d < best) {
                best = d;
                table_[key] = static_cast<std::uint8_t>(i);
            }
        }
    }
}

} // namespace dib
