/*
 * Turns pictures into separately encoded images, kept in a queue until the caller collects them.
 * Sending a picture converts it, hands it to the encoder and moves the packets that are done into
 * the queue; receive takes from the front and gives nothing when the queue is empty. After the
 * last picture finish has to run, so that pictures the encoder still holds come out too.
 */
#include "platform/encoder/Av.h"
#include "platform/encoder/Module.h"

#include <deque>

namespace encoder {
namespace {

class Still : public StillWriter {
public:
    explicit Still(const Settings& s)
        : encoder_(openEncoder(s)), scaler_(av::pixelFormatOf(s.codec), s.width, s.height),
          frame_(av::newPicture(av::pixelFormatOf(s.codec), s.width, s.height)) {}

    void send(const Picture& picture) override {
        scaler_.convert(picture, *frame_);
        frame_->pts = next_++;
        hand(frame_.get());
    }
    std::optional<QByteArray> receive() override {
        if (ready_.empty()) {
            return std::nullopt;
        }
        QByteArray bytes = std::move(ready_.front());
        ready_.pop_front();
        return bytes;
    }
    void finish() override {
        if (!finished_) {
            finished_ = true;
            // Null tells the encoder that no more pictures come. It answers a second null with an
            // error, hence the flag.
            hand(nullptr);
        }
    }

private:
    // Runs for the first member, so that bad settings or a movie codec throw before the scaler and
    // the frame are made.
    static av::CodecContext openEncoder(const Settings& s) {
        if (const QString refused = checkSettings(s); !refused.isEmpty()) {
            av::fail(refused);
        }
        if (writesMovie(s.codec)) {
            av::fail(QStringLiteral("A movie format makes no still pictures."));
        }
        return av::openEncoder(s, false);
    }

    // A full encoder takes the picture once what it has finished is taken out.
    void hand(AVFrame* frame) {
        int sent = avcodec_send_frame(encoder_.get(), frame);
        if (sent == AVERROR(EAGAIN)) {
            drain();
            sent = avcodec_send_frame(encoder_.get(), frame);
        }
        av::check(sent, "encode a picture");
        drain();
    }
    void drain() {
        for (;;) {
            const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            av::check(got, "encode a picture");
            // Copies the bytes, because the packet's own buffer is released right after.
            ready_.emplace_back(reinterpret_cast<const char*>(packet_->data), packet_->size);
            av_packet_unref(packet_.get());
        }
    }

    av::CodecContext encoder_;
    av::Scaler scaler_;
    av::Frame frame_;
    av::Packet packet_ = av::newPacket();
    std::deque<QByteArray> ready_;
    std::int64_t next_ = 0;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<StillWriter> av::makeStillWriter(const Settings& settings) {
    return std::make_unique<Still>(settings);
}

} // namespace encoder
