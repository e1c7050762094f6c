#pragma once
// The camera's pictures: the test scene at the picture's size, its counter stamped in black
// and white cells over the top quarter, coded as JPEG; and the raw file a RAW setting adds.

#include "support/fakeptpip/Wire.h"

#include <cstdint>
#include <optional>

namespace fakeptpip {

Bytes jpegPicture(std::uint32_t counter, int width, int height);

// A stand-in for a raw file: a small header, then the picture's grey levels row by row.
Bytes rawPicture(std::uint32_t counter, int width, int height);

} // namespace fakeptpip
