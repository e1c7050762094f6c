#pragma once
// A packed bitmap (header, colour table or masks, pixels) as a picture to paint: 8 bits with
// its colour table, 16 bits as 555 or 565, 24 and 32 bits, rows bottom-up or top-down as the
// header's height says.

#include <QImage>

namespace mci {

// Format_RGB32, upright; null for a header we cannot show.
QImage imageFromPackedDib(const void* dib);

} // namespace mci
