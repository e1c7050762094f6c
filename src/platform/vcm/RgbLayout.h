#pragma once
// The uncompressed side of the codecs: how a 24- or 32-bit BI_RGB frame is laid out.

#include "platform/win/Records.h"

#include <cstddef>
#include <optional>

namespace vcm {

struct RgbLayout {
    win::LONG width = 0;
    win::LONG height = 0; // rows, always positive
    int bytesPerPixel = 3;
    std::size_t stride = 0; // padded to 4 bytes
    bool topDown = false;

    std::size_t imageBytes() const { return stride * static_cast<std::size_t>(height); }
    win::WORD bitCount() const { return static_cast<win::WORD>(bytesPerPixel * 8); }
    // Row y counted from the top of the picture, whichever way the rows are stored.
    template <typename Byte> Byte* rowFromTop(Byte* pixels, win::LONG y) const {
        const win::LONG stored = topDown ? y : height - 1 - y;
        return pixels + static_cast<std::size_t>(stored) * stride;
    }
};

// Layout of a 24- or 32-bit BI_RGB frame; a negative height means top-down. Null for any
// other format or for dimensions outside the cap.
std::optional<RgbLayout> rgbLayout(win::LONG width, win::LONG height, win::WORD bitCount);

// Layout of the frame a BI_RGB header describes; null when it is not 24 or 32 bits, or when a
// non-zero biSizeImage is too small for its rows.
std::optional<RgbLayout> rgbLayoutOf(const win::BITMAPINFOHEADER& h);

win::BITMAPINFOHEADER rgbHeader(const RgbLayout& layout);

// Zeroes the bytes between the end of each row's pixels and the next row.
void clearRowPadding(const RgbLayout& layout, win::BYTE* pixels);

} // namespace vcm
