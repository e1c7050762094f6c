#pragma once
// FFmpeg's C types held by owners that free them, and the one way a failed call becomes an
// EncodeError. Included only inside this folder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/encoder/Encoder.h"

#include <memory>

namespace encoder::av {

struct FreeCodecContext {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeScaler {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FreeGraph {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using CodecContext = std::unique_ptr<AVCodecContext, FreeCodecContext>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Graph = std::unique_ptr<AVFilterGraph, FreeGraph>;

// The library's text for an error code.
QString errorText(int code);
// Throws EncodeError "Cannot <what>: <the library's text>." for a negative result.
int check(int result, const char* what);
[[noreturn]] void fail(const QString& text);

Frame newFrame();
Packet newPacket();
// A frame with its own pixels in a format and size.
Frame newPicture(AVPixelFormat format, int width, int height);

// The pixel format the codec is given.
AVPixelFormat pixelFormatOf(Codec codec);
// An encoder for the settings, open. globalHeader for containers that keep the codec's
// setup in their header (MP4, Matroska).
CodecContext openEncoder(const Settings& settings, bool globalHeader);

// Converts and scales pictures into frames of one format and size; the frame's pixels are made
// its own first when an encoder still holds the earlier ones.
class Scaler {
public:
    Scaler(AVPixelFormat format, int width, int height, AVPixelFormat source = AV_PIX_FMT_BGR0)
        : source_(source), format_(format), width_(width), height_(height) {}
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    void convert(const Picture& picture, AVFrame& frame);
    Frame convert(const Picture& picture);

private:
    AVPixelFormat source_;
    AVPixelFormat format_;
    int width_;
    int height_;
    SwsContext* context_ = nullptr;
};

} // namespace encoder::av
