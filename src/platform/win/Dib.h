#pragma once
// Sizes of packed device-independent bitmaps: a BITMAPINFOHEADER, then the colour table or
// masks it announces, then the pixels. All arithmetic is overflow-checked and the dimensions
// are capped, so a hostile header gives "no size" rather than a huge or wrapped allocation.

#include "platform/win/Records.h"

#include <cstddef>
#include <optional>

namespace win {

inline constexpr LONG MaxDibDimension = 16384;

// Bytes of colour table or masks after the header: biClrUsed entries (all 2^bits when 0) for
// up to 8 bits per pixel, three masks for BI_BITFIELDS, nothing otherwise.
std::optional<std::size_t> dibColourTableBytes(const BITMAPINFOHEADER& h);

// Bytes of one uncompressed row, padded to a multiple of 4.
std::optional<std::size_t> dibStride(LONG width, WORD bitCount);

// Bytes of the pixels: rows × stride for BI_RGB and BI_BITFIELDS, biSizeImage otherwise.
std::optional<std::size_t> dibImageBytes(const BITMAPINFOHEADER& h);

bool dibDimensionsValid(LONG width, LONG height);

// The header every bitmap of ours starts from: its own size, one plane and the fields given;
// the colour counts and the resolution zero. imageBytes may be 0 for BI_RGB.
BITMAPINFOHEADER bitmapHeader(LONG width, LONG height, WORD bitCount, DWORD compression,
                              DWORD imageBytes);

} // namespace win
