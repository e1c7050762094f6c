/*
 * Turns a JPEG into a picture of exactly the size asked for. DecodeJpegCovering reads the header,
 * gets from CoverSize how large the decode must be, lets DecodeJpegScaled pick a reduced scale
 * that still reaches it, then cuts out the KeptPart and scales that. Each decoding step makes its
 * own TurboJPEG handle, so the calls share no state but the pixel buffer passed in.
 */
#include "platform/vcm/JpegStill.h"

#include "platform/win/Dib.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace vcm {
namespace {

// Owns one handle, which is null when it could not be made; readHeader tests for that. Copying is
// off because two owners would destroy the same handle.
struct Decoder {
    Decoder() : handle(tjInitDecompress()) {}
    ~Decoder() {
        if (handle) {
            tjDestroy(handle);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    tjhandle handle;
};

// The dimension check belongs here so that no buffer is sized from an unchecked header. out may
// already be written when the result is false.
bool readHeader(tjhandle decoder, const std::uint8_t* data, std::size_t size, JpegSize& out) {
    int subsampling = 0;
    int colourspace = 0;
    return decoder && size > 0 &&
           tjDecompressHeader3(decoder, data, static_cast<unsigned long>(size), &out.width,
                               &out.height, &subsampling, &colourspace) == 0 &&
           win::dibDimensionsValid(out.width, out.height);
}

// The scale's size, rounded up as libjpeg-turbo rounds it.
JpegSize scaled(const JpegSize& full, const tjscalingfactor& f) {
    return {TJSCALED(full.width, f), TJSCALED(full.height, f)};
}

// Starts from the full size, which stays the answer when no reduced scale is large enough. A
// 4000x3000 still with a minimum of 900x600 gives 1000x750 (1/4), as 1/8 would be only 500x375.
JpegSize smallestScaleOver(const JpegSize& full, int minWidth, int minHeight) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    JpegSize best = full;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor& f = factors[i];
        const JpegSize s = scaled(full, f);
        // The halving scales have libjpeg-turbo's fast reduced transforms; 3/8 and the like
        // decode fewer pixels more slowly.
        const bool halving = f.num == 1 && (f.denom & (f.denom - 1)) == 0;
        if (halving && s.width >= minWidth && s.height >= minHeight &&
            std::int64_t{s.width} * s.height < std::int64_t{best.width} * best.height) {
            best = s;
        }
    }
    return best;
}

} // namespace

bool JpegDimensions(const std::uint8_t* data, std::size_t size, JpegSize& out) {
    Decoder decoder;
    return readHeader(decoder.handle, data, size, out);
}

bool DecodeJpegScaled(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                      JpegSize& decoded, std::vector<std::uint8_t>& pixels) {
    Decoder decoder;
    JpegSize full;
    if (!readHeader(decoder.handle, data, size, full)) {
        return false;
    }
    decoded = smallestScaleOver(full, minWidth, minHeight);
    const std::size_t stride = static_cast<std::size_t>(decoded.width) * 4;
    pixels.resize(stride * static_cast<std::size_t>(decoded.height));
    // The size passed is exactly that of one scale, so the library decodes at that scale and fills
    // the whole buffer.
    return tjDecompress2(decoder.handle, data, static_cast<unsigned long>(size), pixels.data(),
                         decoded.width, static_cast<int>(stride), decoded.height, TJPF_BGRX,
                         TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) == 0;
}

QSize CoverSize(QSize still, QSize target) {
    if (still.isEmpty() || target.isEmpty()) {
        return target;
    }
    // The larger ratio covers both sides: 4000x3000 over 1920x1080 has ratios 0.48 and 0.36,
    // giving 1920x1440. The max calls below keep rounding from falling short of the target.
    const double scale =
        std::max(double(target.width()) / still.width(), double(target.height()) / still.height());
    return {std::max(target.width(), int(std::lround(still.width() * scale))),
            std::max(target.height(), int(std::lround(still.height() * scale)))};
}

QRect KeptPart(QSize picture, QSize frame) {
    if (picture.isEmpty() || frame.isEmpty()) {
        return {};
    }
    // The smaller ratio keeps the part inside the picture: 2000x1500 for a 1920x1080 frame gives
    // 2000x1125, starting at row 187.
    const double scale = std::min(double(picture.width()) / frame.width(),
                                  double(picture.height()) / frame.height());
    // A very thin shape could round to zero and a full side could round past the picture, hence
    // both limits.
    const QSize part =
        QSize(int(std::lround(frame.width() * scale)), int(std::lround(frame.height() * scale)))
            .expandedTo({1, 1})
            .boundedTo(picture);
    return {QPoint((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2),
            part};
}

QImage DecodeJpegCovering(const std::uint8_t* data, std::size_t size, QSize target,
                          std::vector<std::uint8_t>& pixels, QSize& full) {
    JpegSize header;
    if (!JpegDimensions(data, size, header)) {
        return {};
    }
    full = QSize(header.width, header.height);
    const QSize cover = CoverSize(full, target);
    JpegSize decoded;
    if (!DecodeJpegScaled(data, size, cover.width(), cover.height(), decoded, pixels)) {
        return {};
    }
    // Only the part the frame keeps is scaled: a still far thinner than the frame, scaled whole
    // to cover it, could take gigabytes.
    const QRect part = KeptPart({decoded.width, decoded.height}, target);
    const std::size_t stride = static_cast<std::size_t>(decoded.width) * 4;
    const std::size_t at =
        static_cast<std::size_t>(part.top()) * stride + static_cast<std::size_t>(part.left()) * 4;
    // Wraps the kept part inside pixels without copying; the stride stays that of the whole
    // decoded row, so each step lands on the same column one row down.
    QImage picture(pixels.data() + at, part.width(), part.height(), static_cast<qsizetype>(stride),
                   QImage::Format_RGB32);
    // Scaling gives the picture memory of its own. Without it the result still points into pixels
    // and holds only until that buffer is changed or freed.
    if (picture.size() != target) {
        picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

} // namespace vcm
