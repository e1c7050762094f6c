/*
 * Works out the sizes of a bitmap's parts from its header fields and builds fresh headers. For
 * uncompressed pixels dibImageBytes checks the dimensions, then multiplies the stride by the row
 * count. An empty optional means the header is refused.
 */
#include "platform/win/Dib.h"

#include <cstdlib>

namespace win {

bool dibDimensionsValid(LONG width, LONG height) {
    return width > 0 && width <= MaxDibDimension && height != 0 && height >= -MaxDibDimension &&
           height <= MaxDibDimension;
}

std::optional<std::size_t> dibColourTableBytes(const BITMAPINFOHEADER& h) {
    if (h.biCompression == BI_BITFIELDS) {
        return 12;
    }
    if (h.biBitCount == 0 || h.biBitCount > 8) {
        return 0;
    }
    const std::size_t full = std::size_t{1} << h.biBitCount;
    // With biClrUsed 0, 4 bits per pixel give 16 entries, 64 bytes.
    const std::size_t used = h.biClrUsed == 0 ? full : h.biClrUsed;
    if (used > full) {
        return std::nullopt;
    }
    return used * sizeof(RGBQUAD);
}

std::optional<std::size_t> dibStride(LONG width, WORD bitCount) {
    if (width <= 0 || width > MaxDibDimension || bitCount == 0 || bitCount > 32) {
        return std::nullopt;
    }
    const std::size_t bits = static_cast<std::size_t>(width) * bitCount;
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words, 12 bytes.
    return ((bits + 31) / 32) * 4;
}

std::optional<std::size_t> dibImageBytes(const BITMAPINFOHEADER& h) {
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) {
        // The stored size is returned as it stands, with no check on the dimensions.
        return h.biSizeImage;
    }
    if (!dibDimensionsValid(h.biWidth, h.biHeight)) {
        return std::nullopt;
    }
    const auto stride = dibStride(h.biWidth, h.biBitCount);
    if (!stride) {
        return std::nullopt;
    }
    // A negative height marks top-down rows, so only its magnitude counts here.
    return *stride * static_cast<std::size_t>(std::labs(h.biHeight));
}

BITMAPINFOHEADER bitmapHeader(LONG width, LONG height, WORD bitCount, DWORD compression,
                              DWORD imageBytes) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    h.biSizeImage = imageBytes;
    return h;
}

} // namespace win
