#pragma once
// The In, Out and # markers: each has a jump button, a pop-up menu on that button (right mouse
// button) to mark the frame under the cursor, to switch trailing and to set the trail distance.

#include "take/TakeState.h"

#include <QObject>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace playback {

class TTrailDistanceForm;
class Transport;

struct MarkerButtons {
    QAbstractButton* InToggleButton = nullptr;
    QAbstractButton* NumberToggleButton = nullptr;
    QAbstractButton* OutToggleButton = nullptr;
};

class Markers : public QObject {
    Q_OBJECT
public:
    // The menus belong to the window of the buttons.
    Markers(take::TakeState& take, MarkerButtons buttons, Transport& transport, QWidget* window);

    void SetTrailDistanceForm(TTrailDistanceForm* form) { trailForm_ = form; }

    QMenu* InPopupMenu;
    QMenu* OutPopupMenu;
    QMenu* NumPopupMenu;
    QAction* MarkasInPoint;
    QAction* TrailingIn;
    QAction* SetTrailDistanceIn;
    QAction* MarkasOutPoint;
    QAction* TrailingOut;
    QAction* SetTrailDistanceOut;
    QAction* MarkasNumPoint;
    QAction* TrailingNum;
    QAction* SetTrailDistanceNum;

    void MarkasInPointClick();
    void MarkOutClick();
    void MarkNumClick();
    void SetTrailDistanceInClick();
    void SetTrailDistanceOutClick();
    void SetTrailDistanceNumClick();
    void InToggleButtonClick();
    void OutToggleButtonClick();
    void NumberToggleButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* popupMenu(QWidget* window, const QString& markCaption, QAction*& mark,
                     QAction*& trailing, QAction*& setDistance);
    void mark(QAction* trailing, std::int32_t& marker);
    void setTrailDistance(int tag);

    take::TakeState& take_;
    MarkerButtons b_;
    Transport& transport_;
    TTrailDistanceForm* trailForm_ = nullptr;
};

} // namespace playback
