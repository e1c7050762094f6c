#pragma once
// Stills from a camera: a JPEG of many megapixels decoded straight to the smaller size a movie
// frame needs, by libjpeg-turbo's scaled decode, which skips most of the work of a full-size
// decode followed by a downscale.

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcm {

struct JpegSize {
    int width = 0;
    int height = 0;
};

// The picture's size; false when the bytes are no JPEG header it can read.
bool JpegDimensions(const std::uint8_t* data, std::size_t size, JpegSize& out);

// Decodes the JPEG at the smallest of libjpeg-turbo's halving scales (1/8, 1/4, 1/2, 1) that gives at
// least minWidth x minHeight, or at full size when none does: top-down 32-bit rows, blue first
// and the fourth byte 255, no padding. decoded is the size the pixels have. False for damaged
// data or a picture beyond the cap of frame dimensions.
bool DecodeJpegScaled(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                      JpegSize& decoded, std::vector<std::uint8_t>& pixels);

// The still's size scaled, shape kept, to the smallest that covers the target's.
QSize CoverSize(QSize still, QSize target);

// The part of a picture that a frame of another size keeps: its middle, of the frame's shape,
// as large as the picture holds. Empty when either size is.
QRect KeptPart(QSize picture, QSize frame);

// The JPEG at exactly the target size: decoded at the smallest halving scale that covers it,
// cut from its middle to the target's shape where the shapes differ, and scaled smoothly. The
// picture may use pixels as its memory, which is used again from one still to the next. A null
// picture for damaged data; full is the still's own size whenever its header could be read.
QImage DecodeJpegCovering(const std::uint8_t* data, std::size_t size, QSize target,
                          std::vector<std::uint8_t>& pixels, QSize& full);

} // namespace vcm
