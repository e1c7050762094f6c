#pragma once
// Sizes in the packed bitmaps the frame getter hands out, whose headers are always the 40
// bytes of a BITMAPINFOHEADER.

#include "platform/win/Records.h"

#include <cstddef>
#include <optional>

namespace testsupport {

// Header plus colour table; none when the header announces more colours than its depth has.
std::optional<std::size_t> dibFormatBytes(const win::BITMAPINFOHEADER& h);

} // namespace testsupport
