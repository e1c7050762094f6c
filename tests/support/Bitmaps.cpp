/*
 * Adds the colour table's bytes to the 40 header bytes, so a 1024-byte table gives 1064.
 */
#include "support/Bitmaps.h"

#include "platform/win/Dib.h"

namespace testsupport {

std::optional<std::size_t> dibFormatBytes(const win::BITMAPINFOHEADER& h) {
    const auto table = win::dibColourTableBytes(h);
    if (!table) {
        return std::nullopt;
    }
    return sizeof(win::BITMAPINFOHEADER) + *table;
}

} // namespace testsupport
