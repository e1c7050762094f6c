/*
 * Drives menus, buttons and a spin field with simulated keys and clicks and checks who receives
 * them. The menu tests use one window whose items log their runs, so a key press is judged twice:
 * by the log and by whether the character also reached a text field. The remaining tests need no
 * menu: they check how key events become shortcut values, how a button group keeps one button
 * down, and how typed numbers are read.
 */
#include "platform/vcl/MenuShortcuts.h"
#include "platform/vcl/SpeedButtonGroup.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/win/VirtualKeys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using win::WORD;

namespace {

// A main window with the shape of the program's menu: two menus, a hidden one, and Help; every
// item counts its runs.
class MainMenu : public ::testing::Test {
protected:
    // Hiding the menu's action takes the second menu off the bar, yet its items must still answer
    // to keys. The window has to be active before keys are sent, and a failed ASSERT here makes
    // GoogleTest skip the test body.
    void SetUp() override {
        QMenu* options = window.menuBar()->addMenu(QStringLiteral("&Options"));
        first = options->addAction(QStringLiteral("First"));
        options->addSeparator();
        disabled = options->addAction(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        QMenu* hidden = window.menuBar()->addMenu(QString());
        hidden->menuAction()->setVisible(false);
        a = hidden->addAction(QStringLiteral("A"));
        b = hidden->addAction(QStringLiteral("B"));
        help = window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("H"));
        for (QAction* item : {first, disabled, a, b, help}) {
            QObject::connect(item, &QAction::triggered, [this, item] { runs << item->text(); });
        }
        keys = std::make_unique<vcl::MainMenuKeys>(window.menuBar());
        window.setCentralWidget(field);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Members are destroyed in reverse order, so the key handler goes before the window that owns
    // its menu bar. The window also owns the field once it is set as central widget.
    QMainWindow window;
    QLineEdit* field = new QLineEdit;
    QAction *first, *disabled, *a, *b, *help;
    std::unique_ptr<vcl::MainMenuKeys> keys;
    QStringList runs;
};

} // namespace

TEST_F(MainMenu, TheSearchIsDepthFirstInMenuOrderAndTheFirstItemTakesTheKey) {
    vcl::SetItemShortcut(a, '5');
    vcl::SetItemShortcut(b, '5');
    vcl::SetItemShortcut(help, '5');
    // The result is the path down to the item: here the hidden menu's action, then A, which makes
    // two entries with the item last.
    EXPECT_EQ(vcl::FindItem(window.menuBar()->actions(), '5').back(), a);
    EXPECT_EQ(vcl::FindItem(window.menuBar()->actions(), '5').size(), 2);
    // Zero stands for no shortcut and must match nothing, although some items have none set.
    EXPECT_TRUE(vcl::FindItem(window.menuBar()->actions(), 0).isEmpty());
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_EQ(runs, QStringList{QStringLiteral("A")}) << "hidden, and only the earlier one";
    EXPECT_TRUE(field->text().isEmpty()) << "the key went no further";
    // A disabled item found first takes the key and runs nothing.
    vcl::SetItemShortcut(disabled, '5');
    runs.clear();
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
    // Keys no item holds reach the field.
    QTest::keyClick(field, Qt::Key_7);
    EXPECT_EQ(field->text(), QStringLiteral("7"));
}

TEST_F(MainMenu, AKeyOnTwoShownItemsRunsTheFirstNotNeither) {
    // Qt itself treats a shortcut shared by two enabled, visible actions as ambiguous and triggers
    // neither. The first item running shows that the key was taken before Qt's own matching.
    vcl::SetItemShortcut(first, win::ShortcutCtrl | 'R');
    vcl::SetItemShortcut(help, win::ShortcutCtrl | 'R');
    EXPECT_EQ(first->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R)); // still shown in the menu
    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(runs, QStringList{QStringLiteral("First")});
}

TEST_F(MainMenu, NoSearchWhileAModalDialogIsOpenAndInWindowsThatKeepTheirKeys) {
    vcl::SetItemShortcut(a, '5');
    QDialog dialog(&window);
    auto* typed = new QLineEdit(&dialog);
    // Queued before exec, which blocks: the lambda runs once the dialog's event loop has started,
    // and accept is what lets exec return.
    QTimer::singleShot(0, [&] {
        typed->setFocus();
        QTest::keyClick(typed, Qt::Key_5);
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(typed->text(), QStringLiteral("5"));
    EXPECT_TRUE(runs.isEmpty());
    // Another window of the program that is not modal: the key is the menu's.
    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    QTest::keyClick(otherField, Qt::Key_5);
    EXPECT_EQ(runs, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(otherField->text().isEmpty());
    // The setting belongs to this one window. The same key that ran A just before now lands in the
    // field, and the log stays at one entry.
    vcl::KeepKeysFromMainMenu(&other);
    QTest::keyClick(otherField, Qt::Key_5);
    EXPECT_EQ(otherField->text(), QStringLiteral("5"));
    EXPECT_EQ(runs.size(), 1);
}

TEST(MenuShortcutValue, KeysFormTheValueOfTheirPlaceOnTheKeyboard) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        WORD value;
    };
    // A value names the physical key plus modifiers, not the character produced. Percent with
    // Shift is the 5 key with Shift, and a brace is the key of the matching bracket. The keypad's
    // 5 differs from the 5 in the top row. Qt reports Shift+Tab as Backtab, which maps back to
    // Tab. A modifier pressed alone gives 0, the value that finds no item.
    const Case cases[] = {
        {Qt::Key_5, {}, '5'},
        {Qt::Key_Percent, Qt::ShiftModifier, win::ShortcutShift | '5'},
        {Qt::Key_5, Qt::KeypadModifier, win::VK_NUMPAD0 + 5},
        {Qt::Key_R, Qt::ControlModifier, win::ShortcutCtrl | 'R'},
        {Qt::Key_Slash, {}, win::VK_OEM_2},
        {Qt::Key_Question, Qt::ShiftModifier, win::ShortcutShift | win::VK_OEM_2},
        {Qt::Key_BraceLeft, Qt::ShiftModifier | Qt::AltModifier,
         win::ShortcutShift | win::ShortcutAlt | win::VK_OEM_4},
        {Qt::Key_Apostrophe, {}, win::VK_OEM_7},
        {Qt::Key_Backtab, Qt::ShiftModifier, win::ShortcutShift | win::VK_TAB},
        {Qt::Key_Left, {}, win::VK_LEFT},
        {Qt::Key_F5, {}, win::VK_F1 + 4},
        {Qt::Key_Shift, Qt::ShiftModifier, 0},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(vcl::ShortcutFromKeyEvent(event), c.value) << std::hex << c.key;
    }
}

TEST(SpeedButtons, AClickKeepsItsButtonDownAndAllUpNeedsLeave) {
    vcl::SpeedButtonGroup group;
    QToolButton one, two;
    group.AddButton(&one);
    group.AddButton(&two);
    int clicks = 0;
    QObject::connect(&one, &QToolButton::clicked, [&] {
        ++clicks;
        EXPECT_TRUE(one.isChecked()) << "the handler sees the group's rule";
    });
    // Starts with the other button down, so the click on the first has something to raise.
    group.Press(&two);
    one.click();
    EXPECT_TRUE(one.isChecked());
    EXPECT_FALSE(two.isChecked());
    one.click(); // down already: stays down
    EXPECT_TRUE(one.isChecked());
    // The second click changed no state but still reached the handler.
    EXPECT_EQ(clicks, 2);
    group.Raise(&one);
    EXPECT_TRUE(one.isChecked()) << "all up is not allowed";
    group.SetAllowAllUp(true);
    group.Raise(&one);
    EXPECT_FALSE(one.isChecked());
}

TEST(SpinEditField, TypedTextIsBroughtWithinTheRange) {
    vcl::SpinEdit spin;
    spin.setRange(0, 32000);
    spin.setValue(7);
    // An empty field or a lone minus sign counts as 0, not as the previous number: the second row
    // starts from 12, which a plain QSpinBox would by default restore.
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("12"), 12}, {QString(), 0}, {QStringLiteral("-"), 0}};
    for (const auto& [text, value] : cases) {
        spin.selectAll();
        QTest::keyClick(&spin, Qt::Key_Backspace);
        QTest::keyClicks(&spin, text);
        // Read while the text is still being edited. The next step commits the text, and the
        // committed value must be the same number.
        EXPECT_EQ(spin.Value(), value) << text.toStdString();
        spin.interpretText(); // as on leaving the field
        EXPECT_EQ(spin.value(), value) << text.toStdString();
    }
}
