#pragma once
// The frame strip: the take's frames in a row of thumbnails, with the frame the video window
// shows outlined, the selection the edits act on (a click takes one frame, a shift-click
// stretches it to a range) and the markers In, # and Out under their frames. The take's record
// is the truth: the strip reads its count, index and markers, and draws only what it holds;
// thumbnails are decoded in small steps from the event loop, the frames in view first, and
// kept in a cache of a fixed bound.

#include "edit/ThumbnailCache.h"
#include "take/TakeState.h"

#include <QAbstractScrollArea>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class QMenu;
class QTimer;

namespace edit {

class FrameStrip : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr QSize ThumbnailSize{80, 60};
    static constexpr int CellWidth = 84;
    // About 430 thumbnails: many times the frames in view of the widest screen.
    static constexpr std::size_t CacheBound = std::size_t{8} << 20;

    explicit FrameStrip(const take::TakeState& take, QWidget* parent = nullptr);
    ~FrameStrip() override;

    // Reads the record again: a grown take shows its new frames, a shorter one (an edit, a
    // Done) forgets the thumbnails past its end; the outline and the markers follow.
    void Follow();
    // The frames from this one on are no longer the ones the strip drew (an edit, a new take).
    void TakeChanged(std::int32_t from);
    // Done: the movie is no longer the take's, and the strip shows no frames until the next
    // change names some.
    void TakeEnded();

    bool HasSelection() const { return anchor_ >= 0; }
    std::int32_t SelectionFirst() const;
    std::int32_t SelectionLast() const;
    // The frame's cell in the viewport, and the frame under a point of it (-1 for none).
    QRect FrameRect(std::int32_t frame) const;
    std::int32_t FrameAt(QPoint point) const;
    void ScrollTo(std::int32_t frame);
    // The menu the strip shows on a right click, for the edits to add their items to; it is
    // shown only when it has some.
    QMenu* ContextMenu() const { return menu_; }
    const ThumbnailCache& Cache() const { return cache_; }
    // Decodes what is asked of the frames in view for up to the budget; true when more is left.
    bool DecodeStep();

Q_SIGNALS:
    // A click: the frame is to be shown in the video window.
    void seekRequested(std::int32_t frame);
    void selectionChanged(std::int32_t first, std::int32_t last);
    // Delete on the strip.
    void deleteRequested(std::int32_t first, std::int32_t last);
    // The selection dragged to the gap before frame `before` (the frame count for the end).
    void moveRequested(std::int32_t first, std::int32_t last, std::int32_t before);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What of the record the strip last drew.
    struct Seen {
        std::int32_t count = 0;
        std::int32_t current = -1;
        std::int32_t in = -1;
        std::int32_t num = -1;
        std::int32_t out = -1;
        bool operator==(const Seen&) const = default;
    };

    void dropFrom(std::int32_t frame);
    void select(std::int32_t anchor, std::int32_t end);
    void updateScrollRange();
    std::int32_t gapAt(QPoint point) const;
    bool inSelection(std::int32_t frame) const;
    void paintFrame(QPainter& p, std::int32_t frame);
    void paintMarkers(QPainter& p);
    void paintDropGap(QPainter& p);
    void askFor(std::int32_t first, std::int32_t last);

    const take::TakeState& take_;
    ThumbnailCache cache_{CacheBound};
    std::unordered_set<std::int32_t> unreadable_; // frames whose decode failed, not asked again
    std::vector<std::int32_t> wanted_;           // the frames in view without a thumbnail
    QTimer* decoder_;
    QTimer* follower_;
    QMenu* menu_;
    QString playFile_;
    bool ended_ = false;
    Seen seen_;
    std::int32_t anchor_ = -1;
    std::int32_t end_ = -1;
    std::int32_t pressed_ = -1; // the frame a press may drag, or select on its release
    bool pressedSelected_ = false; // whether it was in the selection when pressed
    QPoint pressAt_;
    std::int32_t dropBefore_ = -1; // while a drag runs
};

} // namespace edit
