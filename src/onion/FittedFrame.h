#pragma once
// A stored frame (or ghost) of the movie's size laid over a live picture of another size, as
// a still camera's live view is: it covers the part of the live picture that a grab keeps, the
// middle of the movie's shape, as large as fits. It is scaled to that part once, and again
// only when its pixels or the part change, so that the live frames in between cost a blend.

#include "onion/PlayFileFrame.h"
#include "platform/win/Records.h"

#include <QImage>
#include <QSize>

#include <vector>

namespace onion {

class FittedFrame {
public:
    // The stored frame scaled to size, its rows bottom-up as the frame's and of its depth; null
    // for a depth other than 16, 24 and 32 bits (a palette does not scale), a frame shorter than
    // its header says or an empty size. Valid until the next call.
    const QImage* Fit(const StoredFrame& stored, QSize size);

private:
    win::BITMAPINFOHEADER header_{}; // of the frame scaled
    std::vector<win::BYTE> source_;  // its pixels, to tell when they change
    QImage scaled_;
};

} // namespace onion
