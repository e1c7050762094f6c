/*
 * Turns a packed bitmap into an upright RGB32 image. The header is checked and matched to a Qt
 * format with the same byte layout, the pixel rows are wrapped where they lie, and the result is
 * flipped or copied and then converted. The image returned therefore keeps no pointer into the
 * caller's memory.
 */
#include "platform/mci/DibImage.h"

#include "platform/win/Dib.h"

#include <cstdlib>
#include <cstring>

namespace mci {

namespace {

using win::BITMAPINFOHEADER;
using win::BYTE;
using win::DWORD;

QImage::Format sixteenBitFormat(const BITMAPINFOHEADER& h, const BYTE* masks) {
    if (h.biCompression == win::BI_RGB) {
        return QImage::Format_RGB555;
    }
    // Only bitmaps with masks get here, since rowFormat turns away other compressions. The masks
    // are copied out because the packed bytes need not be aligned for a DWORD.
    DWORD m[3];
    std::memcpy(m, masks, sizeof m);
    if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) {
        return QImage::Format_RGB16;
    }
    if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) {
        return QImage::Format_RGB555;
    }
    return QImage::Format_Invalid;
}

// The Qt format whose bytes in memory are the bitmap's rows as they stand.
QImage::Format rowFormat(const BITMAPINFOHEADER& h, const BYTE* table) {
    const bool bitfields = h.biCompression == win::BI_BITFIELDS;
    if (!bitfields && h.biCompression != win::BI_RGB) {
        return QImage::Format_Invalid;
    }
    switch (h.biBitCount) {
    case 8:
        return bitfields ? QImage::Format_Invalid : QImage::Format_Indexed8;
    case 16:
        return sixteenBitFormat(h, table);
    case 24:
        return bitfields ? QImage::Format_Invalid : QImage::Format_BGR888;
    case 32:
        return QImage::Format_RGB32; // BGRX in memory; 32-bit masks are always 8-8-8 here
    default:
        return QImage::Format_Invalid;
    }
}

QList<QRgb> colourTable(const BYTE* table, std::size_t bytes) {
    QList<QRgb> colours;
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        // Entries are stored blue, green, red, reserved, so the bytes 0, 0, 255, 0 make red.
        colours << qRgb(table[i + 2], table[i + 1], table[i]);
    }
    colours.resize(256, qRgb(0, 0, 0)); // indexes beyond the table show black
    return colours;
}

} // namespace

QImage imageFromPackedDib(const void* dib) {
    if (!dib) {
        return {};
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    const auto table = win::dibColourTableBytes(h);
    const auto stride = win::dibStride(h.biWidth, h.biBitCount);
    if (h.biSize < sizeof h || !win::dibDimensionsValid(h.biWidth, h.biHeight) || !table ||
        !stride) {
        return {};
    }
    const auto* tableStart = static_cast<const BYTE*>(dib) + h.biSize;
    const QImage::Format format = rowFormat(h, tableStart);
    if (format == QImage::Format_Invalid) {
        return {};
    }
    const int rows = std::abs(h.biHeight);
    // Borrows the caller's pixels. The stride is passed along because bitmap rows are padded to
    // four bytes: an 8-bit row 5 pixels wide takes 8.
    const QImage wrapped(tableStart + *table, h.biWidth, rows, static_cast<qsizetype>(*stride),
                         format);
    // A positive height means the bottom row comes first, so the rows are flipped.
    QImage upright = h.biHeight > 0 ? wrapped.mirrored(false, true) : wrapped.copy();
    // Must precede the conversion, which looks each index up in this table.
    if (format == QImage::Format_Indexed8) {
        upright.setColorTable(colourTable(tableStart, *table));
    }
    return upright.convertToFormat(QImage::Format_RGB32);
}

} // namespace mci
