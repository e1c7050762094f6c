/*
 * Drives the frame strip inside the whole program: the fixture opens it through its menu action,
 * and the tests then hold its hit-testing, its decoded cache and the take's current frame against
 * each other. Frames count from 0, so frame 3 reads as 4 in the label, and a spot without a frame
 * gives -1. The strip starts hidden, so showStrip() comes before a test asks for its geometry.
 */
#include "edit/FrameStrip.h"

#include "platform/vcl/TrackBar.h"
#include "playback/ProgramWithTake.h"

#include <QAction>
#include <QSignalSpy>

namespace {

class StripInProgram : public testsupport::ProgramWithTake {
protected:
    edit::FrameStrip& strip() { return w().frameStrip(); }
    void showStrip() {
        w().ShowFrameStrip->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip()));
    }
};

TEST_F(StripInProgram, FileMenuShowsTheStripUnderTheVideoWindow) {
    EXPECT_FALSE(strip().isVisible());
    showStrip();
    EXPECT_TRUE(strip().isWindow());
    EXPECT_GT(strip().pos().y(), program->VideoWindow.pos().y() + program->VideoWindow.height());
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(9).center()), 9);
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(10).center()), -1) << "ten frames only";
}

TEST_F(StripInProgram, AClickSeeksThereAsTheTrackBarDoes) {
    showStrip();
    strip().ScrollTo(3);
    QTest::mouseClick(strip().viewport(), Qt::LeftButton, {}, strip().FrameRect(3).center());
    EXPECT_EQ(w().take().CurrentFrame, 3);
    EXPECT_EQ(w().TrackBar->Position(), 3);
    EXPECT_EQ(label(), QStringLiteral(" 4"));
    EXPECT_EQ(countCommands(QStringLiteral("seek kdrVideo to 3 wait")), 1);
    EXPECT_FALSE(live());
}

TEST_F(StripInProgram, TheStripFollowsAGrabAndEmptiesAtDone) {
    showStrip();
    // Decoding runs until there is nothing left to do, so the cache has had its chance to fill;
    // without this the empty cache after Done would prove little.
    while (strip().DecodeStep()) {
    }
    QTest::mouseClick(w().NextButton, Qt::LeftButton);
    ASSERT_EQ(w().take().FrameCount, 11);
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(10).center()), 10);
    dialogs.queueAnswer(drive.hostPath(QStringLiteral("kept.avi")));
    QTest::mouseClick(w().CloseButton, Qt::LeftButton);
    EXPECT_EQ(strip().Cache().size(), 0u);
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(0).center()), -1);
    QTest::mouseClick(w().OpenButton, Qt::LeftButton); // a new take of one frame
    ASSERT_EQ(w().take().FrameCount, 1);
    EXPECT_EQ(strip().Cache().size(), 0u) << "nothing of the last take";
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(0).center()), 0);
    EXPECT_EQ(strip().FrameAt(strip().FrameRect(1).center()), -1);
}

} // namespace
