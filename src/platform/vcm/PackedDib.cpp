/*
 * Builds a header and its pixels in one global memory block. The lock taken by the constructor
 * lasts until release() or destruction, so pixels() stays valid meanwhile; ok() must be checked
 * before writing.
 */
#include "platform/vcm/PackedDib.h"

#include <cstring>
#include <limits>

namespace vcm {

PackedDib::PackedDib(const win::BITMAPINFOHEADER& header, std::size_t imageBytes) {
    constexpr std::size_t headerBytes = sizeof(win::BITMAPINFOHEADER);
    // Otherwise the sum could wrap and give a large image a tiny block.
    if (imageBytes > std::numeric_limits<std::size_t>::max() - headerBytes) {
        return;
    }
    handle_ = win::GlobalAlloc(win::GMEM_MOVEABLE, headerBytes + imageBytes);
    auto* base = static_cast<win::BYTE*>(win::GlobalLock(handle_));
    if (!base) {
        return;
    }
    std::memcpy(base, &header, headerBytes);
    pixels_ = base + headerBytes;
}

PackedDib::~PackedDib() {
    if (handle_) {
        win::GlobalUnlock(handle_);
        win::GlobalFree(handle_);
    }
}

win::HGLOBAL PackedDib::release() {
    win::HGLOBAL h = handle_;
    if (h) {
        win::GlobalUnlock(h);
    }
    handle_ = nullptr;
    pixels_ = nullptr;
    return h;
}

} // namespace vcm
