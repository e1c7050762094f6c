/*
 * Turns the edit actions and the strip's delete and move requests into edits of the take. A
 * triggered action goes through win::RunUserAction to its Click method, which reads Selection()
 * and hands run() a small function to call on the take's TakeEdits object. run() then has the take
 * shown again, reports the first changed frame and refreshes the actions, whether the edit worked
 * or threw. Cut only remembers a range, and Paste moves it, so any edit in between must drop it,
 * because its frame numbers may no longer fit.
 */
#include "shell/EditCommands.h"

#include "edit/FrameStrip.h"
#include "platform/fs/FileError.h"
#include "platform/vcl/MenuShortcuts.h"
#include "platform/win/VirtualKeys.h"
#include "platform/winui/ErrorReport.h"
#include "platform/winui/MessageBox.h"
#include "shell/TakeCommands.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QProgressDialog>

namespace shell {
namespace {

// The action starts disabled, so nothing can be triggered until a Refresh() finds a state that
// allows it.
QAction* item(QObject* parent, const char* name, const QString& text, win::WORD key) {
    auto* a = new QAction(text, parent);
    a->setObjectName(QLatin1StringView(name));
    vcl::SetItemShortcut(a, key);
    a->setEnabled(false);
    return a;
}

} // namespace

EditCommands::EditCommands(take::TakeState& take, TakeCommands& commands, edit::FrameStrip& strip,
                           QWidget* window, std::function<void(std::int32_t)> edited)
    : QObject(window), take_(take), commands_(commands), strip_(strip), window_(window),
      edited_(std::move(edited)) {
    using win::ShortcutCtrl;
    using win::ShortcutShift;
    Undo = item(this, "UndoEdit", QStringLiteral("&Undo"), ShortcutCtrl | 'Z');
    Redo = item(this, "RedoEdit", QStringLiteral("&Redo"), ShortcutCtrl | ShortcutShift | 'Z');
    RedoAlso = item(this, "RedoEditAlso", QStringLiteral("Redo"), ShortcutCtrl | 'Y');
    RedoAlso->setVisible(false);
    DeleteFrames = item(this, "DeleteFrames", QStringLiteral("&Delete Frames"), win::VK_DELETE);
    DuplicateFrame =
        item(this, "DuplicateFrame", QStringLiteral("D&uplicate Frame"), ShortcutCtrl | 'D');
    ReshootFrame = item(this, "ReshootFrame", QStringLiteral("Re-&shoot Frame"), 0);
    InsertLiveFrame = item(this, "InsertLiveFrame", QStringLiteral("&Insert Live Frame"), 0);
    CutFrames = item(this, "CutFrames", QStringLiteral("Cu&t Frames"), ShortcutCtrl | 'X');
    PasteFrames = item(this, "PasteFrames", QStringLiteral("&Paste Frames"), ShortcutCtrl | 'V');
    // One table ties each action to its method; Redo and RedoAlso share one. A new action needs a
    // row here, and also a place in AddItems() and a state in Refresh().
    const std::pair<QAction*, void (EditCommands::*)()> handlers[] = {
        {Undo, &EditCommands::UndoClick},
        {Redo, &EditCommands::RedoClick},
        {RedoAlso, &EditCommands::RedoClick},
        {DeleteFrames, &EditCommands::DeleteFramesClick},
        {DuplicateFrame, &EditCommands::DuplicateFrameClick},
        {ReshootFrame, &EditCommands::ReshootFrameClick},
        {InsertLiveFrame, &EditCommands::InsertLiveFrameClick},
        {CutFrames, &EditCommands::CutFramesClick},
        {PasteFrames, &EditCommands::PasteFramesClick}};
    for (auto [action, handler] : handlers) {
        // The member pointer is copied into the lambda, which outlives the local table and the
        // loop variable. RunUserAction is the outer frame that an exception rethrown by run()
        // travels up to.
        connect(action, &QAction::triggered, this,
                [this, run = handler] { win::RunUserAction([this, run] { (this->*run)(); }); });
    }
    connect(&strip_, &edit::FrameStrip::selectionChanged, this, &EditCommands::Refresh);
    connect(&strip_, &edit::FrameStrip::deleteRequested, this,
            [this](std::int32_t first, std::int32_t last) {
                win::RunUserAction([&] { DeleteRange({first, last}); });
            });
    connect(&strip_, &edit::FrameStrip::moveRequested, this,
            [this](std::int32_t first, std::int32_t last, std::int32_t before) {
                win::RunUserAction([&] { MoveRange({first, last}, before); });
            });
    AddItems(strip_.ContextMenu());
    // Ahead of the main menu's shortcut search, which sees only enabled items.
    qApp->installEventFilter(this);
}

EditCommands::~EditCommands() { qApp->removeEventFilter(this); }

void EditCommands::AddItems(QMenu* menu) const {
    // Frames, selection and history can change while the menu is closed, so the states are worked
    // out just before it opens.
    connect(menu, &QMenu::aboutToShow, this, &EditCommands::Refresh);
    menu->addActions({Undo, Redo, RedoAlso});
    menu->addSeparator();
    menu->addActions({DeleteFrames, DuplicateFrame, ReshootFrame, InsertLiveFrame});
    menu->addSeparator();
    menu->addActions({CutFrames, PasteFrames});
}

// The position in this array is the row number of the edit's hot key, 0 for Undo to 7 for
// PasteFrames. Changing the order would hand the keys to other commands. RedoAlso is left out and
// keeps its fixed key.
std::array<QAction*, 8> EditCommands::Items() const {
    return {Undo,      Redo,       DeleteFrames, DuplicateFrame, ReshootFrame, InsertLiveFrame,
            CutFrames, PasteFrames};
}

// Installed on the application, this sees key events before the widget they are meant for. It only
// refreshes the states and passes the event on, so no key is swallowed here.
bool EditCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

// Frame numbers count from 0 and both ends belong to the range. With 10 frames, a strip selection
// ending at 9 is accepted and one ending at 10 gives no selection, which covers a strip that still
// shows a longer take. While the strip is visible the playback cursor is not used as a fallback.
std::optional<FrameRange> EditCommands::Selection() const {
    const std::int32_t count = take_.FrameCount;
    if (strip_.isVisible()) {
        if (!strip_.HasSelection() || strip_.SelectionLast() >= count) {
            return std::nullopt;
        }
        return FrameRange{strip_.SelectionFirst(), strip_.SelectionLast()};
    }
    if (!take_.DeviceOpen || take_.CurrentFrame < 0 || take_.CurrentFrame >= count) {
        return std::nullopt;
    }
    return FrameRange{take_.CurrentFrame, take_.CurrentFrame};
}

void EditCommands::Refresh() {
    // A grab in progress counts as being outside a take, so all the commands are off until it is
    // over.
    const bool inTake = commands_.InTake() && !take_.Grabbing;
    const bool selected = inTake && Selection().has_value();
    Undo->setEnabled(inTake && edits_ && edits_->CanUndo());
    Redo->setEnabled(inTake && edits_ && edits_->CanRedo());
    RedoAlso->setEnabled(Redo->isEnabled());
    for (QAction* a : {DeleteFrames, DuplicateFrame, CutFrames}) {
        a->setEnabled(selected);
    }
    // Re-shoot and insert both grab a new frame before they edit, so they need space for one more
    // even though a re-shoot replaces a frame.
    const bool room = take_.FrameCount < take::MaxFrames;
    ReshootFrame->setEnabled(selected && room);
    InsertLiveFrame->setEnabled(selected && room);
    PasteFrames->setEnabled(selected && cut_.has_value());
}

// Without a TakeEdits object there are no remembered positions to shift; one made later reads the
// take as it then stands.
void EditCommands::MovieWidened(std::int64_t shift) {
    if (edits_) {
        edits_->FollowWidening(shift);
    }
}

void EditCommands::CompactForDone() {
    if (!edits_) {
        return;
    }
    // One entry per frame of the take, in take order, looked up from the frame's present offset.
    // The list is built and handed over before Compact() rewrites the movie.
    std::vector<std::int64_t> grabbedAs;
    for (const take::FrameIndexEntry& f : take::TakeFrames(take_)) {
        grabbedAs.push_back(edits_->FirstChunkOf(f.offset));
    }
    commands_.MatchOriginals(grabbedAs);
    // When no frame was left out there is nothing to remove, and the copy is spared.
    if (edits_->RetiredFrames() == 0) {
        return;
    }
    try {
        edits_->Compact();
    } catch (const fs::FileError& e) {
        win::ShowMessage(QStringLiteral("The frames the edits left out stay in the movie, which "
                                        "keeps every frame of the take: %1")
                             .arg(e.text()));
    }
    closeProgress();
}

// The history and the cut range both refer to frames of the ended take, so neither may survive
// into the next one.
void EditCommands::TakeEnded() {
    edits_.reset();
    cut_.reset();
    Refresh();
}

// The value is kept as well as passed on, because the TakeEdits object may not exist yet;
// useEdits() gives it to each new one.
void EditCommands::SetTrailing(movie::TrailingMarkers trailing) {
    trailing_ = trailing;
    if (edits_) {
        edits_->SetTrailing(trailing);
    }
}

// Unlike edits(), this makes the object at once, so that Undo can be enabled from the restored
// history before any new edit is made.
void EditCommands::TakeContinued(movie::EditHistory history) {
    cut_.reset();
    useEdits(std::make_unique<movie::TakeEdits>(take_, commands_.Assembly(), std::move(history)));
    Refresh();
}

// Made at the take's first edit: it learns the frames grabbed before it from the take.
movie::TakeEdits& EditCommands::edits() {
    if (!edits_) {
        useEdits(std::make_unique<movie::TakeEdits>(take_, commands_.Assembly()));
    }
    return *edits_;
}

// Both ways of making a TakeEdits object end here, so neither can miss the trailing markers or the
// progress callback.
void EditCommands::useEdits(std::unique_ptr<movie::TakeEdits> edits) {
    edits_ = std::move(edits);
    edits_->SetTrailing(trailing_);
    edits_->SetProgress(
        [this](std::int32_t done, std::int32_t total) { return progress(done, total); });
}

// Deleting a null pointer does nothing, so this may be called when no bar was made. The next edit
// gets a new dialog, free of an earlier Cancel.
void EditCommands::closeProgress() {
    delete progress_;
    progress_ = nullptr;
}

// A long copy shows a bar with Cancel; the edit then leaves the take as it was.
bool EditCommands::progress(std::int32_t done, std::int32_t total) {
    if (!progress_) {
        progress_ = new QProgressDialog(QStringLiteral("Editing the take..."),
                                        QStringLiteral("Cancel"), 0, total, window_);
        progress_->setWindowTitle(QStringLiteral("Kadrino"));
        progress_->setWindowModality(Qt::ApplicationModal);
        // The dialog holds itself back for half a second, so short edits finish without a flash of
        // it.
        progress_->setMinimumDuration(500);
    }
    progress_->setMaximum(total);
    // For a modal dialog setValue also processes pending events, which is how a click on Cancel is
    // noticed during the copy. The false returned below then tells the caller to stop.
    progress_->setValue(done);
    return !progress_->wasCanceled();
}

// Every edit ends with the take shown anew, also one that failed part way (its error then
// reaches the animator as a grab's does).
template <typename Edit> void EditCommands::run(std::int32_t from, Edit edit) {
    if (!commands_.InTake()) {
        return;
    }
    try {
        // edits() is called inside the try, so a failure while the object is being made also ends
        // with the take shown again.
        edit(edits());
    } catch (...) {
        showEdited(from);
        throw;
    }
    showEdited(from);
}

// The bar goes first, so it does not cover the redrawn take. Refresh() comes last because the new
// frame count, selection and history decide the states.
void EditCommands::showEdited(std::int32_t from) {
    closeProgress();
    commands_.ShowEditedTake();
    if (edited_) {
        edited_(from);
    }
    Refresh();
}

// Tests edits_ directly, because edits() would create a history just to find it empty. The change
// is reported from frame 0, since the undone edit may have touched any frame.
void EditCommands::UndoClick() {
    if (edits_ && edits_->CanUndo()) {
        cut_.reset();
        run(0, [](movie::TakeEdits& e) { e.Undo(); });
    }
}

void EditCommands::RedoClick() {
    if (edits_ && edits_->CanRedo()) {
        cut_.reset();
        run(0, [](movie::TakeEdits& e) { e.Redo(); });
    }
}

void EditCommands::DeleteFramesClick() {
    if (const auto s = Selection()) {
        DeleteRange(*s);
    }
}

// The ends may come in either order: for 7 and 3 the first changed frame is 3.
void EditCommands::DeleteRange(FrameRange r) {
    cut_.reset();
    run(std::min(r.first, r.last), [r](movie::TakeEdits& e) { e.DeleteFrames(r.first, r.last); });
}

// The selected frame, the first of a range, is held once more.
void EditCommands::DuplicateFrameClick() {
    if (const auto s = Selection()) {
        cut_.reset();
        // The copy lands after the original: duplicating frame 4 leaves frames 0 to 4 alone, so 5
        // is reported as the first change.
        run(s->first + 1, [i = s->first](movie::TakeEdits& e) { e.DuplicateFrame(i, 1); });
    }
}

void EditCommands::ReshootFrameClick() {
    grabThen([](movie::TakeEdits& e, std::int32_t i) { e.ReplaceWithNewest(i); });
}

void EditCommands::InsertLiveFrameClick() {
    grabThen([](movie::TakeEdits& e, std::int32_t i) { e.InsertNewestBefore(i); });
}

// A frame grabbed now, as Grab does, then the edit of the selected frame (the first of a range)
// that puts it in its place; a grab that took no frame edits nothing.
void EditCommands::grabThen(void (*edit)(movie::TakeEdits&, std::int32_t)) {
    // Read before the grab, which may move the cursor or the selection. With 10 frames and frame 3
    // selected, the grab makes 11 and the edit still goes to frame 3.
    const auto s = Selection();
    if (!s || !commands_.InTake()) {
        return;
    }
    const std::int32_t before = take_.FrameCount;
    commands_.GrabOneFrame();
    if (take_.FrameCount > before) {
        cut_.reset();
        run(s->first, [edit, i = s->first](movie::TakeEdits& e) { edit(e, i); });
    }
}

// The take is unchanged until the paste. A second cut replaces the first, and one without a
// selection clears it.
void EditCommands::CutFramesClick() {
    cut_ = Selection();
    Refresh();
}

// The cut frames go before the selected one.
void EditCommands::PasteFramesClick() {
    const auto s = Selection();
    if (s && cut_) {
        MoveRange(*cut_, s->first);
    }
}

// The range is taken by value because PasteFramesClick() passes the contents of cut_, which the
// next line empties. Frames between the old and new places shift too, so the lowest number counts:
// 5 to 7 moved before 2 changes from 2, and 2 to 4 moved before 8 also from 2.
void EditCommands::MoveRange(FrameRange r, std::int32_t before) {
    cut_.reset();
    run(std::min({r.first, r.last, before}),
        [r, before](movie::TakeEdits& e) { e.MoveFrames(r.first, r.last, before); });
}

} // namespace shell
