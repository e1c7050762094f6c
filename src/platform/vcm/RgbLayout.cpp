/*
 * Describes how a 24- or 32-bit BI_RGB frame lies in memory and turns that description back into a
 * header. The sign of the height becomes topDown, so users of a layout count rows without minding
 * the sign, and rgbHeader puts it back.
 */
#include "platform/vcm/RgbLayout.h"

#include "platform/win/Dib.h"

#include <cstdlib>
#include <cstring>

namespace vcm {

std::optional<RgbLayout> rgbLayout(win::LONG width, win::LONG height, win::WORD bitCount) {
    if ((bitCount != 24 && bitCount != 32) || !win::dibDimensionsValid(width, height)) {
        return std::nullopt;
    }
    const auto stride = win::dibStride(width, bitCount);
    if (!stride) {
        return std::nullopt;
    }
    RgbLayout layout;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.bytesPerPixel = bitCount / 8;
    layout.stride = *stride;
    layout.topDown = height < 0;
    return layout;
}

std::optional<RgbLayout> rgbLayoutOf(const win::BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(win::BITMAPINFOHEADER) || h.biCompression != win::BI_RGB) {
        return std::nullopt;
    }
    auto layout = rgbLayout(h.biWidth, h.biHeight, h.biBitCount);
    // Zero is allowed, as BI_RGB headers may leave the size out. A 24-bit frame of 5x2 has 16-byte
    // rows and needs 32 bytes, so a stated 30 is refused.
    if (layout && h.biSizeImage != 0 && h.biSizeImage < layout->imageBytes()) {
        return std::nullopt;
    }
    return layout;
}

win::BITMAPINFOHEADER rgbHeader(const RgbLayout& layout) {
    return win::bitmapHeader(layout.width, layout.topDown ? -layout.height : layout.height,
                             layout.bitCount(), win::BI_RGB,
                             static_cast<win::DWORD>(layout.imageBytes()));
}

void clearRowPadding(const RgbLayout& layout, win::BYTE* pixels) {
    // At 24 bits a width of 5 uses 15 of 16 bytes, so one byte per row is cleared; 32-bit rows
    // have no padding.
    const std::size_t used = static_cast<std::size_t>(layout.width) * layout.bytesPerPixel;
    if (used == layout.stride) {
        return;
    }
    for (win::LONG y = 0; y < layout.height; ++y) {
        win::BYTE* row = pixels + static_cast<std::size_t>(y) * layout.stride;
        std::memset(row + used, 0, layout.stride - used);
    }
}

} // namespace vcm
