#include "onion/FittedFrame.h"

#include "platform/win/Dib.h"

#include <cstring>
#include <optional>

namespace onion {
namespace {

// The picture format whose rows are a DIB's of that depth; Invalid where there is none.
QImage::Format formatOf(win::WORD bitCount) {
    switch (bitCount) {
    case 16:
        return QImage::Format_RGB16; // 5-6-5, as the blend reads 16-bit pixels
    case 24:
        return QImage::Format_BGR888;
    case 32:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

bool sameShape(const win::BITMAPINFOHEADER& a, const win::BITMAPINFOHEADER& b) {
    return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount;
}

} // namespace

const QImage* FittedFrame::Fit(const StoredFrame& stored, QSize size) {
    const win::BITMAPINFOHEADER& h = stored.header;
    const QImage::Format format = formatOf(h.biBitCount);
    const std::optional<std::size_t> stride = win::dibStride(h.biWidth, h.biBitCount);
    if (format == QImage::Format_Invalid || !stride || h.biHeight <= 0 || size.isEmpty() ||
        !stored.pixels) {
        return nullptr;
    }
    const std::size_t bytes = *stride * static_cast<std::size_t>(h.biHeight);
    if (bytes > stored.pixelBytes) {
        return nullptr;
    }
    if (scaled_.size() == size && sameShape(header_, h) && source_.size() == bytes &&
        std::memcmp(source_.data(), stored.pixels, bytes) == 0) {
        return &scaled_;
    }
    source_.assign(stored.pixels, stored.pixels + bytes);
    header_ = h;
    // Read top-down, the bottom-up rows scale into bottom-up rows.
    const QImage frame(source_.data(), h.biWidth, h.biHeight, static_cast<qsizetype>(*stride),
                       format);
    scaled_ =
        frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
    return &scaled_;
}

} // namespace onion
