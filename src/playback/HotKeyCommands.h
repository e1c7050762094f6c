#pragma once
// The 16 hot-key commands: hidden items of the main window's menu whose shortcuts are the hot
// keys. Each stands for a button or menu item and acts only when that one could be used with
// the mouse at that moment.

#include <QObject>

#include <array>

class QAbstractButton;
class QAction;
class QMenu;

namespace playback {

// The controls the commands stand for. The jump buttons belong to a group that keeps a clicked
// button down, so clicking one pushes it down and then runs its jump.
struct HotKeyTargets {
    QAbstractButton* OpenButton = nullptr; // "Start"; "Grab" lies in the same place
    QAbstractButton* NextButton = nullptr;
    QAbstractButton* CloseButton = nullptr;
    QAbstractButton* MciPlayButton = nullptr;
    QAbstractButton* MciPlayStartToFinishButton = nullptr;
    QAbstractButton* LoopButton = nullptr;
    QAbstractButton* MciStepPreviousButton = nullptr;
    QAbstractButton* MciStepNextButton = nullptr;
    QAbstractButton* MciSeekStartButton = nullptr;
    QAbstractButton* MciSeekEndButton = nullptr;
    QAction* MarkasInPoint = nullptr;
    QAction* MarkasOutPoint = nullptr;
    QAction* MarkasNumPoint = nullptr;
    QAbstractButton* InToggleButton = nullptr;
    QAbstractButton* OutToggleButton = nullptr;
    QAbstractButton* NumberToggleButton = nullptr;
    QAbstractButton* LiveToggleButton = nullptr;
};

class HotKeyCommands : public QObject {
    Q_OBJECT
public:
    // Fills the hidden menu with the items, in the order of the hot keys.
    HotKeyCommands(QMenu* hotKeys, HotKeyTargets targets);

    QAction* GrabProto;
    QAction* DoneProto;
    QAction* PlayProto;
    QAction* PlayAllProto;
    QAction* LoopProto;
    QAction* StepBackProto;
    QAction* StepForwardProto;
    QAction* SeekBeginProto;
    QAction* SeekEndProto;
    QAction* MarkInProto;
    QAction* MarkOutProto;
    QAction* MarkNumProto;
    QAction* JumpInProto;
    QAction* JumpOutProto;
    QAction* JumpNumProto;
    QAction* JumpLiveProto;

    // The items in the order of the hot keys: Grab, Done, Play, Play All, Loop, step back,
    // step forward, seek to beginning, seek to end, the marks, the jumps, Live.
    std::array<QAction*, 16> Items() const;

    void GrabProtoClick();
    void DoneProtoClick();
    void PlayProtoClick();
    void PlayAllProtoClick();
    void LoopProtoClick();
    void StepBackProtoClick();
    void StepForwardProtoClick();
    void SeekBeginProtoClick();
    void SeekEndProtoClick();
    void MarkInProtoClick();
    void MarkOutProtoClick();
    void MarkNumProtoClick();
    void JumpInProtoClick();
    void JumpOutProtoClick();
    void JumpNumProtoClick();
    void JumpLiveProtoClick();

private:
    HotKeyTargets t_;
};

} // namespace playback
