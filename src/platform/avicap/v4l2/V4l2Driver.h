#pragma once
// A camera as a capture driver. Frames stream into mapped buffers; the event loop watches the
// device and the newest frame is kept for the preview, while a single-frame capture waits for
// a frame that arrives after it was asked for. No thread is involved.

#include "platform/avicap/driver/VideoDriver.h"
#include "platform/avicap/v4l2/CameraControls.h"
#include "platform/avicap/v4l2/CameraModes.h"
#include "platform/avicap/v4l2/CameraStream.h"
#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/vcm/Vcm.h"

#include <QSocketNotifier>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace avicap {

class V4l2Driver : public VideoDriver {
public:
    // Frames skipped after the stream starts, while the camera's automatic exposure settles.
    static constexpr int SettleFrames = 5;
    // Damaged frames passed over by one single-frame capture before it gives up.
    static constexpr int MaxDamagedFrames = 10;

    V4l2Driver(V4l2Device device, std::shared_ptr<V4l2Io> io);
    ~V4l2Driver() override;

    bool connect(QString& error) override;
    void disconnect() override;
    VideoFormat format() const override { return format_; }
    bool setFormat(const VideoFormat& format) override;
    bool grabFrame(std::vector<std::uint8_t>& out, QString& error) override;
    bool grabFreshFrame(std::vector<std::uint8_t>& out, QString& error) override;
    bool setFrameReady(std::function<void(const QString&)> ready) override;
    void deviceRemoved(const QString& node) override;

    bool hasFormatDialog() const override { return true; }
    bool hasSourceDialog() const override { return true; }
    void showFormatDialog(QWidget* parent) override;
    void showSourceDialog(QWidget* parent) override;

    // What the format dialog offers and sets.
    const std::vector<CameraMode>& modes() const { return modes_; }
    std::size_t currentMode() const { return mode_; }
    v4l2_fract currentInterval() const { return interval_; }
    // Streams the mode at the interval, or the first other mode the camera takes.
    bool choose(std::size_t mode, v4l2_fract interval, QString& error);
    CameraControls* controls() { return controls_.get(); }

private:
    // Why nextFrame gave none: the queue is empty for now, the camera sent a frame that the
    // conversion could not read (the next may be whole), or the camera is lost (lost_ says why).
    enum class NoFrame { Empty, Damaged, Lost };

    bool startPreferred(std::vector<std::size_t> order, v4l2_fract interval, QString& error);
    // The mode, rate and controls chosen last for this camera, from the user's configuration.
    void putKeptModeFirst(const QVariantMap& kept, std::vector<std::size_t>& order,
                          v4l2_fract& interval) const;
    void restoreControls(const QVariantMap& kept);
    void keepChoices() const;
    int startMode(const CameraMode& mode, v4l2_fract interval);
    void setInterval(v4l2_fract interval);
    void watch();
    // One frame out of the queue, never waiting; the stream must be running.
    std::optional<CameraStream::Frame> nextFrame(NoFrame& why);
    // Hands every frame queued up now to take, until take answers false; damaged frames are
    // passed over.
    template <typename Take> void takeQueued(Take take);
    void onReadable();
    bool usable(const CameraStream::Frame& frame);
    bool giveBack(std::uint32_t index);
    bool drain(QString& error);
    bool comeBack();
    bool waitForFrame(std::vector<std::uint8_t>& out, QString& error);
    bool copyFrame(const CameraStream::Frame& frame, std::vector<std::uint8_t>& out) const;
    bool decodes(const std::uint8_t* data, std::size_t size) const;
    int waitMilliseconds() const;
    bool isListedCamera() const;
    bool answers() const;
    bool givesUp(int error);
    void lose(int error);
    void stopStream();
    void closeDevice();
    QString failure(int error) const;

    V4l2Device device_;
    std::shared_ptr<V4l2Io> io_;
    int fd_ = -1;
    QString node_; // the node fd_ was opened at
    std::vector<CameraMode> modes_;
    std::size_t mode_ = 0;
    v4l2_fract interval_{};
    CameraKind kind_ = CameraKind::Yuy2;
    std::uint32_t bytesPerLine_ = 0;
    VideoFormat format_;
    std::unique_ptr<CameraStream> stream_;
    std::unique_ptr<CameraControls> controls_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const QString&)> frameReady_;
    int settling_ = 0;
    int streamErrors_ = 0; // failed dequeues in a row on a camera that still answers
    std::optional<CameraStream::Frame> held_; // the newest frame, out of the queue for the preview
    QString lost_;
    mutable vcm::HIC mjpgDecoder_ = nullptr; // opened on the first single-frame capture
};

} // namespace avicap
