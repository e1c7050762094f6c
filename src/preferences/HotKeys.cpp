/*
 * Builds the Preferences dialog and carries its settings to the rest of the program. The hot-key
 * fields are made from two tables, and a row's index ties together its field, its place in the
 * field arrays and the command it sets. Showing the dialog reads the loop delay from the timer. OK
 * writes the delay back, sends each shortcut through the links and restarts the capture when the
 * scratch drive has changed. A link that was not set is skipped, so SetLinks must come before OK
 * for the settings to reach anything.
 */
#include "preferences/HotKeys.h"

#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/Timer.h"
#include "platform/win/VirtualKeys.h"
#include "platform/winui/DialogFrame.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>

namespace preferences {

// The index of a row is its identity: the same number selects the entry in fields_, the entry in
// the constructor's list of named fields and the row passed to setCommandShortcut. The tab text
// must match a page name in buildHotKeysTab exactly, or the row gets no field.
const std::array<HotKeyRow, HotKeyCount> HotKeyRows{{
    {"GrabHot", "Grab", "Capture", 116, "GrabHotKey", "GrabProto"},
    {"DoneHot", "Done", "Capture", 119, "DoneHotKey", "DoneProto"},
    {"PlayHot", "Play", "Play", 53, "PlayHotKey", "PlayProto"},
    {"PlayAllHot", "Play All", "Play", 48, "PlayAllHotKey", "PlayAllProto"},
    {"LoopHot", "Loop", "Play", 191, "LoopHotKey", "LoopProto"},
    {"StepBackHot", "Step Backward One Frame", "Play", 52, "StepBackHotKey", "StepBackProto"},
    {"StepForwardHot", "Step Forward One Frame", "Play", 54, "StepForwardHotKey",
     "StepForwardProto"},
    {"SeekBeginHot", "Seek To Beginning", "Play", 56, "SeekBeginningHotKey", "SeekBeginProto"},
    {"SeekEndHot", "Seek To End", "Play", 50, "SeekEndHotKey", "SeekEndProto"},
    {"MarkInHot", "Mark As In Point", "Markers", 219, "MarkInHotKey", "MarkInProto"},
    {"MarkOutHot", "Mark As Out Point", "Markers", 221, "MarkOutHotKey", "MarkOutProto"},
    {"MarkNumHot", "Mark As # Point", "Markers", 222, "MarkNumHotKey", "MarkNumProto"},
    {"JumpInHot", "Jump to In Point", "Markers", 73, "JumpInHotKey", "JumpInProto"},
    {"JumpOutHot", "Jump To Out Point", "Markers", 79, "JumpOutHotKey", "JumpOutProto"},
    {"JumpNumHot", "Jump to # Point", "Markers", 80, "JumpNumHotKey", "JumpNumProto"},
    {"JumpLiveHot", "Jump To Live Feed", "Markers", 76, "JumpLiveHotKey", "JumpLiveProto"},
}};

using win::ShortcutCtrl;
using win::ShortcutShift;
// A shortcut is a key code with modifier bits joined to it in one WORD, so Undo and Redo share 'Z'
// and differ only in ShortcutShift. Rows with 0 start without a shortcut. The tab text is not
// consulted for these rows, since buildEditTab puts them all on one page.
const std::array<HotKeyRow, EditHotKeyCount> EditHotKeyRows{{
    {"UndoHot", "Undo", "Edit", ShortcutCtrl | 'Z', "UndoHotKey", "UndoEdit"},
    {"RedoHot", "Redo", "Edit", ShortcutCtrl | ShortcutShift | 'Z', "RedoHotKey", "RedoEdit"},
    {"DeleteFramesHot", "Delete Frames", "Edit", win::VK_DELETE, "DeleteFramesHotKey",
     "DeleteFrames"},
    {"DuplicateFrameHot", "Duplicate Frame", "Edit", ShortcutCtrl | 'D', "DuplicateFrameHotKey",
     "DuplicateFrame"},
    {"ReshootFrameHot", "Re-shoot Frame", "Edit", 0, "ReshootFrameHotKey", "ReshootFrame"},
    {"InsertLiveFrameHot", "Insert Live Frame", "Edit", 0, "InsertLiveFrameHotKey",
     "InsertLiveFrame"},
    {"CutFramesHot", "Cut Frames", "Edit", ShortcutCtrl | 'X', "CutFramesHotKey", "CutFrames"},
    {"PasteFramesHot", "Paste Frames", "Edit", ShortcutCtrl | 'V', "PasteFramesHotKey",
     "PasteFrames"},
}};

TPreferencesDialog::TPreferencesDialog()
    : PreferencesPageControl(new QTabWidget(this)), HotkeyPage(new QTabWidget),
      ScratchDrive(new vcl::DriveComboBox), LoopDelay(new vcl::SpinEdit),
      // The buttons join the dialog after the pages, so Tab reaches them last.
      OKButton(new QPushButton(QStringLiteral("OK"))),
      CancelButton(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QStringLiteral("Preferences"));
    win::SetDialogFrame(this);
    PreferencesPageControl->setObjectName(QStringLiteral("PreferencesPageControl"));
    PreferencesPageControl->addTab(buildHotKeysTab(), QStringLiteral("Hot Keys"));
    PreferencesPageControl->addTab(buildFilesTab(), QStringLiteral("Files"));
    PreferencesPageControl->addTab(buildLoopingTab(), QStringLiteral("Looping"));
    // The list must keep the order of HotKeyRows: row 4 is LoopHot, so entry 4 here is &LoopHot.
    // It can be filled only after buildHotKeysTab has made the fields, and the named pointers hold
    // nothing usable before this loop.
    vcl::HotKeyField** named[] = {&GrabHot,    &DoneHot,     &PlayHot,        &PlayAllHot,
                                  &LoopHot,    &StepBackHot, &StepForwardHot, &SeekBeginHot,
                                  &SeekEndHot, &MarkInHot,   &MarkOutHot,     &MarkNumHot,
                                  &JumpInHot,  &JumpOutHot,  &JumpNumHot,     &JumpLiveHot};
    for (int i = 0; i < HotKeyCount; ++i) {
        *named[i] = fields_[i];
    }

    OKButton->setDefault(true);
    GrabHot->setFocus(); // the first showing opens on the first hot key
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PreferencesPageControl);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TPreferencesDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TPreferencesDialog::CancelButtonClick);
}

QWidget* TPreferencesDialog::buildHotKeysTab() {
    HotkeyPage->setObjectName(QStringLiteral("HotkeyPage"));
    const struct {
        const char* tab;
        const char* name;
    } pages[] = {{"Capture", "CapturePage"}, {"Play", "PlayPage"}, {"Markers", "MarkersPage"}};
    // Each page takes the rows whose tab text matches its own, in table order. The field is stored
    // under the row's index and not its place on the page: PlayHot is first on the Play page but
    // goes to fields_[2]. A row that matched no page would leave a null entry, which ApplyHotKeys
    // would then dereference.
    for (const auto& page : pages) {
        auto* widget = new QWidget;
        widget->setObjectName(QLatin1StringView(page.name));
        auto* form = new QFormLayout(widget);
        for (int i = 0; i < HotKeyCount; ++i) {
            const HotKeyRow& row = HotKeyRows[i];
            // Compares the characters, because equal literals need not share one address.
            if (std::strcmp(row.tab, page.tab) != 0) {
                continue;
            }
            auto* field = new vcl::HotKeyField(widget);
            field->setObjectName(QLatin1StringView(row.field));
            field->SetShortCut(row.initialKey);
            form->addRow(QLatin1StringView(row.label).toString(), field);
            fields_[i] = field;
        }
        HotkeyPage->addTab(widget, QLatin1StringView(page.tab).toString());
    }
    HotkeyPage->addTab(buildEditTab(), QStringLiteral("Edit"));
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("HotKeys"));
    (new QVBoxLayout(tab))->addWidget(HotkeyPage);
    return tab;
}

QWidget* TPreferencesDialog::buildEditTab() {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("EditPage"));
    auto* form = new QFormLayout(widget);
    // No filter by tab is needed here, so the row index, the place on the page and the index in
    // editFields_ are the same.
    for (int i = 0; i < EditHotKeyCount; ++i) {
        const HotKeyRow& row = EditHotKeyRows[i];
        auto* field = new vcl::HotKeyField(widget);
        field->setObjectName(QLatin1StringView(row.field));
        field->SetShortCut(row.initialKey);
        form->addRow(QLatin1StringView(row.label).toString(), field);
        editFields_[i] = field;
    }
    return widget;
}

QWidget* TPreferencesDialog::buildFilesTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("Files"));
    ScratchDrive->setObjectName(QStringLiteral("ScratchDrive"));
    auto* form = new QFormLayout(tab);
    // The drive box was made without a parent; adding it to the form of this tab makes it a child
    // of the tab, which then owns it.
    form->addRow(QStringLiteral("Scratch Drive:"), ScratchDrive);
    return tab;
}

QWidget* TPreferencesDialog::buildLoopingTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("MarkersAndLoop"));
    auto* text = new QLabel(
        QStringLiteral("The value of Loop Delay determines how long the Live Feed is shown "
                       "between loop cycles.  The time is in milliseconds (1000 ms = 1 second).  "
                       "Don't count on accuracy better than 250 milliseconds."),
        tab);
    text->setWordWrap(true);
    LoopDelay->setObjectName(QStringLiteral("LoopDelay"));
    // The range is set before the starting value, so that 1000 is taken against 0 to 10000. One
    // step is 250 ms, the accuracy that the text above promises, so four steps change the delay by
    // a second.
    LoopDelay->setRange(0, MaxLoopDelay);
    LoopDelay->setSingleStep(250);
    LoopDelay->SetValue(1000);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Loop Delay:"), LoopDelay);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(text);
    layout->addLayout(form);
    return tab;
}

// Searches HotKeyRows by field name and returns the field at the same index. The edit commands are
// not searched, so "UndoHot" gives null just as an unknown name does. The name itself must not be
// null, since strcmp reads it.
vcl::HotKeyField* TPreferencesDialog::Field(const char* name) const {
    for (int i = 0; i < HotKeyCount; ++i) {
        if (std::strcmp(HotKeyRows[i].field, name) == 0) {
            return fields_[i];
        }
    }
    return nullptr;
}

void TPreferencesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The timer holds the delay in force, so each showing replaces whatever was typed and then
// cancelled. Without a timer link the box keeps its value, at first 1000.
void TPreferencesDialog::FormShow() {
    if (links_.loopTimer) {
        LoopDelay->SetValue(links_.loopTimer->Interval()); // brought into 0 to 10000
    }
}

// Passes on the row index with the shortcut, so the receiver must number its commands as the
// tables do. It needs neither a visible dialog nor OK, so fields filled by other code can be put
// into force by calling it directly.
void TPreferencesDialog::ApplyHotKeys() {
    if (links_.setCommandShortcut) {
        for (int i = 0; i < HotKeyCount; ++i) {
            links_.setCommandShortcut(i, fields_[i]->ShortCut());
        }
    }
    if (links_.setEditShortcut) {
        for (int i = 0; i < EditHotKeyCount; ++i) {
            links_.setEditShortcut(i, editFields_[i]->ShortCut());
        }
    }
}

void TPreferencesDialog::OKButtonClick() {
    if (links_.loopTimer) {
        links_.loopTimer->SetInterval(LoopDelay->Value());
    }
    ApplyHotKeys();
    // The capture is restarted only for a different drive, and the driver is closed before it is
    // started again. The new drive is not written to the take here; it stays in the drive box.
    if (links_.take && ScratchDrive->Drive() != links_.take->ScratchDrive) {
        if (links_.closeCaptureDriver) {
            links_.closeCaptureDriver();
        }
        if (links_.startCapture) {
            links_.startCapture();
        }
    }
    accept();
}

// Closes without touching the timer, the command items or the capture.
void TPreferencesDialog::CancelButtonClick() { reject(); }

} // namespace preferences
