#pragma once
// The packed bitmaps that the codec manager returns: header, then pixels, in one movable block.

#include "platform/win/GlobalMemory.h"
#include "platform/win/Records.h"

#include <cstddef>

namespace vcm {

// A packed bitmap being filled: allocated and locked on construction, freed on destruction
// unless handed over with release().
class PackedDib {
public:
    PackedDib(const win::BITMAPINFOHEADER& header, std::size_t imageBytes);
    ~PackedDib();
    PackedDib(const PackedDib&) = delete;
    PackedDib& operator=(const PackedDib&) = delete;

    bool ok() const { return pixels_ != nullptr; }
    win::BYTE* pixels() const { return pixels_; }
    // Unlocks the block and gives up ownership of it.
    win::HGLOBAL release();

private:
    win::HGLOBAL handle_ = nullptr;
    win::BYTE* pixels_ = nullptr;
};

} // namespace vcm
