/*
 * Drives the edit commands through the windows' own buttons, keys and mouse on a grabbed take, and
 * judges each edit by the pixels of the frames left in it. The fixture keeps the bytes of five
 * frames and later spells the take as digits, so a test can state an order as "20134". One
 * parameterised test runs an act per case from that same start and checks the take, the window and
 * the working movie on disk. The other tests cover the enabled items, what Done saves, and an edit
 * that fails on a full disk.
 */
#include "shell/EditCommands.h"
#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "edit/FrameStrip.h"
#include "onion/PlayFileFrame.h"
#include "platform/avifile/AviFile.h"
#include "platform/fs/DriveTable.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TrackBar.h"
#include "platform/winui/MessageBox.h"
#include "shell/CapTestW.h"
#include "shell/SceneWindows.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

namespace {

// The QByteArray holds its own copy of the pixels, so it stays valid after the getter is closed. A
// frame that cannot be read gives an empty array, which frames() spells as "n" as long as no empty
// array was kept in grabbed.
QByteArray framePixels(const take::TakeState& take, std::int32_t i) {
    onion::StoredFrame f;
    if (!onion::GetTakeFrame(take, i, f)) {
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(f.pixels), static_cast<qsizetype>(f.pixelBytes));
    avifile::AVIStreamGetFrameClose(f.getter);
    return bytes;
}

// The main window and the video window with the test scene, drive c in a temporary folder; a
// take of five frames whose pixels are kept, so that an edited take can be told as the grabbed
// frames in its new order ("n" for a frame grabbed by the edit).
class Edits : public ::testing::Test, public testsupport::SceneWindows {
public:
    void SetUp() override { open(); }
    void TearDown() override { close(); }
    // OpenButton grabs the first frame itself, so four clicks on NextButton make five. Call this
    // before frames(), which looks the pixels up in grabbed.
    void takeOfFive() {
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        for (int i = 1; i < 5; ++i) {
            QTest::mouseClick(window->NextButton, Qt::LeftButton);
        }
        ASSERT_EQ(take().FrameCount, 5);
        for (std::int32_t i = 0; i < 5; ++i) {
            grabbed.push_back(framePixels(take(), i));
        }
        // frames() finds a frame by its pixels alone. If two kept frames were equal, the search
        // would stop at the first and spell both with the same digit.
        ASSERT_NE(grabbed[0], grabbed[1]) << "the test scene's frames differ";
    }
    // The position of the match in grabbed becomes the digit: pixels equal to grabbed[2] give '0'
    // + 2, which is "2". One character per frame means that grabbed can hold ten frames at most,
    // and that the string's length is the take's frame count.
    std::string frames() const {
        std::string s;
        for (std::int32_t i = 0; i < window->take().FrameCount; ++i) {
            const auto at = std::find(grabbed.begin(), grabbed.end(), framePixels(take(), i));
            s += at == grabbed.end() ? 'n' : static_cast<char>('0' + (at - grabbed.begin()));
        }
        return s;
    }
    take::TakeState& take() const { return window->take(); }
    shell::EditCommands& edits() const { return window->editCommands(); }
    edit::FrameStrip& strip() const { return window->frameStrip(); }
    // The tests click at places the strip works out from its layout, so it has to be on screen
    // before the first clickFrame().
    void showStrip() {
        window->ShowFrameStrip->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip()));
    }
    // The click goes to the viewport, not to the strip itself, because FrameRect() is used here in
    // the viewport's coordinates.
    void clickFrame(std::int32_t i, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(strip().viewport(), Qt::LeftButton, modifiers,
                          strip().FrameRect(i).center());
    }
    // Enabled as the Edit menu shows them.
    std::vector<bool> enabled() const {
        // Refresh() brings the flags up to date with the take and the selection first; the result
        // follows the order of Items().
        edits().Refresh();
        std::vector<bool> states;
        for (QAction* a : edits().Items()) {
            states.push_back(a->isEnabled());
        }
        return states;
    }

    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    // The scope holds the address of boxes, so boxes is declared before it and destroyed after it.
    // The same goes for dialogs and its scope below.
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    std::vector<QByteArray> grabbed;
};

TEST_F(Edits, TheEditMenuComesAfterFileAndHoldsTheEditsInTheStripsMenuToo) {
    QStringList menus;
    for (QAction* a : window->menuBar()->actions()) {
        if (a->isVisible()) {
            menus << a->text();
        }
    }
    // Without two menus the index in the next check would be negative.
    ASSERT_GE(menus.size(), 2);
    EXPECT_EQ(menus.mid(menus.size() - 2),
              (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit")}));
    const QList<QAction*> items = window->EditMenu->actions();
    // contains() compares pointers: the menu and the strip must hold the very same actions, so
    // that one enabled state serves both.
    for (QAction* a : edits().Items()) {
        EXPECT_TRUE(items.contains(a)) << a->text().toStdString();
        EXPECT_TRUE(strip().ContextMenu()->actions().contains(a)) << a->text().toStdString();
    }
    EXPECT_EQ(edits().Undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(edits().Redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(edits().RedoAlso->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(edits().DeleteFrames->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(edits().DuplicateFrame->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
}

// Undo, Redo, Delete, Duplicate, Re-shoot, Insert, Cut, Paste.
TEST_F(Edits, ItemsAreEnabledInATakeWithASelectionAndSomethingToUndo) {
    using V = std::vector<bool>;
    EXPECT_EQ(enabled(), V(8, false)) << "no take";
    takeOfFive();
    EXPECT_EQ(enabled(), V(8, false)) << "the live picture selects nothing";
    // Stepping back from the live picture puts the cursor on a stored frame and opens the playback
    // device. That frame then counts as the selection although the strip has not been shown yet.
    QTest::mouseClick(window->MciStepPreviousButton, Qt::LeftButton);
    ASSERT_TRUE(take().DeviceOpen);
    EXPECT_EQ(edits().Selection()->first, take().CurrentFrame) << "the cursor's frame";
    EXPECT_EQ(enabled(), (V{false, false, true, true, true, true, true, false}));
    // Cut leaves the frames in the take and only makes Paste possible; they move when Paste is
    // triggered.
    edits().CutFrames->trigger();
    EXPECT_TRUE(enabled()[7]) << "Paste, with frames cut and a frame selected";
    edits().DeleteFrames->trigger();
    EXPECT_FALSE(take().DeviceOpen) << "the device held the old index";
    EXPECT_EQ(enabled(), (V{true, false, false, false, false, false, false, false}))
        << "back on the live picture; the cut frames are gone with the edit";
    edits().Undo->trigger();
    // A single Undo leaves nothing more to undo, so the Cut before the Delete made no undo step of
    // its own.
    EXPECT_EQ(enabled(), (V{false, true, false, false, false, false, false, false}));
    showStrip();
    // A click in the strip selects a frame even while the window shows the live picture. Paste
    // stays off, as the earlier Delete dropped the cut frames and Undo did not bring them back.
    clickFrame(1);
    EXPECT_EQ(enabled(), (V{false, true, true, true, true, true, true, false})) << "the strip's";
    // Ending the take also clears the history: the Redo that was still on offer a moment ago is
    // off.
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    EXPECT_EQ(enabled(), V(8, false)) << "after Done";
}

// One row of the suite: act is run on the fixture, and frames is the take expected afterwards in
// the spelling of Edits::frames(). Its length also serves as the expected frame count.
struct EditCase {
    const char* name;
    std::function<void(Edits&)> act;
    std::string frames;
};

// GoogleTest finds this by argument type and prints the case by its name instead of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EachEdit : public Edits, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EachEdit, ReachesTheTakeWithTheSelectedFramesAndTheWindowShowsIt) {
    takeOfFive();
    ASSERT_EQ(frames(), "01234");
    showStrip();
    GetParam().act(*this);
    // A failed edit reports itself in a message box, so this comes first and puts the box's text
    // into the test output.
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    EXPECT_EQ(frames(), GetParam().frames);
    // For "034" the count is 3: the label must read "+3", and the track bar, which counts from 0,
    // must end at 2.
    const auto count = static_cast<std::int32_t>(GetParam().frames.size());
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+%1").arg(count));
    EXPECT_EQ(window->TrackBar->Max(), count - 1);
    EXPECT_FALSE(take().DeviceOpen);
    // An outside tool counts the frames in the file while the take is still open, so the edit must
    // have reached the movie on disk and not just the index in memory.
    EXPECT_EQ(testsupport::ffprobeFrameCount(drive.hostPath(QStringLiteral("cx103.avi"))), count);
}

// Selects first to last by a click and a Shift-click, or by one plain click when both are the
// same. These helpers only build an act; it runs later, so they capture by value.
const auto select = [](std::int32_t first, std::int32_t last) {
    return [first, last](Edits& t) {
        t.clickFrame(first);
        if (last != first) {
            t.clickFrame(last, Qt::ShiftModifier);
        }
    };
};
// Runs a and then b. Calls can be nested for longer sequences, as the Cut and Paste case does.
const auto then = [](std::function<void(Edits&)> a, std::function<void(Edits&)> b) {
    return [a, b](Edits& t) {
        a(t);
        b(t);
    };
};
// Takes a pointer to member because the cases are built before any fixture or window exists; the
// action itself is looked up when the act runs.
const auto trigger = [](QAction* shell::EditCommands::*item) {
    return [item](Edits& t) { (t.edits().*item)->trigger(); };
};
// The key is sent to the strip, so these cases also show that the shortcuts work from there.
const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](Edits& t) { QTest::keyClick(&t.strip(), k, m); };
};

// The expected strings count positions in the take as it stands at each step. In the Cut and Paste
// case 0 and 1 are cut but still in place, so position 3 is still frame 3; pasting before it gives
// 2, 0, 1, 3, 4. In the Ctrl+Y case frame 1 is deleted, restored and deleted again, which ends at
// "0234". The names become part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    TheEditMenu, EachEdit,
    ::testing::Values(
        EditCase{"DeleteARange", then(select(1, 2), trigger(&shell::EditCommands::DeleteFrames)),
                 "034"},
        EditCase{"DeleteKeyOnTheStrip", then(select(3, 3), key(Qt::Key_Delete)), "0124"},
        EditCase{"DuplicateHoldsTheFrameOnceMore",
                 then(select(2, 2), key(Qt::Key_D, Qt::ControlModifier)), "012234"},
        EditCase{"ReshootReplacesTheFrameWithANewGrab",
                 then(select(1, 1), trigger(&shell::EditCommands::ReshootFrame)), "0n234"},
        EditCase{"InsertLiveFramePutsANewGrabBefore",
                 then(select(1, 1), trigger(&shell::EditCommands::InsertLiveFrame)), "0n1234"},
        EditCase{"CutAndPasteMoveBeforeTheSelectedFrame",
                 then(then(select(0, 1), trigger(&shell::EditCommands::CutFrames)),
                      then(select(3, 3), trigger(&shell::EditCommands::PasteFrames))),
                 "20134"},
        EditCase{"UndoByItsKey",
                 then(then(select(1, 1), key(Qt::Key_Delete)), key(Qt::Key_Z, Qt::ControlModifier)),
                 "01234"},
        EditCase{"RedoByCtrlY",
                 then(then(then(select(1, 1), key(Qt::Key_Delete)),
                           key(Qt::Key_Z, Qt::ControlModifier)),
                      key(Qt::Key_Y, Qt::ControlModifier)),
                 "0234"},
        EditCase{"DragOnTheStripMoves",
                 [](Edits& e) {
                     select(0, 0)(e);
                     QWidget* v = e.strip().viewport();
                     const QPoint from = e.strip().FrameRect(0).center();
                     // The drop point is 4 pixels inside the left edge of frame 3, so frame 0
                     // lands before it: 1, 2, 0, 3, 4.
                     const QPoint to = e.strip().FrameRect(3).topLeft() + QPoint(4, 20);
                     QTest::mousePress(v, Qt::LeftButton, {}, from);
                     QTest::mouseMove(v, from + QPoint(20, 0));
                     QTest::mouseMove(v, to);
                     QTest::mouseRelease(v, Qt::LeftButton, {}, to);
                 },
                 "12034"}),
    [](const auto& c) { return std::string(c.param.name); });

// Done takes the frames the edits left out out of the movie before it is saved: the saved
// movie plays the edited take and is smaller than the working movie with its retired chunks.
TEST_F(Edits, DoneSavesTheEditedTakeWithoutTheFramesLeftOut) {
    takeOfFive();
    showStrip();
    select(0, 1)(*this);
    edits().CutFrames->trigger();
    select(3, 3)(*this);
    edits().PasteFrames->trigger();
    ASSERT_EQ(frames(), "20134");
    const QString working = drive.hostPath(QStringLiteral("cx103.avi"));
    // The hashes of the edited working movie are the reference for the saved one. They and the
    // file size are taken before Done, while the retired chunks are still in the file.
    const QStringList hashes = testsupport::ffmpegFrameHashes(working);
    ASSERT_EQ(hashes.size(), 5);
    const qint64 withRetired = QFileInfo(working).size();
    const QString saved = drive.hostPath(QStringLiteral("edited.avi"));
    // The answer has to be queued before the click, because the save dialog is asked for while the
    // click is being handled.
    dialogs.queueAnswer(saved);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    // Equal lists mean the same pictures in the same order. A second decoder then has to find five
    // frames as well, so the file does not just suit one reader.
    EXPECT_EQ(testsupport::ffmpegFrameHashes(saved), hashes);
    EXPECT_EQ(testsupport::gstreamerFrameHashes(saved).size(), 5);
    EXPECT_LT(QFileInfo(saved).size(), withRetired);
}

// A take on a small tmpfs, which the test fills.
class EditsOnSmallDisk : public Edits {
protected:
    // A skip leaves SetUp() at once, so the windows are never opened and the test body does not
    // run.
    void SetUp() override {
        if (!disk.valid()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        // The base class has already pointed drive c at its scratch folder. It is moved to the
        // small disk before the windows open, so that the take's movie is made there.
        fs::DriveTable::instance().setDrive('c', disk.path());
        Edits::SetUp();
    }
    testsupport::TmpfsMount disk{QStringLiteral("4m")};
};

// An edit that fails says why in a message box, as a grab's error does, and the take goes on
// with its frames as they were.
TEST_F(EditsOnSmallDisk, AFailedEditIsReportedAndTheTakeGoesOn) {
    takeOfFive();
    showStrip();
    clickFrame(1);
    // The disk is filled only once the five frames are stored and one is selected, so the edit is
    // the first step that runs out of room.
    disk.fillUp();
    edits().DuplicateFrame->trigger();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("space")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(frames(), "01234");
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+5"));
    EXPECT_TRUE(window->CloseButton->isEnabled());
    // Removing the filler gives the room back. The frame is clicked again so that the second try
    // does not depend on the selection surviving the failure.
    QFile::remove(disk.path() + QStringLiteral("/filler"));
    clickFrame(1);
    edits().DuplicateFrame->trigger();
    // Frame 1 appears exactly twice, so the failed try left nothing behind in the take.
    EXPECT_EQ(frames(), "011234");
}

} // namespace
