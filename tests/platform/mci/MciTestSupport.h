#pragma once
// What the media-control tests share: commands sent with a reply, a notify window that keeps
// the notices it receives, a movie of the test scene on scratch drive c, and its frames as the
// AVI library decodes them, turned into pictures by the capture facility's own coder.

#include "movie/MovieTestSupport.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/mci/Mci.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace mcitest {

struct Answer {
    mci::MCIERROR error = 0;
    QString reply;
};

Answer send(const QString& command, win::HWND notify = win::NullWindow);

struct Notice {
    win::WPARAM code;
    win::LPARAM device;
};

class NotifyWindow {
public:
    NotifyWindow();
    win::HWND handle() const { return handle_; }
    const std::vector<Notice>& notices() const { return notices_; }
    // Runs the event loop until count notices have come or the time is up.
    bool waitFor(std::size_t count, int timeoutMs = 5000);

private:
    QWidget widget_;
    win::HWND handle_;
    std::vector<Notice> notices_;
};

// A movie of the test scene, "c:\cx103.avi", of frames frames in one format.
class SceneMovie {
public:
    SceneMovie(avicap::SceneFormat kind, QSize size, int frames);
    ~SceneMovie();
    static constexpr const char* Path = "c:\\cx103.avi";
    // Every frame as the AVI library decodes it, as Format_RGB32.
    std::vector<QImage> decodedFrames() const;
    QString hostPath(const QString& name) const { return take_.drive.hostPath(name); }

private:
    movietest::Take take_;
    movietest::SceneCapture scene_;
};

// A shown host widget and the picture window the device put in it.
QWidget* pictureIn(const QWidget& host);
QImage grabbed(QWidget* picture);

} // namespace mcitest
