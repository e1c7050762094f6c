#pragma once
// The main window, captioned "Corvane": a narrow tool strip of panels with the take's
// commands, the counters and the transport, and the menus.

#include "shell/Panels.h"
#include "shell/TakeCommands.h"
#include "take/MessageLog.h"
#include "take/TakeState.h"

#include <QMainWindow>

#include <memory>

class QDialog;
class QFrame;
class QLabel;
class QSlider;
class QPushButton;
class QToolButton;

namespace capture {
class TVideoWindow;
}
namespace playback {
class Transport;
}
class QButtonGroup;

namespace shell {

class TSplashForm;
class TZozuRazuvaDebugForm;

// The other windows that the main window's menus and start-up show.
struct MainWindowLinks {
    QDialog* captureOptions = nullptr;
    TZozuRazuvaDebugForm* debugForm = nullptr;
    QDialog* preferences = nullptr;
    QDialog* palette = nullptr;
    QDialog* loadPreferences = nullptr;
    QDialog* savePreferences = nullptr;
    TSplashForm* splash = nullptr;
    QDialog* videoWindowSize = nullptr;
};

class TZozuRazuva : public QMainWindow {
    Q_OBJECT
public:
    TZozuRazuva();
    ~TZozuRazuva() override;

    take::TakeState& take() { return take_; }
    take::MessageLog& log() { return log_; }
    void SetVideoWindow(capture::TVideoWindow* window);
    void SetWindows(const MainWindowLinks& links) { links_ = links; }
    bool FirstActivation = true;

    int ClientHeight() const;
    void UpdateClientHeight();

    void OpenButtonClick();
    void NextButtonClick();
    void CloseButtonClick();
    void StartCapture();
    void CapStatus();
    void MciStatus();
    playback::Transport& transport() { return *transport_; }
    void ReconnectClick();
    void ContentsClick();

    CollapsiblePanel* GrabPanel;
    CollapsiblePanel* CounterPanel;
    CollapsiblePanel* PlayPanel;
    CollapsiblePanel* JumpPanel;
    CollapsiblePanel* OnionPanel;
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
    QToolButton* LoopButton;
    QToolButton* InToggleButton;
    QToolButton* NumberToggleButton;
    QToolButton* OutToggleButton;
    QToolButton* LiveToggleButton;
    QButtonGroup* JumpGroup;
    QToolButton* OnionButton;
    QSlider* BetaBar;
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
    QAction* VideoWindowSize1;
    QAction* Contents;
    QAction* TrailingIn;
    QAction* TrailingOut;
    QAction* TrailingNum;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void buildPanels();
    void buildGrabPanel();
    void buildCounterPanel();
    void buildPlayPanel();
    void buildJumpPanel();
    void buildOnionPanel();
    void connectPanel(CollapsiblePanel* panel);
    void buildMenus();
    void pressEnter();
    TakeControls takeControls();
    void buildTransport();

    take::TakeState take_;
    take::MessageLog log_{take_.DebugView};
    capture::TVideoWindow* videoWindow_ = nullptr;
    MainWindowLinks links_;
    std::unique_ptr<playback::Transport> transport_;
    std::unique_ptr<TakeCommands> commands_;
};

} // namespace shell
