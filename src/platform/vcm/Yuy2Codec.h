#pragma once
// YUY2 (YUYV): pairs of pixels stored as Y0 U Y1 V, rows top-down and never padded, BT.601
// limited range (Y 16 to 235, chroma 16 to 240) as webcams deliver it. Widths must be even.

#include "platform/vcm/Codec.h"

namespace vcm {

// Row conversions for even widths, pixels in B G R (and a fourth byte) order. decodeYuy2Row
// writes 255 into the fourth byte of 4-byte pixels; encodeYuy2Row ignores that byte and takes
// each pair's chroma from the mean of its two pixels.
void decodeYuy2Row(const win::BYTE* yuyv, win::LONG width, win::BYTE* bgr, int bytesPerPixel);
void encodeYuy2Row(const win::BYTE* bgr, win::LONG width, int bytesPerPixel, win::BYTE* yuyv);

class Yuy2Codec final : public Codec {
public:
    bool acceptsFormat(win::FOURCC compression) const override;
    bool checkFrame(const win::BITMAPINFOHEADER& in, const win::BYTE* bits) override;
    bool decode(const win::BITMAPINFOHEADER& in, const win::BYTE* bits, const RgbLayout& out,
                win::BYTE* pixels) override;
    win::HGLOBAL encode(const RgbLayout& in, const win::BYTE* bits, win::LONG quality) override;
};

} // namespace vcm
