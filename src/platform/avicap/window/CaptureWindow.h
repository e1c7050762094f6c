#pragma once
// The capture window: a child widget that shows the connected driver's preview, scaled to its
// size when scaling is on, and answers the capture-window messages.

#include "platform/avicap/driver/VideoDriver.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/v4l2/DeviceMonitor.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CompressionDialog.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace avicap {

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    explicit CaptureWindow(QWidget* parent);
    ~CaptureWindow() override;

    HWND handle() const { return handle_; }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // One preview frame now: produce, call back, decode for painting.
    void previewFrame();
    // A driver whose frames arrive by themselves has one: shown at the preview rate.
    void framePushed();
    const QImage& picture() const { return picture_; }
    VideoDriver* driver() const { return driver_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LRESULT connectDriver(unsigned index);
    LRESULT disconnectDriver();
    LRESULT driverCaps(WPARAM size, LPARAM caps) const;
    LRESULT setCaptureFile(LPARAM name);
    // The packed format into the buffer, cut to its size; answers the whole size.
    LRESULT answerFormat(const VideoFormat& format, WPARAM size, LPARAM buffer) const;
    LRESULT setVideoFormat(WPARAM size, LPARAM buffer);
    LRESULT showDialog(UINT message);
    LRESULT addNetworkCamera();
    LRESULT takeOriginals(LPARAM into);
    LRESULT setPreview(bool on);
    void startPreview();
    // Milliseconds until a preview frame is due: 0 when none has been shown for a period.
    qint64 untilFrameDue() const;
    LRESULT setPreviewRate(unsigned milliseconds);
    LRESULT getSetup(WPARAM size, LPARAM setup) const;
    LRESULT setSetup(WPARAM size, LPARAM setup);
    LRESULT openSingleFrame();
    LRESULT captureSingleFrame();
    LRESULT closeSingleFrame();
    LRESULT autoCreatePalette(unsigned frames, unsigned colours);
    LRESULT savePalette(LPARAM name);
    LRESULT openPalette(LPARAM name);

    // The format frames are captured in: the driver's, or MJPG when compression is chosen.
    VideoFormat captureFormat() const;
    std::vector<std::uint8_t> captureFrame();
    QImage truePicture(QString& error);
    void status(int id, const QString& text);
    void driverFault(const QString& error);
    void deviceEvent(const DeviceEvent& event);
    void reportFormat(int id);

    HWND handle_;
    int listening_; // to the registry's device events
    std::unique_ptr<VideoDriver> driver_;
    QString driverName_;
    CAPSTATUSCALLBACK statusCallback_ = nullptr;
    CAPVIDEOCALLBACK frameCallback_ = nullptr;
    QString captureFile_ = QStringLiteral("c:\\capture.avi");
    bool preview_ = false;
    bool scale_ = false;
    QTimer previewTimer_;
    bool pushes_ = false; // the driver sends frames; the timer is not used
    // A preview frame waiting for its turn: the first one of a preview, at once, or one the
    // driver sent, at the preview rate.
    QTimer nextFrame_;
    QElapsedTimer shown_; // since the last preview frame
    QElapsedTimer clock_;
    QString lastDriverError_;
    Compression compression_;
    CaptureFileWriter writer_;
    FrameCoder coder_;
    std::vector<win::RGBQUAD> palette_;
    std::vector<std::uint8_t> frame_;
    std::vector<FrameOriginal> originals_; // of the last frame captured
    QImage picture_;
};

} // namespace avicap
