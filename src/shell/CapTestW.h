#pragma once
// The main window, captioned "Corvane": a narrow tool strip of panels with the take's
// commands, the counters and the transport, and the menus.

#include "shell/Panels.h"
#include "shell/TakeCommands.h"
#include "take/MessageLog.h"
#include "take/TakeState.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QMenu;
class QLabel;
class QSlider;
class QSpinBox;
class QPushButton;
class QToolButton;

namespace capture {
class TVideoWindow;
}
namespace edit {
class FrameStrip;
}
namespace onion {
class OnionSkin;
struct OnionSettings;
} // namespace onion
namespace playback {
class HotKeyCommands;
class Looping;
class Markers;
class TTrailDistanceForm;
class Transport;
} // namespace playback
namespace vcl {
class MainMenuKeys;
class SpeedButtonGroup;
} // namespace vcl

namespace shell {

class EditCommands;
class TSplashForm;
class TZozuRazuvaDebugForm;

// The other windows that the main window's menus and start-up show.
struct ZozuRazuvaLinks {
    QDialog* captureOptions = nullptr;
    TZozuRazuvaDebugForm* debugForm = nullptr;
    QDialog* preferences = nullptr;
    QDialog* palette = nullptr;
    QDialog* loadPreferences = nullptr;
    QDialog* savePreferences = nullptr;
    TSplashForm* splash = nullptr;
    QDialog* videoWindowSize = nullptr;
    playback::TTrailDistanceForm* trailDistance = nullptr;
    // The Preferences dialog's drive box, which StartCapture takes the scratch drive from.
    std::function<char()> scratchDrive;
    std::vector<QWidget*> setupWidgets; // of the dialogs, locked during a take
    std::function<void()> exportTake;   // File > Export...
};

class TZozuRazuva : public QMainWindow {
    Q_OBJECT
public:
    TZozuRazuva();
    ~TZozuRazuva() override;

    take::TakeState& take() { return take_; }
    take::MessageLog& log() { return log_; }
    void SetVideoWindow(capture::TVideoWindow* window);
    void SetWindows(const ZozuRazuvaLinks& links);
    bool FirstActivation = true;

    int ClientHeight() const;
    void UpdateClientHeight();

    void OpenButtonClick();
    void NextButtonClick();
    void CloseButtonClick();
    void ContinueTakeClick();
    void StartCapture();
    void CapStatus();
    void ShowStatus(const QString& text);
    void StandAside();
    void MciStatus();
    playback::Transport& transport() { return *transport_; }
    playback::Markers& markers() { return *markers_; }
    playback::Looping& looping() { return *looping_; }
    playback::HotKeyCommands& hotKeys() { return *hotKeys_; }
    onion::OnionSkin& onionSkin() { return *onion_; }
    edit::FrameStrip& frameStrip() { return *frameStrip_; }
    EditCommands& editCommands() { return *editCommands_; }
    // Whether the take that runs keeps a still camera's originals.
    bool TakeKeepsOriginals() const { return commands_->KeepsOriginals(); }
    void OnionButtonClick();
    // The onion panel's ghost settings, as a profile keeps them.
    onion::OnionSettings OnionSettingsShown() const;
    void ShowOnionSettings(const onion::OnionSettings& settings);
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
    vcl::SpeedButtonGroup* JumpGroup;
    QToolButton* OnionButton;
    QSlider* BetaBar;
    QSpinBox* OnionFramesEdit; // the ghost: how many frames, the reference among them
    QSpinBox* OnionAfterEdit;  // and how many after the reference
    QComboBox* OnionViewBox;   // blend, difference or flip
    QSpinBox* OnionFadeEdit;   // each older frame's share of the next newer one, in percent
    QSpinBox* OnionFlipEdit;   // the flip view's turns a second
    QCheckBox* OnionPinBox;    // the onion ends at the # frame rather than the cursor's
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
    QAction* ContinueTake;   // File > Continue Take..., beyond the design's menus
    QAction* Export;         // File > Export..., beyond the design's menus
    QAction* ShowFrameStrip; // File > Frame Strip, beyond the design's menus
    QMenu* EditMenu;         // after File, beyond the design's menus
    QAction* HotKeys;        // never shown; holds the hot-key commands
    QAction* OnionKeys;      // never shown; the onion panel's commands, after the Edit menu's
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
    void buildHotKeys();
    void pressEnter();
    TakeControls takeControls();
    void buildTransport();
    void buildOnion();
    void connectGhostChanges();
    void buildFrameStrip();
    void buildEditMenu();
    void buildOnionKeys();
    void showFrameStrip();
    void popOnionUpWithoutDevice();

    take::TakeState take_;
    take::MessageLog log_{take_.DebugView};
    capture::TVideoWindow* videoWindow_ = nullptr;
    ZozuRazuvaLinks links_;
    std::unique_ptr<playback::Looping> looping_;
    std::unique_ptr<playback::Transport> transport_;
    playback::Markers* markers_ = nullptr;
    playback::HotKeyCommands* hotKeys_ = nullptr;
    vcl::MainMenuKeys* menuKeys_ = nullptr;
    std::unique_ptr<onion::OnionSkin> onion_;
    edit::FrameStrip* frameStrip_ = nullptr;
    std::unique_ptr<TakeCommands> commands_;
    EditCommands* editCommands_ = nullptr;
};

} // namespace shell
