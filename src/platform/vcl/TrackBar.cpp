/*
 * Emits OnChange from the slider's valueChanged unless fromCode_ is set. The range setters set it
 * too, because a narrower range can move the position and so emit valueChanged.
 */
#include "platform/vcl/TrackBar.h"

namespace vcl {

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 0);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!fromCode_) {
            Q_EMIT OnChange();
        }
    });
}

void TrackBar::SetPosition(int position) {
    fromCode_ = true;
    setValue(position);
    fromCode_ = false;
}

void TrackBar::SetMax(int max) {
    fromCode_ = true;
    setMaximum(max);
    fromCode_ = false;
}

void TrackBar::SetMin(int min) {
    fromCode_ = true;
    setMinimum(min);
    fromCode_ = false;
}

} // namespace vcl
