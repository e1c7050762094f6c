/*
 * Turns Settings into an open FFmpeg encoder. openEncoder looks the encoder up by name, fills in
 * size, pixel format and timing, lets setQuality translate the quality number into the codec's own
 * terms, and opens it last, because the options are read at opening.
 */
#include "platform/encoder/Av.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cmath>

namespace encoder::av {
namespace {

const char* encoderName(Codec codec) {
    switch (codec) {
    case Codec::H264:
        return "libx264";
    case Codec::Vp9:
        return "libvpx-vp9";
    case Codec::Gif:
        return "gif";
    case Codec::Ffv1:
        return "ffv1";
    case Codec::Png:
        return "png";
    case Codec::Jpeg:
        return "mjpeg";
    }
    return "";
}

// The quality scale is x264's constant rate factor; the others are stretched onto it.
void setQuality(AVCodecContext& c, const Settings& s) {
    switch (s.codec) {
    case Codec::H264:
        av_opt_set_int(c.priv_data, "crf", s.quality, 0);
        break;
    case Codec::Vp9:
        // Stretches 0..51 onto VP9's 0..63: the default 23 gives 28.4, rounded to 28, and 51 gives
        // 63.
        av_opt_set_int(c.priv_data, "crf", std::lround(s.quality * 63.0 / WorstQuality), 0);
        c.bit_rate = 0; // constant quality, no bit rate aimed at
        av_opt_set_int(c.priv_data, "cpu-used", 4, 0);
        av_opt_set_int(c.priv_data, "row-mt", 1, 0);
        break;
    case Codec::Jpeg:
        c.flags |= AV_CODEC_FLAG_QSCALE;
        // Whole-number division makes steps of five: 0 gives a quantiser of 2, 23 gives 6 and 51
        // gives 12. FF_QP2LAMBDA brings it to the scale global_quality is held in.
        c.global_quality = FF_QP2LAMBDA * (2 + s.quality / 5);
        break;
    case Codec::Ffv1:
        c.level = 3; // slices, so that the encoder's threads share a picture
        // Each picture is coded on its own, without reference to earlier ones.
        c.gop_size = 1;
        break;
    case Codec::Gif:
    case Codec::Png:
        break;
    }
}

} // namespace

AVPixelFormat pixelFormatOf(Codec codec) {
    switch (codec) {
    case Codec::H264:
    case Codec::Vp9:
        return AV_PIX_FMT_YUV420P;
    case Codec::Gif:
        return AV_PIX_FMT_PAL8;
    case Codec::Ffv1:
        return AV_PIX_FMT_BGR0;
    case Codec::Png:
        return AV_PIX_FMT_RGB24;
    case Codec::Jpeg:
        return AV_PIX_FMT_YUVJ420P;
    }
    return AV_PIX_FMT_NONE;
}

CodecContext openEncoder(const Settings& s, bool globalHeader) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(s.codec));
    if (!codec) {
        fail(QStringLiteral("This system's FFmpeg has no %1 encoder.")
                 .arg(QLatin1String(encoderName(s.codec))));
    }
    CodecContext c(avcodec_alloc_context3(codec));
    if (!c) {
        fail(QStringLiteral("Out of memory for an encoder."));
    }
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = pixelFormatOf(s.codec);
    // Timestamps count pictures: at a rate of 24, a pts of 48 lies two seconds in.
    c->time_base = AVRational{1, s.rate};
    c->framerate = AVRational{s.rate, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->thread_count = 0; // the encoder's own threads, as many as it finds useful
    // Must be set before opening, when the encoder decides whether its setup goes into extradata
    // or into the stream.
    if (globalHeader) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    setQuality(*c, s);
    check(avcodec_open2(c.get(), codec, nullptr), "open the encoder");
    return c;
}

} // namespace encoder::av
