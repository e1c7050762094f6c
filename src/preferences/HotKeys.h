#pragma once
// The Preferences dialog: the 16 hot keys, the scratch drive and the loop delay. Its hot-key
// fields and drive box are where the program keeps these settings for the whole run; the loop
// delay lives in the loop timer's interval.

#include "platform/win/Types.h"
#include "take/TakeState.h"

#include <QDialog>

#include <array>
#include <functional>

class QPushButton;
class QTabWidget;

namespace vcl {
class DriveComboBox;
class HotKeyField;
class SpinEdit;
class Timer;
} // namespace vcl

namespace preferences {

inline constexpr int HotKeyCount = 16;
// The edit commands' hot keys, a block of their own after the 16.
inline constexpr int EditHotKeyCount = 8;
// The longest loop delay the dialog takes, in milliseconds.
inline constexpr int MaxLoopDelay = 10000;

// One hot key: its field, label and tab, the key it starts with, its profile key and the
// command item it is copied to. In the order in which ApplyHotKeys handles them.
struct HotKeyRow {
    const char* field;
    const char* label;
    const char* tab;
    win::WORD initialKey;
    const char* profileKey;
    const char* commandItem;
};
extern const std::array<HotKeyRow, HotKeyCount> HotKeyRows;
// Undo, Redo, Delete Frames, Duplicate Frame, Re-shoot Frame, Insert Live Frame, Cut Frames,
// Paste Frames: the Edit menu's items, on the hot-key pages' tab "Edit".
extern const std::array<HotKeyRow, EditHotKeyCount> EditHotKeyRows;

struct PreferencesLinks {
    take::TakeState* take = nullptr;
    vcl::Timer* loopTimer = nullptr;
    std::function<void()> closeCaptureDriver;
    std::function<void()> startCapture;
    // Sets the shortcut of the command item of a row of HotKeyRows (0 for none).
    std::function<void(int row, win::WORD shortcut)> setCommandShortcut;
    // The same for a row of EditHotKeyRows.
    std::function<void(int row, win::WORD shortcut)> setEditShortcut;
};

class TPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    TPreferencesDialog();

    void SetLinks(PreferencesLinks links) { links_ = std::move(links); }

    // Copies the 16 fields, then the edit commands' fields, onto the command items.
    void ApplyHotKeys();
    void FormShow();
    void OKButtonClick();
    void CancelButtonClick();

    // The fields in the order of HotKeyRows.
    const std::array<vcl::HotKeyField*, HotKeyCount>& HotKeyFields() const { return fields_; }
    // The fields in the order of EditHotKeyRows.
    const std::array<vcl::HotKeyField*, EditHotKeyCount>& EditHotKeyFields() const {
        return editFields_;
    }
    vcl::HotKeyField* Field(const char* name) const;

    QTabWidget* PreferencesPageControl;
    QTabWidget* HotkeyPage;
    vcl::HotKeyField* GrabHot;
    vcl::HotKeyField* DoneHot;
    vcl::HotKeyField* PlayHot;
    vcl::HotKeyField* PlayAllHot;
    vcl::HotKeyField* LoopHot;
    vcl::HotKeyField* StepBackHot;
    vcl::HotKeyField* StepForwardHot;
    vcl::HotKeyField* SeekBeginHot;
    vcl::HotKeyField* SeekEndHot;
    vcl::HotKeyField* MarkInHot;
    vcl::HotKeyField* MarkOutHot;
    vcl::HotKeyField* MarkNumHot;
    vcl::HotKeyField* JumpInHot;
    vcl::HotKeyField* JumpOutHot;
    vcl::HotKeyField* JumpNumHot;
    vcl::HotKeyField* JumpLiveHot;
    vcl::DriveComboBox* ScratchDrive;
    vcl::SpinEdit* LoopDelay;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHotKeysTab();
    QWidget* buildEditTab();
    QWidget* buildFilesTab();
    QWidget* buildLoopingTab();

    std::array<vcl::HotKeyField*, HotKeyCount> fields_{};
    std::array<vcl::HotKeyField*, EditHotKeyCount> editFields_{};
    PreferencesLinks links_;
};

} // namespace preferences
