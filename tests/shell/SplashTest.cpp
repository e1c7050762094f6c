/*
 * Builds the splash form alone, without the main program, and checks its geometry, its painted
 * pixels and its timer. The pixel test grabs an image of a form that was never shown. The timer is
 * tested twice: once by emitting its signal by hand, so the steps can be checked one by one, and
 * once running with a short interval. In both, a counter in the callback stands for the video
 * window.
 */
#include "shell/Splash.h"

#include "platform/vcl/Timer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace {

using shell::TSplashForm;

// The light edge of a raised bevel runs along the top and left, the dark edge along the bottom and
// right.
const QColor Highlight(255, 255, 255);
const QColor Shadow(128, 128, 128);

TEST(Splash, IsABorderlessBlackWindowInTheMiddleOfTheScreen) {
    TSplashForm splash;
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.size(), QSize(301, 197));
    EXPECT_EQ(splash.minimumSize(), splash.maximumSize());

    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a screen 1920 wide the left edge is (1920 - 301) / 2 = 809, by integer division.
    EXPECT_EQ(splash.geometry().topLeft(),
              screen.topLeft() + QPoint((screen.width() - 301) / 2, (screen.height() - 197) / 2));
    // The two rectangles are equal only when the window system adds no frame around the form.
    EXPECT_EQ(splash.geometry(), splash.frameGeometry());
}

TEST(Splash, ShowsItsPictureInsideThreeRaisedBevels) {
    TSplashForm splash;
    const QImage shown = splash.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(301, 197));

    // The bevels nest one pixel apart: inset 0 has its corners at 0,0 and 300,196, inset 2 at 2,2
    // and 298,194.
    for (int inset = 0; inset < 3; ++inset) {
        SCOPED_TRACE(inset);
        const QPoint topLeft(inset, inset);
        const QPoint bottomRight(300 - inset, 196 - inset);
        EXPECT_EQ(shown.pixelColor(topLeft), Highlight);
        EXPECT_EQ(shown.pixelColor(150, inset), Highlight);
        EXPECT_EQ(shown.pixelColor(inset, 100), Highlight);
        EXPECT_EQ(shown.pixelColor(bottomRight), Shadow);
        EXPECT_EQ(shown.pixelColor(150, 196 - inset), Shadow);
        EXPECT_EQ(shown.pixelColor(300 - inset, 100), Shadow);
    }
    // A black line lies between the innermost bevel and the picture.
    EXPECT_EQ(shown.pixelColor(3, 3), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(150, 3), QColor(Qt::black));

    // Inside the bevels the picture shows unchanged from 4, 4.
    const QImage picture = shell::DrawSplashPicture().toImage().convertToFormat(shown.format());
    ASSERT_EQ(picture.size(), QSize(295, 191));
    // From 4 up to the right bevel at 298 there are 294 columns, and likewise 190 rows, so the
    // picture's last column and row stay covered.
    EXPECT_EQ(shown.copy(4, 4, 294, 190), picture.copy(0, 0, 294, 190));
}

TEST(Splash, TimerShowsTheVideoWindowOnceAndEndsTheSplash) {
    TSplashForm splash;
    int videoWindowShown = 0;
    splash.SetShowVideoWindow([&] { ++videoWindowShown; });
    EXPECT_EQ(splash.Timer1->Interval(), 3000);
    EXPECT_FALSE(splash.Timer1->Enabled());

    QWidget zozuRazuva;
    zozuRazuva.show();
    splash.ShowOver(zozuRazuva);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.Timer1->Enabled());
    EXPECT_EQ(videoWindowShown, 0);

    Q_EMIT splash.Timer1->OnTimer();
    EXPECT_EQ(videoWindowShown, 1);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_FALSE(splash.Timer1->Enabled());
    EXPECT_TRUE(zozuRazuva.isVisible());
}

TEST(Splash, TheRunningTimerEndsTheSplashByItself) {
    TSplashForm splash;
    int videoWindowShown = 0;
    splash.SetShowVideoWindow([&] { ++videoWindowShown; });
    splash.Timer1->SetInterval(20); // the same path as the 3000 ms, without the wait
    splash.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return videoWindowShown > 0; }, 5000));
    EXPECT_FALSE(splash.isVisible());
    // Five more intervals of 20 ms, enough for a timer left running to call the callback again.
    QTest::qWait(100);
    EXPECT_EQ(videoWindowShown, 1);
}

} // namespace
