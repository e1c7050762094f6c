/*
 * Describes the MJPG movie format for a picture size and turns a camera's JPEG into one frame of
 * it.
 */
#include "platform/avicap/gphoto/StillFrame.h"

#include "platform/vcm/JpegStill.h"
#include "platform/win/Dib.h"

#include <cstdlib>

namespace avicap {

VideoFormat stillMovieFormat(QSize size) {
    VideoFormat f;
    const auto pixels = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    // Three bytes a pixel bound the frame: 640 x 480 gives 921600.
    f.header = win::bitmapHeader(size.width(), size.height(), 24, FccMjpg,
                                 static_cast<win::DWORD>(pixels * 3));
    return f;
}

bool StillFrameMaker::make(const std::uint8_t* jpeg, std::size_t size, const VideoFormat& movie,
                           int quality, std::vector<std::uint8_t>& frame, QSize& still) {
    // A DIB height may be negative, meaning top-down rows; the decoder needs the plain size.
    const QSize target(movie.header.biWidth, std::abs(movie.header.biHeight));
    const QImage picture = vcm::DecodeJpegCovering(jpeg, size, target, pixels_, still);
    // Encoding goes to a local buffer, so a failure leaves the caller's frame untouched.
    std::vector<std::uint8_t> encoded;
    if (picture.isNull() || !coder_.encode(picture, movie, quality, encoded)) {
        return false;
    }
    frame = std::move(encoded);
    return true;
}

} // namespace avicap
