/*
 * Connects the three markers' menus and jump buttons to the take and the transport. A mark writes
 * the take's current frame into the marker, a click on a button hands that frame to
 * Transport::JumpTo, and the distance item opens the shared dialog. Right clicks never reach the
 * buttons: an event filter takes them and opens the menu instead.
 */
#include "playback/Markers.h"

#include "platform/winui/ErrorReport.h"
#include "playback/SetTrailForm.h"
#include "playback/Transport.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>

namespace playback {
namespace {

// The handler is copied into the returned lambda, since the temporary passed in is gone when the
// signal arrives.
template <typename Handler> auto userAction(Handler handler) {
    return [handler] { win::RunUserAction(handler); };
}

} // namespace

Markers::Markers(take::TakeState& take, MarkerButtons buttons, Transport& transport,
                 QWidget* window)
    : QObject(window), take_(take), b_(buttons), transport_(transport) {
    // popupMenu fills the action fields through its reference parameters, so the three calls must
    // come before the tables below copy those pointers.
    InPopupMenu = popupMenu(window, QStringLiteral("&Mark as In Point"), MarkasInPoint, TrailingIn,
                            SetTrailDistanceIn);
    OutPopupMenu = popupMenu(window, QStringLiteral("&Mark as Out Point"), MarkasOutPoint,
                             TrailingOut, SetTrailDistanceOut);
    NumPopupMenu = popupMenu(window, QStringLiteral("&Mark as # Point"), MarkasNumPoint,
                             TrailingNum, SetTrailDistanceNum);
    // Out starts out trailing; In and # start fixed.
    TrailingOut->setChecked(true);
    const std::pair<QAction*, void (Markers::*)()> items[] = {
        {MarkasInPoint, &Markers::MarkasInPointClick},
        {MarkasOutPoint, &Markers::MarkOutClick},
        {MarkasNumPoint, &Markers::MarkNumClick},
        {SetTrailDistanceIn, &Markers::SetTrailDistanceInClick},
        {SetTrailDistanceOut, &Markers::SetTrailDistanceOutClick},
        {SetTrailDistanceNum, &Markers::SetTrailDistanceNumClick}};
    for (auto [item, handler] : items) {
        // A structured binding cannot be captured by name in C++17, so the handler is copied into
        // run.
        connect(item, &QAction::triggered, this,
                userAction([this, run = handler] { (this->*run)(); }));
    }
    const std::pair<QAbstractButton*, void (Markers::*)()> jumps[] = {
        {b_.InToggleButton, &Markers::InToggleButtonClick},
        {b_.OutToggleButton, &Markers::OutToggleButtonClick},
        {b_.NumberToggleButton, &Markers::NumberToggleButtonClick}};
    for (auto [button, handler] : jumps) {
        connect(button, &QAbstractButton::clicked, this,
                userAction([this, run = handler] { (this->*run)(); }));
        button->installEventFilter(this);
    }
}

// A ticked Trailing item flips its own tick when chosen; that is all it does.
QMenu* Markers::popupMenu(QWidget* window, const QString& markCaption, QAction*& mark,
                          QAction*& trailing, QAction*& setDistance) {
    auto* menu = new QMenu(window);
    mark = menu->addAction(markCaption);
    trailing = menu->addAction(QStringLiteral("&Trailing"));
    trailing->setCheckable(true);
    menu->addSeparator();
    setDistance = menu->addAction(QStringLiteral("&Set Trail Distance..."));
    return menu;
}

// Marking fixes the marker on one frame, so its trailing tick has to go. With Trailing ticked and
// the cursor on frame 12, the marker becomes 12 and the tick is cleared.
void Markers::mark(QAction* trailing, std::int32_t& marker) {
    trailing->setChecked(false);
    marker = take_.CurrentFrame;
}

void Markers::MarkasInPointClick() { mark(TrailingIn, take_.InPoint); }
void Markers::MarkOutClick() { mark(TrailingOut, take_.OutPoint); }
void Markers::MarkNumClick() { mark(TrailingNum, take_.NumPoint); }

// Does nothing until SetTrailDistanceForm has supplied a dialog. Tag goes in before exec because
// the dialog reads it while it is being shown.
void Markers::setTrailDistance(int tag) {
    if (!trailForm_) {
        return;
    }
    trailForm_->Tag = tag;
    trailForm_->exec();
}

void Markers::SetTrailDistanceInClick() { setTrailDistance(0); }
void Markers::SetTrailDistanceOutClick() { setTrailDistance(1); }
void Markers::SetTrailDistanceNumClick() { setTrailDistance(2); }

// The marker is read at the moment of the click, so the jump goes to its latest frame.
void Markers::InToggleButtonClick() { transport_.JumpTo(take_.InPoint); }
void Markers::OutToggleButtonClick() { transport_.JumpTo(take_.OutPoint); }
void Markers::NumberToggleButtonClick() { transport_.JumpTo(take_.NumPoint); }

// The right mouse button opens the marker's menu just below its button.
bool Markers::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first, as the cast is valid only for a mouse event. False lets other
    // events through to the button, left clicks among them.
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) {
        return false;
    }
    // The last case needs no test because the filter is installed on these three buttons only.
    QMenu* menu = watched == b_.InToggleButton    ? InPopupMenu
                  : watched == b_.OutToggleButton ? OutPopupMenu
                                                  : NumPopupMenu;
    auto* button = static_cast<QWidget*>(watched);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    return true;
}

} // namespace playback
