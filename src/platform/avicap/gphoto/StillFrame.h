#pragma once
// A still made into a movie frame: decoded at the movie size (vcm::DecodeJpegCovering) and
// encoded as MJPG.

#include "platform/avicap/file/VideoFormat.h"
#include "platform/avicap/formats/FrameCoder.h"

#include <QSize>

#include <cstdint>
#include <vector>

namespace avicap {

// MJPG at the size, with room for the largest frame; the size must be even and valid.
VideoFormat stillMovieFormat(QSize size);

class StillFrameMaker {
public:
    // False when the still is no JPEG that decodes whole, or the frame cannot be encoded;
    // frame is then left as it was. still is the still's own size.
    bool make(const std::uint8_t* jpeg, std::size_t size, const VideoFormat& movie, int quality,
              std::vector<std::uint8_t>& frame, QSize& still);

private:
    FrameCoder coder_;
    std::vector<std::uint8_t> pixels_; // the decoded still, its memory used again
};

} // namespace avicap
