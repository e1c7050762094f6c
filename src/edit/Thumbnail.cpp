/*
 * Reads one frame of a take and turns its bitmap into a QImage of the size asked for. GetTakeFrame
 * fills a StoredFrame, pictureOf checks its header and unpacks it row by row, and TakeThumbnail
 * scales the result. A failure at any of these stages comes back as a null image.
 */
#include "edit/Thumbnail.h"

#include "onion/PlayFileFrame.h"
#include "platform/dib/FrameRows.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"

#include <array>
#include <cstdlib>

namespace edit {
namespace {

using RowUnpack = void (*)(const std::uint8_t*, int, QRgb*);

// Blue is 0x001F in both 16-bit layouts, so red and green are enough to tell 5-5-5 from 5-6-5.
bool masksAre(const std::uint8_t* masks, std::uint32_t red, std::uint32_t green) {
    return win::loadLE32(masks) == red && win::loadLE32(masks + 4) == green &&
           win::loadLE32(masks + 8) == 0x001F;
}

// The row conversion of an uncompressed bitmap other than 8 bits; null for one we do not show.
RowUnpack rowsOf(const win::BITMAPINFOHEADER& h, const std::uint8_t* masks) {
    const dib::FrameRows& rows = dib::fastFrameRows();
    const bool bitfields = h.biCompression == win::BI_BITFIELDS;
    if (!bitfields && h.biCompression != win::BI_RGB) {
        return nullptr;
    }
    switch (h.biBitCount) {
    case 16:
        // Plain BI_RGB at 16 bits means 5-5-5; the short-circuit then leaves the masks unread.
        if (!bitfields || masksAre(masks, 0x7C00, 0x03E0)) {
            return rows.unpackRgb555;
        }
        return masksAre(masks, 0xF800, 0x07E0) ? rows.unpackRgb565 : nullptr;
    case 24:
        return bitfields ? nullptr : rows.unpackRgb24;
    case 32:
        return rows.unpackRgb32;
    default:
        return nullptr;
    }
}

// The frame the getter handed out, at full size with its rows from the top.
QImage pictureOf(const onion::StoredFrame& frame) {
    const win::BITMAPINFOHEADER& h = frame.header;
    const auto table = win::dibColourTableBytes(h);
    const auto stride = win::dibStride(h.biWidth, h.biBitCount);
    // The order of the tests matters: stride is dereferenced only once it holds a value, and the
    // dimensions are checked before abs and the product use them.
    if (!table || !stride || !win::dibDimensionsValid(h.biWidth, h.biHeight) ||
        frame.pixelBytes < *stride * static_cast<std::size_t>(std::abs(h.biHeight))) {
        return {};
    }
    const std::uint8_t* tableAt = frame.pixels - *table;
    std::array<QRgb, 256> colours{};
    colours.fill(qRgb(0, 0, 0)); // indexes beyond the table show black
    const bool palette = h.biBitCount == 8 && h.biCompression == win::BI_RGB;
    // Entries are four bytes, blue first. A table of 64 bytes fills 16 colours: i = 15 still meets
    // 4 * 15 + 4 <= 64.
    for (std::size_t i = 0; palette && i < 256 && 4 * i + 4 <= *table; ++i) {
        colours[i] = qRgb(tableAt[4 * i + 2], tableAt[4 * i + 1], tableAt[4 * i]);
    }
    const RowUnpack unpack = palette ? nullptr : rowsOf(h, tableAt);
    if (!palette && !unpack) {
        return {};
    }
    const int width = h.biWidth;
    const int height = std::abs(h.biHeight);
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        // A positive biHeight stores the bottom row first: with height 3, y = 0 reads stored row
        // 2.
        const std::size_t row = static_cast<std::size_t>(h.biHeight > 0 ? height - 1 - y : y);
        const std::uint8_t* src = frame.pixels + *stride * row;
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (palette) {
            dib::fastFrameRows().unpackPalette8(src, width, colours.data(), dst);
        } else {
            unpack(src, width, dst);
        }
    }
    return picture;
}

} // namespace

QImage TakeThumbnail(const take::TakeState& take, std::int32_t frame, QSize size) {
    onion::StoredFrame stored;
    if (!onion::GetTakeFrame(take, frame, stored)) {
        return {};
    }
    const QImage picture = pictureOf(stored);
    // The getter is closed only after pictureOf has read the pixels, and before the null check so
    // that both paths close it.
    avifile::AVIStreamGetFrameClose(stored.getter);
    if (picture.isNull()) {
        return {};
    }
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace edit
