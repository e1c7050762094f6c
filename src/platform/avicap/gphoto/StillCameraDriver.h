#pragma once
// A still camera (DSLR, mirrorless) as a capture driver. Its live view is the live picture, an
// MJPG format at the preview's size, asked for as fast as the camera gives it; a camera without
// live view shows the last still it took. A grab takes a full still: the movie's frame is the
// still scaled to the movie size (cut from its middle where the shapes differ), and the files
// the camera made are kept as the originals of that frame. No setting of the camera is ever
// changed but by the user.

#include "platform/avicap/driver/VideoDriver.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/gphoto/StillCameraIo.h"
#include "platform/avicap/gphoto/StillFrame.h"

#include <QSize>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace avicap {

class StillCameraDriver : public VideoDriver {
public:
    static inline const QString Version = QStringLiteral("libgphoto2");
    // Live view is asked for at most this often; each call waits for the camera's next picture.
    static constexpr int LiveViewMs = 33;
    // A live view that failed this many times in a row has stopped; it is tried again slowly.
    static constexpr int LiveViewFailures = 3;
    static constexpr int StoppedLiveViewMs = 1000;
    static constexpr int MovieQuality = 90;

    StillCameraDriver(StillCameraPort port, std::shared_ptr<StillCameraIo> io);
    ~StillCameraDriver() override;

    bool connect(QString& error) override;
    void disconnect() override;
    // The movie's format: MJPG at the movie size.
    VideoFormat format() const override { return movieFormat_; }
    VideoFormat liveFormat() const override;
    bool setFormat(const VideoFormat& format) override;
    bool grabFrame(std::vector<std::uint8_t>& out, QString& error) override;
    bool grabFreshFrame(std::vector<std::uint8_t>& out, QString& error) override;
    bool setFrameReady(std::function<void(const QString&)> ready) override;
    // The live picture (or the last still): palettes never cost a still of their own.
    QImage truePicture() override;
    std::vector<FrameOriginal> takeOriginals() override { return std::exchange(originals_, {}); }

    bool hasFormatDialog() const override { return true; }
    bool hasSourceDialog() const override { return true; }
    void showFormatDialog(QWidget* parent) override;
    void showSourceDialog(QWidget* parent) override;

    // The name the camera's choices are kept under: its model, and the address of a network
    // camera (a USB camera's port changes with every plug).
    QString lastingName() const;
    bool hasLiveView() const { return live_; }
    QSize movieSize() const { return movieSize_; }
    void setMovieSize(QSize size);
    bool deletesFromCard() const { return deleteFromCard_; }
    void setDeletesFromCard(bool on) { deleteFromCard_ = on; }
    // The size of the last still, empty before the first.
    QSize stillSize() const { return stillSize_; }
    StillCamera* camera() { return camera_.get(); }
    // Test seam: how long after a live-view picture the next is asked for.
    void setLiveViewInterval(int milliseconds) { liveViewMs_ = milliseconds; }
    // What the user set in the Video Source dialog, kept with the other choices.
    void keepSetting(const QString& path, const QString& value);
    void keepChoices() const;

private:
    bool open(QString& error);
    void startLiveView();
    void liveViewTick();
    bool liveViewFrame();
    void restoreChoices(const QVariantMap& kept);
    void restoreSettings(const QVariantMap& kept);
    bool comeBack(QString& error);
    bool takeStill(std::vector<std::uint8_t>& out, QString& error);
    bool fetchFiles(const std::vector<CameraFileRef>& files, std::vector<FrameOriginal>& got,
                    QString& error);
    // What a failed grab says; a camera lost by it is let go of.
    void fail(const StillResult& why, QString& error);
    void lose(const StillResult& why);
    void tell(const QString& fault);
    QString failure(const StillResult& why) const;

    StillCameraPort port_;
    std::shared_ptr<StillCameraIo> io_;
    std::unique_ptr<StillCamera> camera_;
    std::function<void(const QString&)> frameReady_;
    QTimer liveView_;
    int liveViewMs_ = LiveViewMs;
    bool live_ = false;
    int liveFailures_ = 0;
    StillFault previewFault_ = StillFault::None;
    std::vector<std::uint8_t> preview_; // the newest live-view picture
    VideoFormat previewFormat_;
    std::vector<std::uint8_t> lastStill_; // the last grab's movie frame
    QSize movieSize_;
    QSize stillSize_;
    bool deleteFromCard_ = false;
    VideoFormat movieFormat_;
    QVariantMap settings_; // the user's settings, by path
    std::vector<FrameOriginal> originals_; // of the last grab, until they are taken
    QString lost_;
    StillFrameMaker maker_;
    FrameCoder coder_;
};

} // namespace avicap
