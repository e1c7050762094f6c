#include "platform/encoder/Av.h"

namespace encoder {
namespace {

class Still : public StillWriter {
public:
    explicit Still(const Settings& s)
        : encoder_(openEncoder(s)), scaler_(av::pixelFormatOf(s.codec), s.width, s.height),
          frame_(av::newPicture(av::pixelFormatOf(s.codec), s.width, s.height)) {}

    QByteArray encode(const Picture& picture) override {
        scaler_.convert(picture, *frame_);
        av::check(avcodec_send_frame(encoder_.get(), frame_.get()), "encode a picture");
        av::check(avcodec_receive_packet(encoder_.get(), packet_.get()), "encode a picture");
        QByteArray bytes(reinterpret_cast<const char*>(packet_->data), packet_->size);
        av_packet_unref(packet_.get());
        return bytes;
    }

private:
    static av::CodecContext openEncoder(const Settings& s) {
        if (const QString refused = checkSettings(s); !refused.isEmpty()) {
            av::fail(refused);
        }
        if (writesMovie(s.codec)) {
            av::fail(QStringLiteral("A movie format makes no still pictures."));
        }
        return av::openEncoder(s, false);
    }

    av::CodecContext encoder_;
    av::Scaler scaler_;
    av::Frame frame_;
    av::Packet packet_ = av::newPacket();
};

} // namespace

StillWriter::~StillWriter() = default;

std::unique_ptr<StillWriter> StillWriter::create(const Settings& settings) {
    return std::make_unique<Still>(settings);
}

} // namespace encoder
