/*
 * Checks how the transport turns button clicks and track bar moves into command strings, and how
 * it goes back to the live picture. The fixture's take has frames 0 to 9, and position 10 stands
 * for live. Most expectations follow one path: a click opens the play file if need be, sends a
 * seek or a play, and updates cursor, label and buttons; a play's end arrives later as a notice,
 * so those tests wait in the event loop. The last two tests call the device functions without a
 * program and therefore reset the module themselves.
 */
#include "playback/Transport.h"
#include "capture/CaptureDriver.h"
#include "platform/mci/Mci.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/PlaybackDevice.h"
#include "playback/ProgramWithTake.h"
#include "shell/Program.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The unnamed namespace keeps this fixture apart from playback::Transport, which the tests below
// write with its namespace.
class Transport : public testsupport::ProgramWithTake {};

} // namespace

TEST_F(Transport, FirstCommandOpensThePlayFileWithTheDevicesCommandTexts) {
    // The first command has to open the device before it can seek, so five strings come out of one
    // click: open, put, two sets, then the seek to frame 0.
    t().MciSeekStartButtonClick();
    // The command carries the video area's window handle as an unsigned decimal number, hence the
    // cast before the text is made.
    const QString parent = QString::number(
        static_cast<std::uint32_t>(win::handleFor(program->VideoWindow.VideoArea())));
    ASSERT_GE(commands.size(), 5);
    EXPECT_EQ(
        commands[0],
        QStringLiteral("open c:\\cx103.avi alias kdrVideo style child parent %1 wait").arg(parent));
    EXPECT_EQ(commands[1], QStringLiteral("put kdrVideo window at 0 0 320 240 wait"));
    EXPECT_EQ(commands[2], QStringLiteral("set kdrVideo seek exactly on wait"));
    EXPECT_EQ(commands[3], QStringLiteral("set kdrVideo time format frames wait"));
    EXPECT_EQ(commands[4], QStringLiteral("seek kdrVideo to 0 wait"));
    EXPECT_TRUE(w().take().DeviceOpen);
    EXPECT_FALSE(live());
    EXPECT_TRUE(program->ZozuRazuvaDebug.Lines().contains(QStringLiteral("    *** FILE INFO ***")));
    EXPECT_TRUE(
        program->ZozuRazuvaDebug.Lines().contains(QStringLiteral("    fccType = 1935960438.")));
    EXPECT_TRUE(program->ZozuRazuvaDebug.Lines().contains(QStringLiteral("    dwLength = 10.")));
    // From an empty list, a single string sent by the second open would show.
    commands.clear();
    EXPECT_EQ(t().EnsurePlaybackOpen(), 0); // already open: nothing sent
    EXPECT_TRUE(commands.isEmpty());
    playback::PlayFromTo(3, 7);
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 3 to 7 notify"));
    // A frame outside the movie is not caught beforehand: the string goes out as it is, and the
    // refusal shows afterwards in `DeviceOk`.
    playback::SeekTo(-2);
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to -2 wait"));
    EXPECT_FALSE(playback::DeviceOk()); // outside the movie
}

// A refused command leaves the device in a failed state in which even its close is held back. The
// next transport command must therefore send that close first, then open the file again, and only
// then seek.
TEST_F(Transport, AfterARefusedCommandPlaybackComesBack) {
    t().MciSeekStartButtonClick();
    playback::SeekTo(-2);
    ASSERT_FALSE(playback::DeviceOk());
    t().MciStatus(); // the return to live cannot close the refusing device
    // Cleared after the return to live, so that index 0 below is the first string of the recovery.
    commands.clear();
    t().MciSeekEndButtonClick();
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands[0], QStringLiteral("close kdrVideo wait"));
    EXPECT_TRUE(commands[1].startsWith(QStringLiteral("open c:\\cx103.avi alias kdrVideo")));
    // The end of ten frames is frame 9, the same target as without the refusal before it.
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 9 wait"));
    EXPECT_TRUE(playback::DeviceOk());
}

TEST_F(Transport, StepsAndSeeksWithStepSizeOne) {
    // The cursor stands at 10, live, after the recording; one step back gives 9. The label counts
    // from 1, so frame 9 reads as 10.
    t().MciStepPreviousButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 9);
    EXPECT_EQ(label(), QStringLiteral(" 10"));
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 9 wait"));
    t().MciStepPreviousButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 8);
    t().MciStepNextButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 9);
    EXPECT_TRUE(backEnabled());
    // From 9 the step reaches 10, which is no frame of the file: the device is closed, the capture
    // window returns and the label shows dashes.
    t().MciStepNextButtonClick(); // onto the live position
    EXPECT_EQ(w().take().CurrentFrame, 10);
    EXPECT_EQ(label(), QStringLiteral("--"));
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_FALSE(forwardEnabled());
    EXPECT_TRUE(live());
    EXPECT_EQ(commands.last(), QStringLiteral("close kdrVideo wait"));
    EXPECT_EQ(program->ZozuRazuvaDebug.Lines().count(QStringLiteral("Mci Device Closed.")),
              2 + 1); // Start's grab, then twice

    // Seek End goes to the last recorded frame, 9, and not to the live position behind it.
    t().MciSeekEndButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 9);
    EXPECT_EQ(label(), QStringLiteral(" 10"));
    t().MciSeekStartButtonClick();
    EXPECT_EQ(label(), QStringLiteral(" 1"));
    // At frame 0 there is nothing to go back to, so both back buttons are off while both forward
    // ones stay on.
    EXPECT_FALSE(backEnabled());
    EXPECT_TRUE(forwardEnabled());
}

TEST_F(Transport, StepsWithStepSizeThree) {
    w().take().StepSize = 3;
    // 10 - 3 = 7, a plain step.
    t().MciStepPreviousButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 7);
    // The cursor is written directly to set up the edge: 1 - 3 would be -2, and the step stops at
    // 0 instead.
    w().take().CurrentFrame = 1;
    t().MciStepPreviousButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 0);
    EXPECT_FALSE(backEnabled());
    // 7 + 3 = 10 lands exactly on the live position, so the device closes as it does with a step
    // of one.
    w().take().CurrentFrame = 7;
    t().MciStepNextButtonClick(); // 10 is not below 10
    EXPECT_EQ(w().take().CurrentFrame, 10);
    EXPECT_FALSE(w().take().DeviceOpen);
}

TEST_F(Transport, TrackBarAndLive) {
    w().TrackBar->setFocus();
    w().TrackBar->setValue(0); // as the user's drag
    EXPECT_EQ(w().take().CurrentFrame, 0);
    EXPECT_FALSE(backEnabled());
    // The same handler serves each change of the value: frame 4 gives a seek to 4 and the label 5.
    w().TrackBar->setValue(4);
    EXPECT_EQ(w().take().CurrentFrame, 4);
    EXPECT_TRUE(backEnabled());
    EXPECT_EQ(label(), QStringLiteral(" 5"));
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 4 wait"));
    QTest::mouseClick(w().LiveToggleButton, Qt::LeftButton);
    EXPECT_TRUE(live());
    EXPECT_EQ(w().take().CurrentFrame, 4); // Live keeps the cursor, though the counter says live
    EXPECT_EQ(label(), QStringLiteral("--"));
    // The step counts from the kept cursor, 4 - 1 = 3, and not from the live position, which would
    // give 9.
    t().MciStepPreviousButtonClick();
    EXPECT_EQ(w().take().CurrentFrame, 3);
}

TEST_F(Transport, PlayFromInToOutThenBackToLive) {
    w().take().InPoint = 2;
    w().take().OutPoint = 5;
    t().MciPlayButtonClick();
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 2 to 5 notify"));
    // In is frame 2, shown as 3. During a play the label has no leading space, unlike the labels
    // after a step or a seek.
    EXPECT_EQ(label(), QStringLiteral("3"));
    // Both directions are off while the play runs, though frame 2 has neighbours on either side.
    EXPECT_FALSE(backEnabled());
    EXPECT_FALSE(forwardEnabled());
    EXPECT_FALSE(live());
    // The play ends (a few frames at 15 a second) and its notice returns to live.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_EQ(label(), QStringLiteral("--"));
    // The end of the play moves the cursor to the live position, not to the Out point 5.
    EXPECT_EQ(w().take().CurrentFrame, 10);
}

// The device refuses such a play and sends no notice of its end: the transport returns to live
// at once, says why, and every control works again, also when the loop asked for the play.
TEST_F(Transport, APlayTheDeviceRefusesReturnsToLiveAndSaysWhy) {
    // In, Out, whether the loop is on, and the reason expected. Valid frames are 0 to 9. Where two
    // reasons fit, the one about the movie's bounds is given: 10 to 9 also runs backwards, yet the
    // text says that In lies after the last frame, and 0 to -1 is reported the same way for Out.
    const std::tuple<std::int32_t, std::int32_t, bool, QString> cases[] = {
        {9, 1, false, QStringLiteral("In lies after Out")},
        {-5, 9, false, QStringLiteral("In lies before the first frame")},
        {10, 9, true, QStringLiteral("In lies after the last frame")},
        {2, 10, false, QStringLiteral("Out lies after the last frame")},
        {0, -1, true, QStringLiteral("Out lies before the first frame")}};
    for (const auto& [in, out, looping, why] : cases) {
        SCOPED_TRACE(why.toStdString());
        // Without this, a line logged by an earlier case could satisfy the check below.
        program->ZozuRazuvaDebug.DebugMemo->clear();
        w().take().InPoint = in;
        w().take().OutPoint = out;
        // A click toggles the button, so it is clicked just when its state differs from the one
        // the case wants.
        if (looping != w().LoopButton->isChecked()) {
            QTest::mouseClick(w().LoopButton, Qt::LeftButton);
        }
        QTest::mouseClick(w().MciPlayButton, Qt::LeftButton);
        const QString said = QStringLiteral("Nothing played: %1.").arg(why);
        EXPECT_TRUE(program->ZozuRazuvaDebug.Lines().contains(QStringLiteral("    ") + said));
        EXPECT_EQ(program->VideoWindow.windowTitle(), QStringLiteral("Kadrino: ") + said);
        EXPECT_TRUE(live());
        // In, Out and the number toggle must have come up again; Live alone stays down.
        EXPECT_EQ(buttonsDown(), QStringLiteral("Live"));
        EXPECT_EQ(label(), QStringLiteral("--"));
        EXPECT_FALSE(w().take().DeviceOpen);
        EXPECT_TRUE(backEnabled());
        EXPECT_TRUE(w().MciPlayButton->isEnabled() &&
                    w().MciPlayStartToFinishButton->isEnabled());
        // A refused play ends the loop as well: flag, button and timer must agree, whether or not
        // the case had switched it on.
        EXPECT_FALSE(w().take().LoopOn);
        EXPECT_FALSE(w().LoopButton->isChecked());
        EXPECT_FALSE(w().LoopTimer->Enabled());
    }
    // Play All plays, and its end returns to live as always.
    QTest::mouseClick(w().MciPlayStartToFinishButton, Qt::LeftButton);
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 notify"));
    EXPECT_FALSE(live());
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    EXPECT_FALSE(w().take().DeviceOpen);
}

TEST_F(Transport, PlayAllSetsPlayingAllUntilTheReturnToLive) {
    t().MciPlayStartToFinishButtonClick();
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 notify"));
    EXPECT_TRUE(w().take().PlayingAll);
    EXPECT_EQ(label(), QStringLiteral(" 1"));
    t().MciSeekStartButtonClick(); // a seek aborts the play; its notice returns to live
    // The notice comes through the event loop, so the flag cannot be checked straight after the
    // click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().take().DeviceOpen; }, 5000));
    EXPECT_FALSE(w().take().PlayingAll);
}

TEST_F(Transport, WhileGrabbingOnlyTheTrackBarAndLiveAct) {
    w().take().Grabbing = true;
    // Each of these six handlers must return before it touches the device; a single string in the
    // trace would fail the test.
    for (auto command : {&playback::Transport::MciPlayButtonClick,
                         &playback::Transport::MciPlayStartToFinishButtonClick,
                         &playback::Transport::MciStepPreviousButtonClick,
                         &playback::Transport::MciStepNextButtonClick,
                         &playback::Transport::MciSeekStartButtonClick,
                         &playback::Transport::MciSeekEndButtonClick}) {
        (t().*command)();
    }
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_FALSE(w().take().PlayingAll);
    // The track bar has no such guard: it opens the device and seeks even while the flag is set.
    w().TrackBar->setValue(3);
    EXPECT_EQ(w().take().CurrentFrame, 3);
    EXPECT_FALSE(commands.isEmpty());
    // The flag was set by hand with no grab behind it, so it is taken back before the program is
    // torn down.
    w().take().Grabbing = false;
}

TEST_F(Transport, APlayFileWithoutFramesOpensNothing) {
    w().take().PlayFile = QStringLiteral("c:\\missing.avi");
    // The take claims ten frames, yet the file has none that can be counted; the claim alone must
    // not lead to an open.
    w().take().FrameCount = 10;
    t().MciSeekStartButtonClick();
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_FALSE(w().take().DeviceOpen);
    // The file name is handed over and logged although no open follows.
    EXPECT_TRUE(program->ZozuRazuvaDebug.Lines().contains(
        QStringLiteral("Playback File := c:\\missing.avi")));
    EXPECT_TRUE(live());
}

// Once an open has failed, seek, play and close return without sending anything, while a position
// query still goes out and yields 0. No fixture stands behind this test, so it installs and
// removes the trace itself.
TEST(PlaybackDeviceCommands, NumbersAndARefusedOpen) {
    QStringList commands;
    mci::SetCommandTrace([&](const QString& c) { commands << c; });
    // Drops any state an earlier test left in the module, so the open below starts afresh.
    playback::ResetPlaybackDeviceModule();
    playback::SetPlaybackFileName(QStringLiteral("/nonexistent/cx103.avi"));
    playback::OpenDevice();
    EXPECT_FALSE(playback::DeviceOk());
    ASSERT_EQ(commands.size(), 1); // neither the put nor the sets
    playback::SeekTo(-2);
    playback::PlayFromTo(3, 7);
    playback::CloseDevice();
    EXPECT_EQ(commands.size(), 1);
    EXPECT_EQ(playback::GetPosition(), 0); // an empty reply counts 0
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[1], QStringLiteral("status kdrVideo position wait"));
    // The trace refers to the local list, which ends with this function.
    mci::SetCommandTrace({});
}

TEST(PlaybackDeviceFrames, AFileWhoseFirstStreamIsAudioCountsNoFrames) {
    testsupport::ScratchDrive drive;
    const QString file = drive.hostPath(QStringLiteral("audio-first.avi"));
    // Two inputs, a tone and a test picture of five frames, are mapped in that order, which makes
    // the audio stream 0 of the file.
    const auto made = testsupport::runTool(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("lavfi"),
                                   QStringLiteral("-i"),
                                   QStringLiteral("sine=duration=1"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("lavfi"),
                                   QStringLiteral("-i"),
                                   QStringLiteral("testsrc=size=160x120:rate=5:duration=1"),
                                   QStringLiteral("-map"),
                                   QStringLiteral("0"),
                                   QStringLiteral("-map"),
                                   QStringLiteral("1"),
                                   QStringLiteral("-c:a"),
                                   QStringLiteral("pcm_s16le"),
                                   QStringLiteral("-c:v"),
                                   QStringLiteral("rawvideo"),
                                   QStringLiteral("-pix_fmt"),
                                   QStringLiteral("bgr24"),
                                   file});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    playback::SetPlaybackFileName(file);
    // The five video frames in the second stream do not count: the first stream decides, and -1
    // sets the case apart from a count of zero.
    EXPECT_EQ(playback::GetVideoFrameCount(), -1);
    win::AVISTREAMINFOA info{};
    playback::ReadStreamInfo(info);
    EXPECT_EQ(info.fccType, win::FourCC("auds"));
    // The file name is module state and would otherwise reach the next test, after the scratch
    // folder is gone.
    playback::ResetPlaybackDeviceModule();
}
