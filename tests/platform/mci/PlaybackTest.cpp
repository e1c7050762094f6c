/*
 * Plays movies in real time and compares what the picture window shows with the frames as the AVI
 * library decodes them. Each test records a short movie, opens it under kdrVideo, sends commands
 * and asks for status, letting the event loop run in between because the notices arrive through
 * it. The movies run at 15 frames per second, about 67 ms a frame, and the waits and time limits
 * in the tests are worked out from that.
 */
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/mci/MciErrors.h"
#include "platform/mci/MciTestSupport.h"
#include "platform/winui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace mci;
using namespace mcitest;
using avicap::SceneFormat;

namespace {

// The same size serves for the movie, the host and the picture window, so a grab can be compared
// with a decoded frame pixel for pixel. Only the scaling test uses a larger window.
constexpr QSize MovieSize(160, 120);

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(MovieSize);
        host.show();
    }
    void TearDown() override { send(QStringLiteral("close kdrVideo wait")); }
    // The test must have recorded its movie before calling this. A failed ASSERT here leaves only
    // this method and not the test that called it.
    void open() {
        const auto handle = static_cast<unsigned>(win::handleFor(&host));
        ASSERT_EQ(
            send(QStringLiteral("open c:\\cx103.avi alias kdrVideo style child parent %1 wait")
                     .arg(handle))
                .error,
            0u);
        ASSERT_EQ(send(QStringLiteral("put kdrVideo window at 0 0 160 120 wait")).error, 0u);
    }
    // toInt gives 0 for text that is no number, so an empty reply from a refused status also reads
    // as frame 0.
    int position() { return send(QStringLiteral("status kdrVideo position wait")).reply.toInt(); }

    QWidget host;
    NotifyWindow notify;
};

// Frames of the scene are told apart by the picture alone.
::testing::AssertionResult AllDiffer(const std::vector<QImage>& frames) {
    // Only neighbours are compared, which is enough to make a picture that is one frame off show
    // up as a mismatch.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].isNull() || frames[i] == frames[i - 1]) {
            return ::testing::AssertionFailure() << "frame " << i << " is like the one before";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PlaybackFormats, PlaysEveryFrameInTurnAndNotifiesOnce) {
    constexpr int Frames = 6;
    for (const SceneFormat kind : {SceneFormat::Palette8, SceneFormat::Rgb565, SceneFormat::Rgb24,
                                   SceneFormat::Rgb32, SceneFormat::Yuy2, SceneFormat::Mjpg}) {
        SCOPED_TRACE(avicap::sceneFormatName(kind).toStdString());
        SceneMovie movie(kind, MovieSize, Frames);
        const std::vector<QImage> frames = movie.decodedFrames();
        ASSERT_EQ(frames.size(), std::size_t{Frames});
        // Guards the premise: if neighbouring frames looked alike, the comparisons with the screen
        // below would prove little.
        ASSERT_TRUE(AllDiffer(frames));
        QWidget host;
        host.resize(MovieSize);
        host.show();
        NotifyWindow notify;
        const auto handle = static_cast<unsigned>(win::handleFor(&host));
        ASSERT_EQ(
            send(QStringLiteral("open c:\\cx103.avi alias kdrVideo style child parent %1 wait")
                     .arg(handle))
                .error,
            0u);
        QWidget* picture = pictureIn(host);
        ASSERT_NE(picture, nullptr);

        // A seek shows its frame by the time it returns.
        ASSERT_EQ(send(QStringLiteral("seek kdrVideo to 3 wait")).error, 0u);
        EXPECT_EQ(grabbed(picture), frames[3]);

        ASSERT_EQ(send(QStringLiteral("play kdrVideo from 0 notify"), notify.handle()).error, 0u);
        std::vector<int> shown;
        QDeadlineTimer deadline(5000);
        while (notify.notices().empty() && !deadline.hasExpired()) {
            // Mode, position and picture are read without a qWait in between, so that they
            // describe the same moment.
            const Answer mode = send(QStringLiteral("status kdrVideo mode"));
            const int at = send(QStringLiteral("status kdrVideo position")).reply.toInt();
            // The loop polls every few milliseconds while a frame lasts about 67, so a position is
            // recorded only when it differs from the last one. The range check comes before at is
            // used as an index.
            if (mode.reply == QStringLiteral("playing") && (shown.empty() || shown.back() != at)) {
                ASSERT_TRUE(at >= 0 && at < Frames) << at;
                EXPECT_EQ(grabbed(picture), frames[at]) << "frame " << at << " on screen";
                shown.push_back(at);
            }
            QTest::qWait(3);
        }
        // Frames go by in order; on a busy machine the play may drop some rather than fall
        // behind, so not every one need be seen.
        ASSERT_FALSE(shown.empty());
        // Looks for a neighbouring pair in which the first is not smaller than the second; finding
        // none means the positions rise strictly. Thus 0, 2, 3 passes although 1 was missed, and
        // 0, 2, 1 fails.
        EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::greater_equal<>()) ==
                    shown.end())
            << "frames out of order";
        // Waits for a second notice that must not come.
        EXPECT_FALSE(notify.waitFor(2, 150));
        ASSERT_EQ(notify.notices().size(), 1u);
        EXPECT_EQ(notify.notices()[0].code, MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(send(QStringLiteral("status kdrVideo position")).reply, QStringLiteral("5"));
        EXPECT_EQ(grabbed(picture), frames[5]) << "the last frame stays up";
        EXPECT_EQ(send(QStringLiteral("status kdrVideo mode")).reply, QStringLiteral("stopped"));
        EXPECT_EQ(send(QStringLiteral("close kdrVideo wait")).error, 0u);
    }
}

TEST(PlaybackFormats, DrawsScaledToThePictureWindow) {
    SceneMovie movie(SceneFormat::Rgb24, MovieSize, 2);
    const std::vector<QImage> frames = movie.decodedFrames();
    ASSERT_EQ(frames.size(), 2u);
    QWidget host;
    host.resize(320, 240);
    host.show();
    const auto handle = static_cast<unsigned>(win::handleFor(&host));
    ASSERT_EQ(send(QStringLiteral("open c:\\cx103.avi alias kdrVideo parent %1").arg(handle)).error,
              0u);
    ASSERT_EQ(send(QStringLiteral("put kdrVideo window at 0 0 320 240 wait")).error, 0u);
    ASSERT_EQ(send(QStringLiteral("seek kdrVideo to 1 wait")).error, 0u);
    const QImage shown = grabbed(pictureIn(host));
    ASSERT_EQ(shown.size(), QSize(320, 240));
    // Nearest-pixel scaling by two: every source pixel covers a 2x2 block.
    int differing = 0;
    // The odd steps land on even and odd rows and columns alike, so both pixels of a doubled pair
    // get sampled.
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            differing += shown.pixel(x, y) != frames[1].pixel(x / 2, y / 2);
        }
    }
    // 35 rows of 64 columns make 2240 samples, so the limit lets through a little over two in a
    // hundred.
    EXPECT_LT(differing, 50) << "of " << (240 / 7 + 1) * (320 / 5) << " samples";
    send(QStringLiteral("close kdrVideo wait"));
}

// How a play that is still running ends when another command reaches the device.
TEST_F(Playback, ACommandDuringAPlayEndsItWithOneNotice) {
    SceneMovie movie(SceneFormat::Rgb24, MovieSize, 10);
    const std::vector<QImage> frames = movie.decodedFrames();
    open();
    // All cases run on the one device opened above, each starting a fresh play, so the close has
    // to come last. A command with wait makes the running play report aborted, and one with notify
    // makes it report superseded and then adds its own notice. The play from 8 to 8 is waited for,
    // so it adds none.
    const struct {
        const char* command;
        std::vector<win::WPARAM> notices; // the play's, then the command's own
        bool closed;
    } cases[] = {
        {"seek kdrVideo to 8 wait", {MCI_NOTIFY_ABORTED}, false},
        {"stop kdrVideo wait", {MCI_NOTIFY_ABORTED}, false},
        {"seek kdrVideo to 8 notify", {MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_SUCCESSFUL}, false},
        {"play kdrVideo from 8 to 8 wait", {MCI_NOTIFY_ABORTED}, false},
        {"close kdrVideo wait", {MCI_NOTIFY_ABORTED}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A new window for each case, so that notices from the case before are not counted.
        NotifyWindow watcher;
        ASSERT_EQ(send(QStringLiteral("play kdrVideo from 0 notify"), watcher.handle()).error, 0u);
        // At 67 ms a frame the play has reached about frame 1 of 0 to 9 by now: under way, and far
        // from its end.
        QTest::qWait(100);
        EXPECT_EQ(send(QStringLiteral("status kdrVideo mode")).reply, QStringLiteral("playing"));
        ASSERT_EQ(send(QString::fromLatin1(c.command), watcher.handle()).error, 0u);
        // Well past the end the first play would have had (10 frames at 15 per second).
        watcher.waitFor(5, 900);
        std::vector<win::WPARAM> codes;
        for (const Notice& n : watcher.notices()) {
            codes.push_back(n.code);
        }
        EXPECT_EQ(codes, c.notices);
        if (c.closed) {
            EXPECT_EQ(pictureIn(host), nullptr);
            // With the device closed there is no mode, position or picture left to ask for.
            break;
        }
        EXPECT_EQ(send(QStringLiteral("status kdrVideo mode")).reply, QStringLiteral("stopped"));
        const int at = position();
        EXPECT_EQ(grabbed(pictureIn(host)), frames[at]);
        // Only stop ends wherever the play happened to be, so its position is checked as a range;
        // the other commands name frame 8 themselves.
        if (QString::fromLatin1(c.command).startsWith(QStringLiteral("stop"))) {
            EXPECT_GT(at, 0) << "stop leaves the frame it reached";
            EXPECT_LT(at, 9);
        } else {
            EXPECT_EQ(at, 8);
        }
    }
}

TEST_F(Playback, ASecondPlaySupersedesTheFirst) {
    SceneMovie movie(SceneFormat::Rgb24, MovieSize, 10);
    open();
    // Two windows, so that each notice can be traced to the play it belongs to.
    NotifyWindow first;
    ASSERT_EQ(send(QStringLiteral("play kdrVideo from 0 notify"), first.handle()).error, 0u);
    QTest::qWait(80);
    ASSERT_EQ(send(QStringLiteral("play kdrVideo from 6 to 8 notify"), notify.handle()).error, 0u);
    ASSERT_TRUE(notify.waitFor(1));
    // The first window's notice must not turn up here as well, nor a second one for this play.
    EXPECT_FALSE(notify.waitFor(2, 300));
    ASSERT_EQ(first.notices().size(), 1u);
    EXPECT_EQ(first.notices()[0].code, MCI_NOTIFY_SUPERSEDED) << "to the first play's window";
    ASSERT_EQ(notify.notices().size(), 1u);
    EXPECT_EQ(notify.notices()[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(notify.notices()[0].device, first.notices()[0].device);
    // The frame named by to is itself played: a play from 6 to 8 ends on 8 and not on 7.
    EXPECT_EQ(position(), 8);
}

TEST_F(Playback, PlayWaitReturnsAtTheEnd) {
    SceneMovie movie(SceneFormat::Rgb24, MovieSize, 4);
    open();
    QElapsedTimer clock;
    clock.start();
    // The window is passed although the command says wait, so the silence checked at the end is
    // due to the word wait and not to a missing window.
    ASSERT_EQ(send(QStringLiteral("play kdrVideo from 1 wait"), notify.handle()).error, 0u);
    // Three frames of 1/15 s each.
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_EQ(position(), 3);
    EXPECT_EQ(send(QStringLiteral("status kdrVideo mode")).reply, QStringLiteral("stopped"));
    EXPECT_FALSE(notify.waitFor(1, 100)) << "a play that was waited for posts nothing";
}

TEST_F(Playback, DropsFramesRatherThanFallBehind) {
    SceneMovie movie(SceneFormat::Rgb24, MovieSize, 10);
    open();
    ASSERT_EQ(send(QStringLiteral("play kdrVideo from 0 notify"), notify.handle()).error, 0u);
    // msleep blocks the thread without handling events, unlike qWait, so the device gets no chance
    // to draw in the meantime.
    QThread::msleep(300); // the event loop held up for four and a half frame periods
    QTest::qWait(1);
    // 300 ms at 15 frames per second is 4.5 frames, so frame 4 is due. A play that went frame by
    // frame would be only at the start of the movie after so short a turn of the event loop.
    EXPECT_GE(position(), 4) << "the play went on by the clock";
    ASSERT_TRUE(notify.waitFor(1));
    // Dropping frames does not count as a failure, and the last frame is still reached.
    EXPECT_EQ(notify.notices()[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(position(), 9);
}
