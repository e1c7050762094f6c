/*
 * Draws the take from a snapshot of its record, seen_, and turns mouse and key input into signals.
 * Follow compares the record with the snapshot, on a timer while the strip is shown and at once
 * after TakeChanged or TakeEnded, and schedules a repaint when they differ. Painting draws the
 * cached thumbnails and lists the missing ones in wanted_; DecodeStep works through that list from
 * a timer, fills the cache and repaints the finished cells. The take is held by const reference,
 * so edits and seeks leave here only as requests.
 */
#include "edit/FrameStrip.h"

#include "edit/Thumbnail.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace edit {
namespace {

constexpr int Top = 2;
// With thumbnails 60 high the band starts at 2 + 60 + 2 = 64, and the strip is 64 + 12 + 2 = 78
// pixels high.
constexpr int BandTop = Top + FrameStrip::ThumbnailSize.height() + 2;
constexpr int BandHeight = 12;
constexpr int StripHeight = BandTop + BandHeight + 2;
// Of the event loop's turn a decode step may take: input and painting go first.
constexpr qint64 DecodeBudgetMs = 4;
// How often the shown strip reads the record again.
constexpr int FollowMs = 50;

// In, # and Out each have a third of the band under their frame.
struct MarkerLook {
    const char* label;
    QColor colour;
};
constexpr int MarkerSlots = 3;
// The order must match the array of positions in paintMarkers, which uses one index for both.
const MarkerLook markerLooks[MarkerSlots] = {
    {"In", QColor(0, 170, 0)}, {"#", QColor(230, 180, 0)}, {"Out", QColor(200, 0, 0)}};

} // namespace

FrameStrip::FrameStrip(const take::TakeState& take, QWidget* parent)
    : QAbstractScrollArea(parent), take_(take), decoder_(new QTimer(this)),
      follower_(new QTimer(this)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("FrameStrip"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(CellWidth);
    // The scroll bar is always on, so its height and the frame are added to leave the viewport the
    // full StripHeight.
    setFixedHeight(StripHeight + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth());
    // A single shot of zero length fires when the event loop gets round to it. It is started again
    // only while DecodeStep reports more work, so an idle strip costs nothing here.
    decoder_->setSingleShot(true);
    decoder_->setInterval(0);
    connect(decoder_, &QTimer::timeout, this, [this] {
        if (DecodeStep()) {
            decoder_->start();
        }
    });
    follower_->setInterval(FollowMs);
    connect(follower_, &QTimer::timeout, this, &FrameStrip::Follow);
    Follow();
}

FrameStrip::~FrameStrip() = default;

void FrameStrip::Follow() {
    // Another movie file makes all thumbnails stale, even if its frame count is the same.
    if (take_.PlayFile != playFile_) {
        playFile_ = take_.PlayFile;
        dropFrom(0);
    }
    const std::int32_t count = ended_ ? 0 : std::clamp(take_.FrameCount, 0, take::MaxFrames);
    // This must come before seen_ is overwritten, since the old count is what shows that the take
    // got shorter.
    if (count < seen_.count) {
        dropFrom(count);
    }
    const Seen now{count, take_.CurrentFrame, take_.InPoint, take_.NumPoint, take_.OutPoint};
    if (now == seen_) {
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    // Read before updateScrollRange moves the maximum; afterwards a grown take would never look as
    // if it stood at the end. An empty strip has value and maximum both 0, so it counts as at the
    // end and follows a grab from its first frame.
    const bool atEnd = bar->value() == bar->maximum();
    const bool moved = now.current != seen_.current;
    seen_ = now;
    updateScrollRange();
    // A selection must not name frames that are gone. One stretched from 5 to 9 becomes 5 to 7
    // when the take shrinks to 8 frames; with no frames left, -1 clears it.
    if (HasSelection() && SelectionLast() >= count) {
        select(count > 0 ? std::min(anchor_, count - 1) : -1, count > 0 ? count - 1 : -1);
    }
    // The selection goes with the shown frame. No seekRequested is sent from here, because the
    // record already names that frame.
    if (moved && now.current >= 0 && now.current < count) {
        select(now.current, now.current);
        ScrollTo(now.current);
    } else if (atEnd) {
        bar->setValue(bar->maximum()); // the newest frame stays in view while grabbing
    }
    viewport()->update();
}

void FrameStrip::TakeChanged(std::int32_t from) {
    ended_ = false;
    // Follow alone would miss an edit that leaves the count unchanged, so the stale thumbnails are
    // dropped explicitly.
    dropFrom(std::max(from, 0));
    Follow();
}

void FrameStrip::TakeEnded() {
    // Follow now reads the count as 0, which drops the thumbnails and clears the selection
    // whatever the record still says.
    ended_ = true;
    Follow();
}

void FrameStrip::dropFrom(std::int32_t frame) {
    cache_.dropFrom(frame);
    // Frames that failed to decode are forgotten too, so that new content at the same index gets a
    // fresh try.
    std::erase_if(unreadable_, [frame](std::int32_t f) { return f >= frame; });
    viewport()->update();
}

// The anchor is where the selection began and may lie on either side of end_. Without a selection
// both are -1, and so are both results.
std::int32_t FrameStrip::SelectionFirst() const { return std::min(anchor_, end_); }
std::int32_t FrameStrip::SelectionLast() const { return std::max(anchor_, end_); }

bool FrameStrip::inSelection(std::int32_t frame) const {
    return HasSelection() && frame >= SelectionFirst() && frame <= SelectionLast();
}

void FrameStrip::select(std::int32_t anchor, std::int32_t end) {
    // An unchanged selection sends no signal, so repeated calls do not disturb the listeners.
    if (anchor == anchor_ && end == end_) {
        return;
    }
    anchor_ = anchor;
    end_ = anchor < 0 ? -1 : end;
    viewport()->update();
    Q_EMIT selectionChanged(SelectionFirst(), SelectionLast());
}

QRect FrameStrip::FrameRect(std::int32_t frame) const {
    const int x = frame * CellWidth - horizontalScrollBar()->value();
    return {x, 0, CellWidth, StripHeight};
}

std::int32_t FrameStrip::FrameAt(QPoint point) const {
    const int x = point.x() + horizontalScrollBar()->value();
    // A negative x has to be refused before the division, which rounds towards zero and would turn
    // -1 into frame 0.
    if (x < 0 || point.y() < 0 || point.y() >= StripHeight) {
        return -1;
    }
    const std::int32_t frame = x / CellWidth;
    return frame < seen_.count ? frame : -1;
}

// The gap nearest to a point: before frame j, or after the last for the frame count.
std::int32_t FrameStrip::gapAt(QPoint point) const {
    // Half a cell is added so that the division rounds to the nearest gap: unscrolled, x = 41
    // gives 83 / 84 = 0, and x = 42 gives 84 / 84 = 1. The clamp also takes points outside the row
    // during a drag.
    const int x = point.x() + horizontalScrollBar()->value() + CellWidth / 2;
    return std::clamp(x / CellWidth, 0, seen_.count);
}

void FrameStrip::ScrollTo(std::int32_t frame) {
    QScrollBar* bar = horizontalScrollBar();
    const int left = frame * CellWidth;
    // Scrolls no further than needed, and not at all if the cell is in full view. In a viewport
    // 400 wide, frame 10 ends at 924, so the bar goes from 0 to 524.
    if (left < bar->value()) {
        bar->setValue(left);
    } else if (left + CellWidth > bar->value() + viewport()->width()) {
        bar->setValue(left + CellWidth - viewport()->width());
    }
}

void FrameStrip::updateScrollRange() {
    QScrollBar* bar = horizontalScrollBar();
    bar->setPageStep(std::max(viewport()->width(), CellWidth));
    // Ten frames take 840 pixels, so a viewport 400 wide scrolls up to 440. A row that fits gets
    // the range 0 to 0.
    bar->setRange(0, std::max(0, seen_.count * CellWidth - viewport()->width()));
}

void FrameStrip::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// The repaint also rebuilds wanted_, which is how frames scrolled into view come to be decoded.
void FrameStrip::scrollContentsBy(int, int) { viewport()->update(); }

// Draws the frames in view that the cache holds and asks for the others.
void FrameStrip::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().window());
    const int left = horizontalScrollBar()->value();
    const std::int32_t first = left / CellWidth;
    // An empty take gives -1 here, so the loops over the frames do not run.
    const std::int32_t last =
        std::min(seen_.count - 1, (left + viewport()->width() - 1) / CellWidth);
    // The list is rebuilt for the whole view at each paint, even when one cell was to be redrawn,
    // so frames scrolled out of view are no longer decoded.
    wanted_.clear();
    for (std::int32_t frame = first; frame <= last; ++frame) {
        paintFrame(p, frame);
    }
    paintMarkers(p);
    paintDropGap(p);
    askFor(first, last);
}

void FrameStrip::paintFrame(QPainter& p, std::int32_t frame) {
    const QRect cell = FrameRect(frame);
    const QRect picture(cell.left() + 2, Top, ThumbnailSize.width(), ThumbnailSize.height());
    if (inSelection(frame)) {
        // The highlight stops above the band, which keeps the marker colours readable.
        p.fillRect(cell.left(), 0, CellWidth, BandTop, palette().highlight());
    }
    if (const QImage* thumbnail = cache_.find(frame)) {
        p.drawImage(picture.topLeft(), *thumbnail);
    } else {
        // Until its thumbnail arrives, or if it cannot be decoded, a frame shows its number
        // counted from 1.
        p.fillRect(picture, palette().mid());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(picture, Qt::AlignCenter, QString::number(frame + 1));
    }
    if (frame == seen_.current) {
        p.setPen(QPen(palette().color(QPalette::HighlightedText), 2));
        p.drawRect(picture.adjusted(1, 1, -1, -1));
    }
}

void FrameStrip::paintMarkers(QPainter& p) {
    const std::int32_t at[MarkerSlots] = {seen_.in, seen_.num, seen_.out};
    // Each slot is 84 / 3 = 28 pixels wide, so all three markers stay visible on one frame: In at
    // 0, # at 28 and Out at 56.
    const int slot = CellWidth / MarkerSlots;
    for (int i = 0; i < MarkerSlots; ++i) {
        if (at[i] < 0 || at[i] >= seen_.count) {
            continue;
        }
        const QRect band(FrameRect(at[i]).left() + i * slot, BandTop, slot, BandHeight);
        p.fillRect(band, markerLooks[i].colour);
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, QString::fromLatin1(markerLooks[i].label));
    }
}

void FrameStrip::paintDropGap(QPainter& p) {
    if (dropBefore_ < 0) {
        return;
    }
    // The gap after the last frame equals the frame count; FrameRect does no range check and gives
    // the right edge of the last cell for it.
    const int x = FrameRect(dropBefore_).left();
    p.fillRect(x - 1, 0, 3, StripHeight, palette().text());
}

void FrameStrip::askFor(std::int32_t first, std::int32_t last) {
    for (std::int32_t frame = first; frame <= last; ++frame) {
        // Without the check on unreadable_, each repaint would try a broken frame again.
        if (!cache_.find(frame) && !unreadable_.contains(frame)) {
            wanted_.push_back(frame);
        }
    }
    if (!wanted_.empty() && !decoder_->isActive()) {
        decoder_->start();
    }
}

bool FrameStrip::DecodeStep() {
    QElapsedTimer clock;
    clock.start();
    // The time is checked between frames, so a slow decode can overrun the budget by the rest of
    // that frame.
    while (!wanted_.empty() && clock.elapsed() < DecodeBudgetMs) {
        const std::int32_t frame = wanted_.back();
        wanted_.pop_back();
        // The list can be older than the take: a frame may have been cut off since it was asked
        // for.
        if (frame >= seen_.count || cache_.find(frame)) {
            continue;
        }
        QImage thumbnail = TakeThumbnail(take_, frame, ThumbnailSize);
        if (thumbnail.isNull()) {
            unreadable_.insert(frame);
            continue;
        }
        cache_.put(frame, std::move(thumbnail));
        viewport()->update(FrameRect(frame));
    }
    return !wanted_.empty();
}

void FrameStrip::mousePressEvent(QMouseEvent* event) {
    pressed_ = -1;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::int32_t frame = FrameAt(event->position().toPoint());
    if (frame < 0) {
        return;
    }
    // A shift-click moves only the far end of the selection. It leaves pressed_ at -1, so it
    // starts no drag and asks for no seek.
    if (event->modifiers() & Qt::ShiftModifier && HasSelection()) {
        select(anchor_, frame);
        return;
    }
    pressed_ = frame;
    pressAt_ = event->position().toPoint();
    pressedSelected_ = inSelection(frame);
    // A press inside the selection may begin a drag of the whole range, so the selection is kept
    // until the release shows which it was.
    if (!pressedSelected_) {
        select(frame, frame);
        Q_EMIT seekRequested(frame);
    }
}

void FrameStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The drag distance counts only until the drag has begun; after that, coming back near the
    // press point still moves the gap.
    if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton) ||
        (dropBefore_ < 0 &&
         (at - pressAt_).manhattanLength() < QApplication::startDragDistance())) {
        return;
    }
    // Near an edge the strip scrolls on, so that a drag reaches frames out of view.
    QScrollBar* bar = horizontalScrollBar();
    if (at.x() < CellWidth / 2) {
        bar->setValue(bar->value() - CellWidth / 4);
    } else if (at.x() > viewport()->width() - CellWidth / 2) {
        bar->setValue(bar->value() + CellWidth / 4);
    }
    // Computed after the scrolling above, because gapAt depends on the scroll position.
    dropBefore_ = gapAt(at);
    viewport()->update();
}

void FrameStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ < 0) {
        return;
    }
    // The drag state is copied and cleared before a signal goes out, so listeners that call back
    // into the strip find no drag running.
    const std::int32_t frame = pressed_;
    const std::int32_t before = dropBefore_;
    pressed_ = -1;
    dropBefore_ = -1;
    viewport()->update();
    if (before < 0 && pressedSelected_) {
        // A click in the selection without a drag takes that frame alone.
        select(frame, frame);
        Q_EMIT seekRequested(frame);
    } else if (before >= 0 && (before < SelectionFirst() || before > SelectionLast() + 1)) {
        // Dropping next to or inside the selection would change nothing: with frames 3 to 5
        // selected, gaps 3 to 6 are passed over and only 0 to 2 or 7 and up ask for a move.
        Q_EMIT moveRequested(SelectionFirst(), SelectionLast(), before);
    }
}

void FrameStrip::contextMenuEvent(QContextMenuEvent* event) {
    const std::int32_t frame = FrameAt(event->pos());
    // A right click outside the selection takes that frame first, so the menu acts on what was
    // clicked; the video window is not asked to show it.
    if (frame >= 0 && !inSelection(frame)) {
        select(frame, frame);
    }
    if (!menu_->isEmpty()) {
        menu_->exec(event->globalPos());
    }
}

void FrameStrip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && HasSelection()) {
        // Nothing is removed here; the strip changes once the record does.
        Q_EMIT deleteRequested(SelectionFirst(), SelectionLast());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The wheel scrolls the row: it has no other direction.
void FrameStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int steps = (delta.x() != 0 ? delta.x() : delta.y()) / 120;
    // A turn of 120 is one step and moves three cells, 252 pixels; a positive one goes towards the
    // first frame.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps * 3 * CellWidth);
    event->accept();
}

void FrameStrip::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The record may have changed while the timer was stopped, so it is read at once rather than
    // after the first interval.
    Follow();
    follower_->start();
}

void FrameStrip::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    follower_->stop();
}

} // namespace edit
