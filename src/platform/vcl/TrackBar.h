#pragma once
// A horizontal track bar whose OnChange fires only for the user's moves; setting the position
// or the range from code is silent.

#include <QSlider>

namespace vcl {

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int position);
    // Test seam: the last position, for tests of the controls that set it.
    int Max() const { return maximum(); }
    void SetMax(int max);
    void SetMin(int min);

Q_SIGNALS:
    void OnChange();

private:
    bool fromCode_ = false;
};

} // namespace vcl
