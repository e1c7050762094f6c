#pragma once
// The AVI video device's picture: the current frame drawn scaled to the whole window.

#include <QImage>
#include <QWidget>

namespace mci {

class PictureWindow : public QWidget {
public:
    explicit PictureWindow(QWidget* parent);

    void setFrame(QImage frame) { frame_ = std::move(frame); }
    // Shows frame and hands back the one it replaces.
    QImage swapFrame(QImage frame) {
        std::swap(frame_, frame);
        return frame;
    }
    const QImage& frame() const { return frame_; }
    // Paints that reached the window with a frame to draw.
    int framesPainted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
    int painted_ = 0;
};

} // namespace mci
