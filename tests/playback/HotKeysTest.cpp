#include "capture/VideoWindowSizeF.h"
#include "platform/vcl/MenuShortcuts.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/VirtualKeys.h"
#include "playback/HotKeyCommands.h"
#include "playback/Markers.h"
#include "playback/ProgramWithTake.h"
#include "playback/SetTrailForm.h"
#include "shell/OnionKeys.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <functional>

namespace {

// The preset keys of the Preferences dialog, set straight onto the command items.
class HotKeys : public testsupport::ProgramWithTake {
protected:
    void SetUp() override {
        ProgramWithTake::SetUp();
        const win::WORD presets[] = {
            win::VK_F1 + 4, win::VK_F1 + 7, '5',           '0', win::VK_OEM_2, '4', '6', '8', '2',
            win::VK_OEM_4,  win::VK_OEM_6,  win::VK_OEM_7, 'I', 'O',           'P', 'L'};
        const auto items = w().hotKeys().Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            vcl::SetItemShortcut(items[i], presets[i]);
        }
        w().FirstActivation = false; // no splash
        w().show();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w(), key,
                        mods);
    }
    int plays() const {
        return static_cast<int>(commands.filter(QStringLiteral("play kdrVideo")).size());
    }
};

} // namespace

TEST_F(HotKeys, TheCommandItemsHideInTheMenuBetweenSpecialAndHelp) {
    const QList<QAction*> menus = w().menuBar()->actions();
    ASSERT_EQ(menus.size(), 7); // the design's four, then File, Edit and the onion's keys
    EXPECT_EQ(menus[2], w().HotKeys);
    EXPECT_FALSE(w().HotKeys->isVisible());
    EXPECT_TRUE(w().HotKeys->text().isEmpty());
    QStringList names;
    for (QAction* item : w().HotKeys->menu()->actions()) {
        names << item->text();
    }
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(menus.back(), w().OnionKeys) << "the onion panel's keys come after the Edit menu";
    EXPECT_EQ(names.first(), QStringLiteral("GrabProto"));
    EXPECT_EQ(names[15], QStringLiteral("JumpLiveProto"));
}

TEST_F(HotKeys, EachCommandActsOnlyWhenItsControlCouldBeUsed) {
    press(Qt::Key_6); // step forward is disabled on the live picture
    EXPECT_TRUE(commands.isEmpty());
    press(Qt::Key_4);
    EXPECT_EQ(w().take().CurrentFrame, 9);
    press(Qt::Key_8);
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 0 wait"));
    press(Qt::Key_2);
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 9 wait"));
    press(Qt::Key_BracketLeft); // mark In on 9
    EXPECT_EQ(w().take().InPoint, 9);
    w().take().NumPoint = 4;
    press(Qt::Key_5); // play 9 to 9
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 9 to 9 notify"));
    press(Qt::Key_4); // the steps are disabled while a play runs
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 9 to 9 notify"));
    press(Qt::Key_P); // a jump always acts
    EXPECT_EQ(commands.last(), QStringLiteral("seek kdrVideo to 4 wait"));
    EXPECT_EQ(buttonsDown(), QStringLiteral("#"));
    press(Qt::Key_L);
    EXPECT_EQ(buttonsDown(), QStringLiteral("Live"));
    EXPECT_TRUE(live());
    press(Qt::Key_Slash);
    EXPECT_TRUE(w().take().LoopOn);
    EXPECT_TRUE(w().LoopButton->isChecked());
    press(Qt::Key_Slash);
    EXPECT_FALSE(w().take().LoopOn);
    press(Qt::Key_F5); // "Grab" is shown: grabs
    EXPECT_EQ(w().take().FrameCount, 11);
    press(Qt::Key_F8); // Done; the save dialog is cancelled
    EXPECT_FALSE(w().CloseButton->isEnabled());
    press(Qt::Key_F8);
    press(Qt::Key_F5); // "Start" is shown: starts a take
    EXPECT_TRUE(w().CloseButton->isEnabled());
    EXPECT_EQ(w().take().FrameCount, 1);
}

TEST_F(HotKeys, OnlyTheEarlierOfTwoCommandsOnOneKeyRuns) {
    vcl::SetItemShortcut(w().hotKeys().PlayAllProto, '5');
    press(Qt::Key_5);
    EXPECT_EQ(plays(), 1);
    EXPECT_EQ(commands.last(), QStringLiteral("play kdrVideo from 0 to 9 notify"));
    EXPECT_FALSE(w().take().PlayingAll);
}

TEST_F(HotKeys, CtrlRRunsReconnectNeverAHotKeyCommand) {
    vcl::SetItemShortcut(w().hotKeys().MarkInProto, win::ShortcutCtrl | 'R');
    w().CloseButton->click(); // Reconnect is disabled during a take
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(
        program->ZozuRazuvaDebug.Lines().count(QStringLiteral("Reconnecting to Capture Driver.")),
        1);
    EXPECT_EQ(w().take().InPoint, 0);
    EXPECT_EQ(w().take().CurrentFrame, 10);
    w().OpenButton->click();
    ASSERT_FALSE(w().Reconnect->isEnabled());
    w().take().CurrentFrame = 5;
    press(Qt::Key_R, Qt::ControlModifier); // found first but disabled: takes the key, runs nothing
    EXPECT_EQ(
        program->ZozuRazuvaDebug.Lines().count(QStringLiteral("Reconnecting to Capture Driver.")),
        1);
    EXPECT_EQ(w().take().InPoint, 0);
}

TEST_F(HotKeys, AHotKeyOnAnArrowIsTakenFromTheTrackBar) {
    vcl::SetItemShortcut(w().hotKeys().StepBackProto, win::VK_LEFT);
    w().TrackBar->setFocus();
    QTest::keyClick(w().TrackBar, Qt::Key_Left);
    EXPECT_EQ(w().take().CurrentFrame, 9);
    EXPECT_EQ(w().TrackBar->Position(), 9);
    QTest::keyClick(w().TrackBar, Qt::Key_Right); // no hot key: the track bar's own
    EXPECT_EQ(w().take().CurrentFrame, 9) << "at its end already";
    QTest::keyClick(w().TrackBar, Qt::Key_Home);
    EXPECT_EQ(w().take().CurrentFrame, 0);
}

TEST_F(HotKeys, KeysWorkInTheOtherWindowsButNotInAModalDialog) {
    const std::tuple<QWidget*, Qt::Key, QString> cases[] = {
        {&program->VideoWindow, Qt::Key_8, QStringLiteral("seek kdrVideo to 0 wait")},
        {&program->ZozuRazuvaDebug, Qt::Key_2, QStringLiteral("seek kdrVideo to 9 wait")}};
    for (auto [window, key, command] : cases) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        commands.clear();
        QTest::keyClick(window, key);
        EXPECT_EQ(commands.value(commands.size() - 1), command)
            << window->windowTitle().toStdString();
    }
    // A window that is not modal: the digit is Play's, not the field's.
    auto& size = program->VideoWindowSize;
    size.show();
    size.VideoWindowWidthEdit->setFocus();
    const QString width = size.VideoWindowWidthEdit->text();
    QTest::keyClick(size.VideoWindowWidthEdit, Qt::Key_5);
    EXPECT_EQ(size.VideoWindowWidthEdit->text(), width);
    EXPECT_EQ(plays(), 1);
    size.hide();
    // That play closes the device when it ends; let it end before the dialog, whose words
    // must reach no device.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().take().DeviceOpen; }, 5000));
    // The trail distance dialog is modal: the digit is typed, and no hot key runs.
    commands.clear();
    bool typed = false;
    QTimer::singleShot(0, [&] {
        auto& dialog = program->TrailDistance;
        dialog.TrailDistanceSpin->setFocus();
        dialog.TrailDistanceSpin->selectAll();
        QTest::keyClick(dialog.TrailDistanceSpin, Qt::Key_5);
        QTest::keyClick(dialog.TrailDistanceSpin, Qt::Key_8);
        QTest::keyClick(dialog.TrailDistanceSpin, Qt::Key_I);
        typed = dialog.TrailDistanceSpin->text() == QStringLiteral("58");
        dialog.TDOKClick();
    });
    w().markers().SetTrailDistanceOut->trigger();
    EXPECT_TRUE(typed);
    EXPECT_EQ(w().take().OutTrailDistance, 58);
    EXPECT_TRUE(commands.isEmpty());
}

// From the Special menu the Window Size dialog is modal, so the digits that are hot keys reach
// its fields: also after the pop-up has shown it without blocking, and while that showing is
// still open.
TEST_F(HotKeys, DigitsReachTheWindowSizeDialogOpenedFromTheSpecialMenu) {
    w().CloseButton->click(); // outside a take the picture takes the new size
    auto& size = program->VideoWindowSize;
    const std::tuple<const char*, std::function<void()>, QSize> cases[] = {
        {"first showing", [] {}, {280, 200}},
        {"after the pop-up's showing",
         [&] {
             program->VideoWindow.SizeClick();
             size.reject();
         },
         {208, 150}},
        {"over the pop-up's showing", [&] { program->VideoWindow.SizeClick(); }, {320, 240}}};
    for (const auto& [how, before, typed] : cases) {
        SCOPED_TRACE(how);
        before();
        commands.clear();
        QTimer::singleShot(0, [&, typed = typed] {
            const auto type = [](QLineEdit* field, int value) {
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QString::number(value));
            };
            type(size.VideoWindowWidthEdit, typed.width());
            type(size.VideoWindowHeightEdit, typed.height());
            QTest::keyClick(size.VideoWindowHeightEdit, Qt::Key_Return); // OK, the default
            if (size.isVisible()) {                                      // the size was refused
                size.reject();
            }
        });
        w().VideoWindowSize1->trigger();
        EXPECT_FALSE(size.isVisible());
        EXPECT_EQ(program->VideoWindow.VideoArea()->size(), typed);
        EXPECT_TRUE(commands.isEmpty()) << commands.join(QLatin1Char('\n')).toStdString();
    }
}
