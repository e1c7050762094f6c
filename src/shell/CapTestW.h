#pragma once
// The main window, captioned "Corvane": a narrow tool strip of panels with the take's
// commands, the counters and the transport, and the menus.

#include "shell/MessageLog.h"
#include "shell/TakeCommands.h"
#include "shell/TakeState.h"

#include <QMainWindow>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace capture {
class TVideoWindow;
}

namespace shell {

class TZozuRazuva : public QMainWindow {
    Q_OBJECT
public:
    TZozuRazuva();
    ~TZozuRazuva() override;

    TakeState& take() { return take_; }
    MessageLog& log() { return log_; }
    void SetVideoWindow(capture::TVideoWindow* window) { videoWindow_ = window; }

    void OpenButtonClick();
    void NextButtonClick();
    void CloseButtonClick();
    void StartCapture();
    void CapStatus();
    void MciStatus();

    QPushButton* OpenButton;
    QPushButton* NextButton;
    QPushButton* CloseButton;
    QLabel* PlayFilePosLabel;
    QLabel* LengthLabel;
    vcl::TrackBar* TrackBar;
    QToolButton* MciPlayButton;
    QToolButton* MciStepPreviousButton;
    QToolButton* MciStepNextButton;
    QToolButton* MciPlayStartToFinishButton;
    QToolButton* MciSeekStartButton;
    QToolButton* MciSeekEndButton;
    QToolButton* OnionButton;
    vcl::Timer* LoopTimer;
    QLabel* VideoLabel;
    QAction* CaptureOptionsMI;
    QAction* Source;
    QAction* Display;
    QAction* CapturePalette;
    QAction* LoadPalette;
    QAction* SavePalette;
    QAction* Preferences;
    QAction* LoadPreferences;
    QAction* SavePreferences;
    QAction* Reconnect;
    QAction* TrailingIn;
    QAction* TrailingOut;
    QAction* TrailingNum;

private:
    void FormCreate();
    void buildPanels();
    void buildMenus();
    void pressEnter();
    TakeControls takeControls();

    TakeState take_;
    MessageLog log_{take_.DebugView};
    capture::TVideoWindow* videoWindow_ = nullptr;
    std::unique_ptr<TakeCommands> commands_;
};

} // namespace shell
