#pragma once
// The Set Trail Distance dialog: how many frames a trailing marker stays behind the last
// captured frame. Its Tag names the marker: 0 In, 1 Out, any other #.

#include "take/TakeState.h"

#include <QDialog>

namespace vcl {
class SpinEdit;
}

namespace playback {

class TTrailDistanceForm : public QDialog {
    Q_OBJECT
public:
    explicit TTrailDistanceForm(take::TakeState& take);

    int Tag = 0;
    vcl::SpinEdit* TrailDistanceSpin;

    void TDOKClick();
    void TDCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    std::int32_t& distance();

    take::TakeState& take_;
};

} // namespace playback
