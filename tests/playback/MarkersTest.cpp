/*
 * Checks the In, # and Out markers of a take: marking at the cursor, trailing as frames are added,
 * jumping, and editing the trail distance. A marker is either fixed or trailing, as the tick of
 * its trailing action shows, and a trailing one moves when a Grab adds a frame. Tests work the
 * menus and toggle buttons, then read the take's fields, the label, the track bar and the commands
 * sent to the device. Frames count from 0 in the take and the commands, but from 1 in the label.
 */
#include "playback/Markers.h"
#include "platform/vcl/TrackBar.h"
#include "playback/ProgramWithTake.h"
#include "playback/SetTrailForm.h"
#include "playback/Transport.h"

#include "platform/vcl/SpinEdit.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace {

class Markers : public testsupport::ProgramWithTake {
protected:
    // The qualified name is needed because the fixture is itself called Markers.
    playback::Markers& m() { return w().markers(); }
    void grab() { QTest::mouseClick(w().NextButton, Qt::LeftButton); }
    // Runs the action while the modal dialog that the menu item opens is shown.
    void whileDialogShown(QAction* item, std::function<void(playback::TTrailDistanceForm&)> act) {
        // Shows that act ran to its end; without it, a dialog that never opened would pass
        // unnoticed.
        bool ran = false;
        // Queued before the trigger, which blocks while the modal dialog is open. For the same
        // reason act has to close the dialog, or trigger would not return.
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), &program->TrailDistance);
            act(program->TrailDistance);
            ran = true;
        });
        item->trigger();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(program->TrailDistance.isVisible());
    }
};

class MarkersWithoutFrames : public Markers {
protected:
    // Set in the constructor, which gtest runs before SetUp, so the count is in place when the
    // base SetUp runs.
    MarkersWithoutFrames() { framesAtStart = 0; }
};

} // namespace

TEST_F(Markers, DefaultsTrailOutOnTheLastFrameSoPlayPlaysTheWholeTake) {
    EXPECT_FALSE(m().TrailingIn->isChecked());
    EXPECT_TRUE(m().TrailingOut->isChecked());
    EXPECT_FALSE(m().TrailingNum->isChecked());
    w().MciPlayButton->click();
    // In starts at 0 and Out trails on the last of the ten frames, so the range is 0 to 9.
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 9 notify"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    grab();
    w().MciPlayButton->click();
    // The Grab moved Out from 9 to 10 without any marking.
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 10 notify"));
}

TEST_F(Markers, MarkingFixesAMarkerOnTheCursor) {
    w().TrackBar->setValue(4); // as the user's drag
    m().MarkasOutPoint->trigger();
    // Marking clears the trailing tick, so the two Grabs below leave Out at 4.
    EXPECT_FALSE(m().TrailingOut->isChecked());
    EXPECT_EQ(w().take().OutPoint, 4);
    grab();
    grab();
    EXPECT_EQ(w().take().OutPoint, 4);
    // Right after the return to live the cursor is the frame the next Grab adds.
    EXPECT_EQ(w().take().CurrentFrame, 12);
    m().MarkasInPointClick();
    // Ten frames and two Grabs make frames 0 to 11, so In now stands on a frame that does not
    // exist yet. The next Grab adds it.
    EXPECT_EQ(w().take().InPoint, 12);
    m().TrailingNum->trigger(); // flips its tick, nothing else
    EXPECT_TRUE(m().TrailingNum->isChecked());
    // Turning trailing on does not move the marker; it stays at 0 until a Grab.
    EXPECT_EQ(w().take().NumPoint, 0);
    grab();
    // The Grab added frame 12 and the trailing # marker went straight to it, while In, fixed on 12
    // before, stayed put.
    EXPECT_EQ(w().take().NumPoint, 12);
    EXPECT_EQ(w().take().InPoint, 12);
}

TEST_F(Markers, AJumpSeeksToTheMarkerAndKeepsItsButtonDown) {
    w().take().NumPoint = 3;
    // Looping is switched on first so that the jump can be seen to switch it off.
    w().LoopButton->click();
    ASSERT_TRUE(w().take().LoopOn);
    QTest::mouseClick(w().NumberToggleButton, Qt::LeftButton);
    EXPECT_FALSE(w().take().LoopOn);
    EXPECT_FALSE(w().LoopButton->isChecked());
    EXPECT_EQ(w().take().CurrentFrame, 3);
    // The label counts from 1, so frame 3 reads as 4.
    EXPECT_EQ(label(), QStringLiteral(" 4"));
    EXPECT_EQ(w().TrackBar->Position(), 3);
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 3 wait"));
    EXPECT_TRUE(
        program->ZozuRazuvaDebug.Lines().contains(QStringLiteral("    Mci Seek to Frame 3.")));
    // Frame 3 lies between the first and last frames, so both steps are possible.
    EXPECT_TRUE(backEnabled());
    EXPECT_TRUE(forwardEnabled());
    EXPECT_FALSE(live());
    EXPECT_EQ(buttonsDown(), QStringLiteral("#"));
    QTest::mouseClick(w().NumberToggleButton, Qt::LeftButton); // a second click keeps it down
    EXPECT_EQ(buttonsDown(), QStringLiteral("#"));
    QTest::mouseClick(w().InToggleButton, Qt::LeftButton); // In at 0
    EXPECT_EQ(buttonsDown(), QStringLiteral("In"));
    // In is on frame 0, so there is nothing to step back to.
    EXPECT_FALSE(backEnabled());
    w().MciStepNextButton->click(); // raises Live only
    // The button tells of the last jump, not of the cursor: after the step the cursor has left In,
    // yet In stays down.
    EXPECT_EQ(buttonsDown(), QStringLiteral("In"));
    QTest::mouseClick(w().LiveToggleButton, Qt::LeftButton);
    EXPECT_EQ(buttonsDown(), QStringLiteral("Live"));
    QTest::mouseClick(w().LiveToggleButton, Qt::LeftButton);
    EXPECT_EQ(buttonsDown(), QStringLiteral("Live"));
    w().MciStepPreviousButton->click();
    // Stepping raises Live, and the jump to Live had already raised In, so no button is left down.
    EXPECT_EQ(buttonsDown(), QString());
}

TEST_F(Markers, MarkersOutsideTheMovieAreSentAsTheyAre) {
    struct Case {
        std::int32_t marker;
        QString label;
        int trackBar;
    };
    // The label and the seek command use the marker unclamped, while the track bar stops at its
    // ends: marker 12 gives label 13 and position 9 in a take of frames 0 to 9.
    const Case cases[] = {{-1, QStringLiteral(" 0"), 0},
                          {-3, QStringLiteral(" -2"), 0},
                          {12, QStringLiteral(" 13"), 9}};
    for (const Case& c : cases) {
        w().take().OutPoint = c.marker;
        QTest::mouseClick(w().OutToggleButton, Qt::LeftButton);
        EXPECT_EQ(label(), c.label) << c.marker;
        EXPECT_EQ(w().TrackBar->Position(), c.trackBar) << c.marker;
        EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to %1 wait").arg(c.marker));
        EXPECT_FALSE(playback::DeviceOk()); // the device refuses it
        t().MciStatus(); // back to live, so that the next jump opens the device afresh
    }
}

TEST_F(MarkersWithoutFrames, AJumpWithoutFramesOnlyPushesItsButton) {
    QTest::mouseClick(w().InToggleButton, Qt::LeftButton);
    EXPECT_EQ(buttonsDown(), QStringLiteral("In"));
    // With no frames there is nothing to seek to, so the device is not even opened and the label
    // keeps its live form.
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_EQ(label(), QStringLiteral("--"));
}

TEST_F(Markers, TheRightButtonOpensTheMarkersMenu) {
    const std::pair<QToolButton*, QMenu*> menus[] = {{w().InToggleButton, m().InPopupMenu},
                                                     {w().NumberToggleButton, m().NumPopupMenu},
                                                     {w().OutToggleButton, m().OutPopupMenu}};
    w().show();
    for (auto [button, menu] : menus) {
        QTest::mouseClick(button, Qt::RightButton);
        // The init-capture is there because a C++17 lambda cannot capture a structured binding by
        // its plain name.
        ASSERT_TRUE(QTest::qWaitFor([menu = menu] { return menu->isVisible(); }, 2000));
        EXPECT_FALSE(button->isChecked()) << "no jump";
        EXPECT_EQ(menu->actions().size(), 4);
        menu->hide();
    }
    // Opening the three menus sent nothing to the device, so the right button neither jumps nor
    // seeks.
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(m().NumPopupMenu->actions()[0]->text(), QStringLiteral("&Mark as # Point"));
}

TEST_F(Markers, TheTrailDistanceDialogEditsTheChosenMarker) {
    w().take().NumTrailDistance = 7;
    whileDialogShown(m().SetTrailDistanceNum, [](playback::TTrailDistanceForm& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Set Trail Distance - #"));
        EXPECT_EQ(d.TrailDistanceSpin->value(), 7);
        d.TrailDistanceSpin->setValue(3);
        // The value was changed to 3 first, so the 7 that remains shows that Cancel drops the
        // edit.
        QTest::keyClick(&d, Qt::Key_Escape); // Cancel
    });
    EXPECT_EQ(w().take().NumTrailDistance, 7);
    whileDialogShown(m().SetTrailDistanceIn, [](playback::TTrailDistanceForm& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Set Trail Distance - IN"));
        // Selecting the old number lets the typed digit replace it instead of being added to it.
        d.TrailDistanceSpin->selectAll();
        QTest::keyClicks(d.TrailDistanceSpin, QStringLiteral("2"));
        d.TDOKClick();
    });
    EXPECT_EQ(w().take().InTrailDistance, 2);
    EXPECT_EQ(w().take().InPoint, 0); // moves at the next Grab only
    // A non-zero start, so that the final 0 can be told from a field that was never written.
    w().take().OutTrailDistance = 5;
    whileDialogShown(m().SetTrailDistanceOut, [](playback::TTrailDistanceForm& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Set Trail Distance - OUT"));
        d.TrailDistanceSpin->selectAll();
        QTest::keyClick(d.TrailDistanceSpin, Qt::Key_Backspace); // no number reads as 0
        // Return accepts the dialog as OK would, with the field still empty.
        QTest::keyClick(d.TrailDistanceSpin, Qt::Key_Return);
    });
    EXPECT_EQ(w().take().OutTrailDistance, 0);
}
