#pragma once
// The splash window: the program's picture, borderless on black in the middle of the screen,
// covering the main window for the first three seconds. When it goes, the video window is shown.

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>

namespace vcl {
class Timer;
}

namespace shell {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 301;
    static constexpr int ClientHeight = 197;
    static constexpr QRect PictureRect{4, 4, 295, 191};
    static constexpr int SplashMilliseconds = 3000;

    explicit TSplashForm(QWidget* parent = nullptr);

    // What the end of the splash shows: the video window.
    void SetShowVideoWindow(std::function<void()> showVideoWindow);
    // The main window's first activation: the splash is shown and put over the main window.
    void ShowOver(QWidget& zozuRazuva);

    vcl::Timer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormShow();
    void FormPaint();
    void Timer1Timer();
    void centreOnScreen();

    std::function<void()> showVideoWindow_;
};

// The splash picture, 295 x 191: the program's name over a strip of film with a puppet in it.
// Drawn at each paint of the splash rather than kept: the splash is seen for three seconds of
// the program's life.
QPixmap DrawSplashPicture();

} // namespace shell
