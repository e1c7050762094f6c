#include "platform/vcm/JpegStill.h"

#include "platform/win/Dib.h"

#include <turbojpeg.h>


namespace vcm {
namespace {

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
    return tjDecompress2(decoder.handle, data, static_cast<unsigned long>(size), pixels.data(),
                         decoded.width, static_cast<int>(stride), decoded.height, TJPF_BGRX,
                         TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) == 0;
}

} // namespace vcm
