#pragma once
// The AVI video device's picture: the current frame drawn scaled to the whole window.

#include <QImage>
#include <QWidget>

namespace mci {

class PictureWindow : public QWidget {
public:
    explicit PictureWindow(QWidget* parent);

    // Shows frame and hands back the one it replaces.
    QImage swapFrame(QImage frame) {
        std::swap(frame_, frame);
        return frame;
    }
    const QImage& frame() const { return frame_; }
    // Test seam: the paints that reached the window with a frame to draw, which the benchmark
    // counts to tell frames shown from frames dropped.
    int framesPainted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
    int painted_ = 0;
};

} // namespace mci
