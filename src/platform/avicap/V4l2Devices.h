#pragma once
// This machine's V4L2 video capture devices, in device order.

#include "platform/avicap/VideoDriver.h"

#include <QString>

#include <vector>

namespace avicap {

struct V4l2Device {
    QString path;    // /dev/videoN
    QString card;    // the device's own name
    QString version; // kernel driver name and version
};

std::vector<V4l2Device> listV4l2CaptureDevices();

// A camera. Listed and described; capturing from it is not built yet, so it refuses to
// connect and the search goes on to the next driver.
class V4l2Driver : public VideoDriver {
public:
    explicit V4l2Driver(V4l2Device device) : device_(std::move(device)) {}

    bool connect(QString& error) override;
    VideoFormat format() const override { return {}; }
    bool grabFrame(std::vector<std::uint8_t>& out, QString& error) override;

private:
    V4l2Device device_;
};

} // namespace avicap
