#pragma once
// The Edit menu's commands on the take: undo and redo, delete, duplicate, re-shoot, insert a
// live frame, cut and paste (a move). They act on the selection: the frame strip's while the
// strip is shown, else the frame under the playback cursor; while the picture is live there is
// none. Each item is enabled only in a take, with a selection where it needs one and with
// something to undo or redo; the states are worked out again before a key or a menu can reach
// the items.

#include "movie/TakeEdits.h"
#include "take/TakeState.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QProgressDialog;
class QWidget;

namespace edit {
class FrameStrip;
}

namespace shell {

class TakeCommands;

struct FrameRange {
    std::int32_t first;
    std::int32_t last;
};

class EditCommands : public QObject {
    Q_OBJECT
public:
    // `edited` runs after every edit with the first frame it changed.
    EditCommands(take::TakeState& take, TakeCommands& commands, edit::FrameStrip& strip,
                 QWidget* window, std::function<void(std::int32_t from)> edited);
    ~EditCommands() override;

    // Fills the menu (the Edit menu, the strip's menu) with the items.
    void AddItems(QMenu* menu) const;
    // The items in the order of the edit hot keys.
    std::array<QAction*, 8> Items() const;

    // Done: the take's edits and their history end with it.
    // At Done: the originals are matched to the frames the edits left, then a compacting copy
    // takes the frames the edits left out out of the movie. One that fails leaves the movie as
    // it was, every frame of the take in it, and says why.
    void CompactForDone();
    // The movie went on past its first part: the edits' history ends, their chunks move.
    void MovieWidened(std::int64_t shift);
    void TakeEnded();
    // A take that goes on in a movie of its own, with the undo history of its journal.
    void TakeContinued(movie::EditHistory history);
    void SetTrailing(movie::TrailingMarkers trailing);
    void Refresh();
    std::optional<FrameRange> Selection() const;

    void UndoClick();
    void RedoClick();
    void DeleteFramesClick();
    void DuplicateFrameClick();
    void ReshootFrameClick();
    void InsertLiveFrameClick();
    void CutFramesClick();
    void PasteFramesClick();
    void DeleteRange(FrameRange range);
    void MoveRange(FrameRange range, std::int32_t before);

    QAction* Undo;
    QAction* Redo;
    QAction* RedoAlso; // Ctrl+Y, never shown
    QAction* DeleteFrames;
    QAction* DuplicateFrame;
    QAction* ReshootFrame;
    QAction* InsertLiveFrame;
    QAction* CutFrames;
    QAction* PasteFrames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    movie::TakeEdits& edits();
    void useEdits(std::unique_ptr<movie::TakeEdits> edits);
    template <typename Edit> void run(std::int32_t from, Edit edit);
    void grabThen(void (*edit)(movie::TakeEdits&, std::int32_t));
    void showEdited(std::int32_t from);
    bool progress(std::int32_t done, std::int32_t total);

    take::TakeState& take_;
    TakeCommands& commands_;
    edit::FrameStrip& strip_;
    QWidget* window_;
    std::function<void(std::int32_t)> edited_;
    std::unique_ptr<movie::TakeEdits> edits_;
    movie::TrailingMarkers trailing_;
    std::optional<FrameRange> cut_;
    void closeProgress();
    QProgressDialog* progress_ = nullptr;
};

} // namespace shell
