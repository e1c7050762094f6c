#pragma once
// A video format as the capture facility holds it: the bitmap header with its colour table
// (8 bits per pixel) or its three masks (BI_BITFIELDS). packed() is the form handed out by the
// format message and written into the capture file's stream format.

#include "platform/win/Records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace avicap {

struct VideoFormat {
    win::BITMAPINFOHEADER header{};
    std::vector<win::RGBQUAD> colours;
    std::array<win::DWORD, 3> masks{};

    bool isCompressed() const {
        return header.biCompression != win::BI_RGB && header.biCompression != win::BI_BITFIELDS;
    }
    // Header and colour table (or masks), little-endian, as one run of bytes.
    std::vector<std::uint8_t> packed() const;
    std::size_t packedSize() const;
    // Bytes of one uncompressed frame; biSizeImage (the largest frame) when compressed.
    std::size_t frameBytes() const;

    // The format from its packed form; false when the bytes do not hold a valid format.
    static bool fromPacked(const std::uint8_t* data, std::size_t size, VideoFormat& out);
};

} // namespace avicap
