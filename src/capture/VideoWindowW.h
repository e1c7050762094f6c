#pragma once
// The video window: the separate, resizable window whose picture area holds the live picture
// and the stored frames. A new size outside a take rebuilds the capture link at that size.

#include "shell/TakeState.h"

#include <QWidget>

#include <functional>

class QFrame;

namespace capture {

struct VideoWindowHooks {
    std::function<bool()> takeRunning; // the main window's Done button is enabled
    std::function<void()> closeDevice;
    std::function<void()> startCapture;
};

class TVideoWindow : public QWidget {
    Q_OBJECT
public:
    TVideoWindow(shell::TakeState& take, VideoWindowHooks hooks);

    QFrame* VideoArea() const { return videoArea_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();

    shell::TakeState& take_;
    VideoWindowHooks hooks_;
    QFrame* bevel_;
    QFrame* videoArea_;
};

} // namespace capture
