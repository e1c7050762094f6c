/*
 * Turns FFmpeg's status codes and null allocations into EncodeError, so that callers get either a
 * usable object or an exception. Failures meet in fail, reached through check for negative results
 * and directly for null pointers. Scaler builds on both and keeps one swscale context from picture
 * to picture.
 */
#include "platform/encoder/Av.h"

extern "C" {
#include <libavutil/error.h>
}

namespace encoder::av {

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

void fail(const QString& text) { throw EncodeError(text); }

// A result of 0 or more is passed back, so a call that returns a count can be wrapped in place.
// AVERROR(EAGAIN) is negative too and throws unless the caller sorts it out first.
int check(int result, const char* what) {
    if (result < 0) {
        fail(QStringLiteral("Cannot %1: %2.").arg(QLatin1String(what), errorText(result)));
    }
    return result;
}

Frame newFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) {
        fail(QStringLiteral("Out of memory for a picture."));
    }
    return frame;
}

Packet newPacket() {
    Packet packet(av_packet_alloc());
    if (!packet) {
        fail(QStringLiteral("Out of memory for a packet."));
    }
    return packet;
}

Frame newPicture(AVPixelFormat format, int width, int height) {
    Frame frame = newFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The buffer's size follows from the three fields above, so they must be set first.
    check(av_frame_get_buffer(frame.get(), 0), "make room for a picture");
    return frame;
}

Scaler::~Scaler() { sws_freeContext(context_); }

// A picture of another size makes the library free the old context and return a new one, so the
// result must go back into context_.
void Scaler::convert(const Picture& picture, AVFrame& frame) {
    // Bicubic, as the ffmpeg command line scales by default.
    context_ = sws_getCachedContext(context_, picture.width, picture.height, source_,
                                    width_, height_, format_, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
    if (!context_) {
        fail(QStringLiteral("Cannot scale a picture of %1 x %2 to %3 x %4.")
                 .arg(picture.width)
                 .arg(picture.height)
                 .arg(width_)
                 .arg(height_));
    }
    check(av_frame_make_writable(&frame), "make a picture writable");
    const std::uint8_t* const src[4] = {picture.bits, nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
    sws_scale(context_, src, srcStride, 0, picture.height, frame.data, frame.linesize);
}

Frame Scaler::convert(const Picture& picture) {
    Frame frame = newPicture(format_, width_, height_);
    convert(picture, *frame);
    return frame;
}

} // namespace encoder::av
