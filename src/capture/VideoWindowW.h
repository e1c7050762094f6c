#pragma once
// The video window: the separate, resizable window whose picture area holds the live picture
// and the stored frames. A new size outside a take rebuilds the capture link at that size.

#include "take/TakeState.h"

#include <QWidget>

#include <functional>

class QDialog;
class QFrame;

namespace capture {

// The picture area sits inside a 1-pixel frame on every side.
inline constexpr int PictureFrame = 2;

struct VideoWindowHooks {
    std::function<bool()> takeRunning; // the main window's Done button is enabled
    std::function<void()> closeDevice;
    std::function<void()> startCapture;
};

class TVideoWindow : public QWidget {
    Q_OBJECT
public:
    TVideoWindow(take::TakeState& take, VideoWindowHooks hooks);

    QFrame* VideoArea() const { return videoArea_; }
    // The Window Size dialog the pop-up menu's Size item shows.
    void SetSizeDialog(QDialog* dialog) { sizeDialog_ = dialog; }
    void SizeClick();
    // The window takes the picture size VideoWindowWidth by VideoWindowHeight.
    void FitToPicture();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();

    take::TakeState& take_;
    VideoWindowHooks hooks_;
    QFrame* bevel_;
    QFrame* videoArea_;
    QDialog* sizeDialog_ = nullptr;
};

} // namespace capture
