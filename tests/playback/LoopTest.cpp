/*
 * Checks the repeating play: a play ends, the live picture shows while LoopTimer runs, and the
 * timer's firing starts the next play. The fixture clicks the main window's buttons and reads the
 * commands sent to the device, the take's LoopOn switch and the timer. Tests either wait out the
 * real delay or call fireTimer, which needs an armed timer, so they first let a play end or make a
 * Grab.
 */
#include "platform/vcl/Timer.h"
#include "playback/Looping.h"
#include "playback/ProgramWithTake.h"

namespace {

// Plays are counted by their command strings, the loop delays by the loop timer's firings.
class Loop : public testsupport::ProgramWithTake {
protected:
    void SetUp() override {
        ProgramWithTake::SetUp();
        // Counts each OnTimer signal, including those that fireTimer emits itself.
        QObject::connect(w().LoopTimer, &vcl::Timer::OnTimer, [this] { ++firings; });
    }
    int plays(const QString& command) const { return countCommands(command); }
    // The end of the running play: its notice shows the live picture.
    void waitForLive() {
        // A failed ASSERT leaves only this helper, not the calling test, whose later checks still
        // run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    }
    void waitForPlays(const QString& command, int count) {
        // The match is exact: a count that has already gone past the target runs into the timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return plays(command) == count; }, 5000))
            << plays(command) << " plays of " << command.toStdString();
    }
    void loopOn() {
        QTest::mouseClick(w().LoopButton, Qt::LeftButton);
        ASSERT_TRUE(w().take().LoopOn);
        ASSERT_TRUE(w().LoopButton->isChecked());
    }
    // Cuts the delay short.
    void fireTimer() {
        // Checked first, so that the emitted signal stands for a firing that was really due.
        ASSERT_TRUE(w().LoopTimer->Enabled());
        Q_EMIT w().LoopTimer->OnTimer();
    }

    int firings = 0;
    const QString inToOut = QStringLiteral("play kdrVideo from 3 to 6 notify");
    const QString all = QStringLiteral("play kdrVideo from 0 notify");
};

} // namespace

TEST_F(Loop, PlaysInToOutThenTheLivePictureForTheDelayThenAgain) {
    w().take().InPoint = 3;
    w().take().OutPoint = 6;
    loopOn();
    w().MciPlayButton->click();
    EXPECT_FALSE(live());
    // On the first pass one play has ended and nothing has fired; after the wait there are two
    // plays and one firing. The second pass repeats this one higher.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        waitForLive();
        EXPECT_EQ(plays(inToOut), cycle);
        EXPECT_TRUE(w().LoopTimer->Enabled());
        EXPECT_EQ(w().LoopTimer->Interval(), 1000);
        EXPECT_GT(w().LoopTimer->RemainingTime(), 0);
        EXPECT_TRUE(w().take().DeviceOpen) << "the device stays open beneath the live picture";
        EXPECT_EQ(label(), QStringLiteral("--")) << "the live picture shows between the plays";
        EXPECT_FALSE(backEnabled());
        EXPECT_EQ(firings, cycle - 1);
        waitForPlays(inToOut, cycle + 1);
        EXPECT_EQ(firings, cycle);
        EXPECT_FALSE(w().LoopTimer->Enabled()) << "one shot";
        EXPECT_FALSE(live());
    }
    // Across both delays the device was never closed, so each new play reuses the open one.
    EXPECT_EQ(countCommands(QStringLiteral("close kdrVideo wait")), 0);
}

TEST_F(Loop, AfterPlayAllEveryCycleIsPlayAll) {
    loopOn();
    w().MciPlayStartToFinishButton->click();
    waitForLive();
    fireTimer();
    // One play came from the button, the second from the timer.
    EXPECT_EQ(plays(all), 2);
    w().MciPlayButton->click(); // supersedes the running play
    waitForLive();
    fireTimer();
    // Plain Play was the last button pressed, yet the next cycle is Play All again, because
    // PlayingAll is still set.
    EXPECT_EQ(plays(all), 3);
    EXPECT_TRUE(w().take().PlayingAll);
}

TEST_F(Loop, AGrabPausesTheLoopAndTheNextCyclePlaysToTheNewLastFrame) {
    loopOn();
    w().MciPlayButton->click();
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 9 notify"));
    waitForLive();
    commands.clear();
    QTest::mouseClick(w().NextButton, Qt::LeftButton);
    // The device was still open beneath the live picture, so the Grab closes it before anything
    // else.
    EXPECT_EQ(commands.value(0), QStringLiteral("close kdrVideo wait"));
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_TRUE(live());
    EXPECT_TRUE(w().LoopTimer->Enabled()) << "armed again after the Grab";
    fireTimer();
    // The Grab closed the device, so the next cycle has to open the movie again, once.
    EXPECT_TRUE(commands.filter(QStringLiteral("open c:\\cx103.avi")).size() == 1);
    // The take had frames 0 to 9; the Grab added frame 10 and the end of the play moved with it.
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 10 notify"));
}

TEST_F(Loop, AGrabWhileLoopingStartsTheCycleEvenWithNothingPlaying) {
    loopOn();
    QTest::mouseClick(w().NextButton, Qt::LeftButton);
    // No play has run here: the Grab alone armed the timer, since fireTimer asserts that it is
    // enabled.
    fireTimer();
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 10 notify"));
}

TEST_F(Loop, AJumpDuringTheDelayEndsTheLoopAfterOneMorePlay) {
    w().take().NumPoint = 2;
    loopOn();
    w().MciPlayButton->click();
    waitForLive();
    QTest::mouseClick(w().NumberToggleButton, Qt::LeftButton);
    // The jump clears the switch but leaves the timer armed, which is why one more play follows.
    EXPECT_FALSE(w().take().LoopOn);
    EXPECT_FALSE(w().LoopButton->isChecked());
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 2 wait"));
    EXPECT_FALSE(live());
    fireTimer(); // still armed: one more play
    EXPECT_EQ(plays(QStringLiteral("play kdrVideo from 0 to 9 notify")), 2);
    waitForLive();
    // With LoopOn off, the end of the play closes the device and does not arm the timer again.
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_EQ(label(), QStringLiteral("--"));
    EXPECT_FALSE(w().LoopTimer->Enabled());
}

TEST_F(Loop, TheLoopButtonOnlySwitchesAndAStepSwitchesItOff) {
    loopOn();
    EXPECT_TRUE(commands.isEmpty()) << "no play starts";
    EXPECT_FALSE(w().LoopTimer->Enabled());
    w().MciStepPreviousButton->click();
    EXPECT_FALSE(w().take().LoopOn);
    EXPECT_FALSE(w().LoopButton->isChecked());
    EXPECT_EQ(w().take().CurrentFrame, 9);
    // A profile may set the switch without the button; a click then inverts both.
    w().take().LoopOn = true;
    // The switch is on while the button is up, so inverting both leaves the switch off and the
    // button down: they stay out of step.
    QTest::mouseClick(w().LoopButton, Qt::LeftButton);
    EXPECT_FALSE(w().take().LoopOn);
    EXPECT_TRUE(w().LoopButton->isChecked());
}

TEST_F(Loop, ADelayOfZeroLeavesTheLivePictureAfterTheFirstPlay) {
    w().LoopTimer->SetInterval(0);
    loopOn();
    w().MciPlayButton->click();
    waitForLive();
    // Enabled alone does not promise a firing: with a zero interval it is true while no time is
    // running.
    EXPECT_TRUE(w().LoopTimer->Enabled());
    EXPECT_EQ(w().LoopTimer->RemainingTime(), -1) << "a zero interval never fires";
    EXPECT_TRUE(w().take().DeviceOpen);
}
