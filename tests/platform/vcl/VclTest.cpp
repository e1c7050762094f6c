/*
 * Checks when the timer, the track bar and the save dialog report something and when they stay
 * silent. The timer and track bar tests count signals in a local variable captured by reference.
 * The timer tests also let the event loop run for real time, since a timer can fire only while
 * events are processed.
 */
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(VclTimer, IntervalZeroNeverFires) {
    vcl::Timer timer;
    int fired = 0;
    QObject::connect(&timer, &vcl::Timer::OnTimer, [&] { ++fired; });
    timer.SetInterval(0);
    timer.SetEnabled(true);
    QTest::qWait(100);
    EXPECT_EQ(fired, 0);
    // With interval 0 the timer still counts as enabled; it just has nothing to fire.
    EXPECT_TRUE(timer.Enabled());
}

TEST(VclTimer, EnablingAnEnabledTimerDoesNotRestartIt) {
    vcl::Timer timer;
    int fired = 0;
    QObject::connect(&timer, &vcl::Timer::OnTimer, [&] { ++fired; });
    timer.SetInterval(400);
    timer.SetEnabled(true);
    QTest::qWait(150);
    // About 250 ms should be left by now. A restart would raise that to about 400, which the
    // comparisons below would catch.
    const int before = timer.RemainingTime();
    timer.SetEnabled(true); // a restart would put the next firing 400 ms away again
    EXPECT_LE(timer.RemainingTime(), before);
    timer.SetInterval(400); // the same interval is no restart either
    EXPECT_LE(timer.RemainingTime(), before);
    timer.SetEnabled(false);
    EXPECT_EQ(timer.RemainingTime(), -1);
    // The count is compared with itself, not with 0, so a slow machine on which the timer has
    // already fired does not fail the test.
    const int firedBefore = fired;
    // Longer than the 400 ms interval, so a timer still running would fire within it.
    QTest::qWait(500);
    EXPECT_EQ(fired, firedBefore) << "a disabled timer does not fire";
    timer.SetInterval(30);
    timer.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 2000));
}

TEST(VclTrackBar, OnlyTheUsersMovesFireOnChange) {
    vcl::TrackBar bar;
    int changes = 0;
    QObject::connect(&bar, &vcl::TrackBar::OnChange, [&] { ++changes; });
    bar.SetMax(9);
    bar.SetPosition(9);
    // Position 9 no longer fits and becomes 4. The Left key below then moves from 4 to 3 and gives
    // the first and only signal.
    bar.SetMax(4); // clamps the position, still silent
    EXPECT_EQ(bar.Position(), 4);
    EXPECT_EQ(changes, 0);
    bar.show();
    bar.setFocus();
    QTest::keyClick(&bar, Qt::Key_Left);
    EXPECT_EQ(bar.Position(), 3);
    EXPECT_EQ(changes, 1);
}

TEST(VclFileDialogs, RecorderAnswersInTurnThenCancels) {
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService scope(&dialogs);
    dialogs.queueAnswer(QStringLiteral("/tmp/take.avi"));
    const vcl::SaveDialogOptions options{QStringLiteral("Save File As"),
                                         QStringLiteral("avi|*.avi"), QStringLiteral("avi")};
    EXPECT_EQ(vcl::ExecuteSaveDialog(options), QStringLiteral("/tmp/take.avi"));
    // The single queued answer is used up, so this call gives no name, as if the user had
    // cancelled.
    EXPECT_EQ(vcl::ExecuteSaveDialog(options), std::nullopt);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Save File As"));
}
