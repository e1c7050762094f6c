#include "platform/encoder/Encoder.h"

namespace encoder {

bool needsEvenSize(Codec codec) {
    return codec == Codec::H264 || codec == Codec::Vp9 || codec == Codec::Jpeg;
}

bool writesMovie(Codec codec) { return codec != Codec::Png && codec != Codec::Jpeg; }

QString checkSettings(const Settings& s) {
    if (s.width <= 0 || s.height <= 0) {
        return QStringLiteral("The picture size %1 x %2 is empty.").arg(s.width).arg(s.height);
    }
    if (needsEvenSize(s.codec) && (s.width % 2 != 0 || s.height % 2 != 0)) {
        return QStringLiteral("The picture size %1 x %2 must be even for this format.")
            .arg(s.width)
            .arg(s.height);
    }
    if (s.rate <= 0) {
        return QStringLiteral("The rate of %1 pictures a second is not one a movie can have.")
            .arg(s.rate);
    }
    if (s.quality < BestQuality || s.quality > WorstQuality) {
        return QStringLiteral("The quality %1 lies outside %2 to %3.")
            .arg(s.quality)
            .arg(BestQuality)
            .arg(WorstQuality);
    }
    return {};
}

// The program and the module each hold the interfaces' type information: writers made in one
// are used and checked in the other.
MovieWriter::~MovieWriter() = default;
StillWriter::~StillWriter() = default;

} // namespace encoder
