#include "platform/avicap/gphoto/StillFrame.h"

#include "platform/vcm/JpegStill.h"
#include "platform/win/Dib.h"

#include <QImage>

#include <cmath>

namespace avicap {

VideoFormat stillMovieFormat(QSize size) {
    VideoFormat f;
    const auto pixels = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    f.header = win::bitmapHeader(size.width(), size.height(), 24, FccMjpg,
                                 static_cast<win::DWORD>(pixels * 3));
    return f;
}

QSize coverSize(QSize still, QSize movie) {
    if (still.isEmpty() || movie.isEmpty()) {
        return movie;
    }
    const double scale = std::max(double(movie.width()) / still.width(),
                                  double(movie.height()) / still.height());
    return {std::max(movie.width(), int(std::lround(still.width() * scale))),
            std::max(movie.height(), int(std::lround(still.height() * scale)))};
}

bool StillFrameMaker::make(const std::uint8_t* jpeg, std::size_t size, const VideoFormat& movie,
                           int quality, std::vector<std::uint8_t>& frame, QSize& still) {
    vcm::JpegSize full;
    if (!vcm::JpegDimensions(jpeg, size, full)) {
        return false;
    }
    still = QSize(full.width, full.height);
    const QSize target(movie.header.biWidth, std::abs(movie.header.biHeight));
    const QSize cover = coverSize(still, target);
    vcm::JpegSize decoded;
    if (!vcm::DecodeJpegScaled(jpeg, size, cover.width(), cover.height(), decoded, pixels_)) {
        return false;
    }
    QImage picture(pixels_.data(), decoded.width, decoded.height, decoded.width * 4,
                   QImage::Format_RGB32);
    if (picture.size() != cover) {
        picture = picture.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QPoint corner((cover.width() - target.width()) / 2,
                        (cover.height() - target.height()) / 2);
    if (cover != target) {
        picture = picture.copy(QRect(corner, target));
    }
    std::vector<std::uint8_t> encoded;
    if (!coder_.encode(picture, movie, quality, encoded)) {
        return false;
    }
    frame = std::move(encoded);
    return true;
}

} // namespace avicap
