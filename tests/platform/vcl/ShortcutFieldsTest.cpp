/*
 * These tests drive the shortcut text functions and several widgets through simulated keys and
 * direct setters, then read back the value, text or event count that results. A shortcut is one
 * 16-bit number, with the key code in the low byte and the modifiers in the high bits, and the hot
 * key field stores that same number, so both groups of tests check the same encoding. The drive
 * tests depend on what is in the drive table when the box is built or opened, so the order in
 * which scratch drives are declared matters. The dialog test puts a recorder in place of real
 * dialogs.
 */
#include "platform/fs/DriveTable.h"
#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/ShortcutText.h"
#include "platform/vcl/SpinEdit.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using vcl::ShortCutToText;
using vcl::TextToShortCut;

// Each pair must hold in both directions. Modifiers are added to the key code: 0x2000 is Shift,
// 0x4000 Ctrl and 0x8000 Alt, so 0xE074 is all three plus 0x74 (116, F5). The text puts them in
// the fixed order Shift, Ctrl, Alt.
TEST(ShortcutText, KeyNamesAndModifiersBothWays) {
    struct Case {
        win::WORD value;
        const char* text;
    };
    const Case cases[] = {
        {116, "F5"},         {119, "F8"},        {0x87, "F24"},     {8, "BkSp"},
        {9, "Tab"},          {13, "Enter"},      {27, "Esc"},       {32, "Space"},
        {33, "PgUp"},        {34, "PgDn"},       {35, "End"},       {36, "Home"},
        {37, "Left"},        {38, "Up"},         {39, "Right"},     {40, "Down"},
        {45, "Ins"},         {46, "Del"},        {48, "0"},         {53, "5"},
        {65, "A"},           {90, "Z"},          {191, "/"},        {219, "["},
        {221, "]"},          {222, "'"},         {186, ";"},        {187, "="},
        {0x2041, "Shift+A"}, {0x4041, "Ctrl+A"}, {0x8041, "Alt+A"}, {0xE074, "Shift+Ctrl+Alt+F5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToText(c.value), QString::fromLatin1(c.text)) << c.value;
        EXPECT_EQ(TextToShortCut(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(ShortcutText, KeysWithoutANameGiveAnEmptyText) {
    // A modifier does not rescue a key without a name: 0x4000 | 106 gives an empty text, not a
    // bare "Ctrl+". The same goes for 0x2000, which has a modifier and no key at all.
    for (int value : {0, 0x2000, 19 /* Pause */, 0x4000 | 106 /* keypad * */, 0x10, 255}) {
        EXPECT_EQ(ShortCutToText(static_cast<win::WORD>(value)), QString()) << value;
    }
}

TEST(ShortcutText, KeypadDigitsComeBackAsTheMainKeyboardsDigits) {
    // The trip through text loses the keypad: 101 is written as "5", and "5" is read as 53. With
    // Ctrl, 0x4060 becomes 0x4030 in the same way, and the modifier survives.
    EXPECT_EQ(ShortCutToText(101), QStringLiteral("5"));
    EXPECT_EQ(TextToShortCut(ShortCutToText(101)), 53);
    EXPECT_EQ(TextToShortCut(ShortCutToText(0x4060)), 0x4030);
}

TEST(ShortcutText, ReadingTakesPrefixesInAnyOrderAndCase) {
    struct Case {
        const char* text;
        win::WORD value;
    };
    // A caret stands for Ctrl and mixes with the spelled-out prefixes: "alt+^f1" is 0x8000 +
    // 0x4000 + 0x70 = 0xC070. When the key part is missing or unknown the whole result is 0, and
    // the modifiers already read are dropped.
    const Case cases[] = {
        {"ctrl+shift+a", 0x6041},
        {"^A", 0x4041},
        {"alt+^f1", 0xC070},
        {"SHIFT+pgdn", 0x2022},
        {"Shift+", 0},
        {"Ctrl+Alt+", 0},
        {"", 0},
        {"Ctrl+NoSuchKey", 0},
        {"F25", 0},
        {"Num *", 0},
        {"a", 65},
        {"ESC", 27},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToShortCut(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

namespace {

void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, key, mods);
}

} // namespace

// The steps build on one another: each starts from the shortcut the last one left, and the change
// counter runs through to the total near the end.
TEST(HotKeyField, TakesTheNextCombinationPressed) {
    QDialog dialog;
    auto* field = new vcl::HotKeyField(&dialog);
    auto* other = new QLineEdit(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(field);
    layout->addWidget(other);
    int changes = 0;
    QObject::connect(field, &vcl::HotKeyField::OnChange, [&] { ++changes; });
    // A menu shortcut on the same key must not take it from the field.
    auto* action = new QAction(&dialog);
    action->setShortcut(QKeySequence(Qt::Key_F5));
    dialog.addAction(action);
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    dialog.show();
    // An action's shortcut works only in the active window. Without this wait, triggered could
    // stay 0 even if the field failed to claim the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();

    EXPECT_EQ(field->text(), QStringLiteral("None"));
    press(field, Qt::Key_F5);
    EXPECT_EQ(field->ShortCut(), 116);
    EXPECT_EQ(field->text(), QStringLiteral("F5"));
    EXPECT_EQ(triggered, 0);
    press(field, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->ShortCut(), 0x6041);
    EXPECT_EQ(field->text(), QStringLiteral("Shift+Ctrl+A"));
    // The field keeps the keypad code, 96 + 5 = 101, although its text is the same as for the 5 of
    // the main row.
    press(field, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(field->ShortCut(), 101);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    press(field, Qt::Key_Percent,
          Qt::ShiftModifier); // the key the symbol sits on, as the menu reads it
    // 0x2000 for Shift plus 0x35, the code of the 5 key. The percent sign has no code of its own
    // here.
    EXPECT_EQ(field->ShortCut(), 0x2035);
    press(field, Qt::Key_Control, Qt::ControlModifier); // a modifier alone changes nothing
    EXPECT_EQ(field->ShortCut(), 0x2035);
    // Backspace clears the field only when pressed alone. With Shift it is a combination like any
    // other, 0x2000 + 8.
    press(field, Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_EQ(field->ShortCut(), 0x2008);
    press(field, Qt::Key_Backspace);
    EXPECT_EQ(field->ShortCut(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("None"));
    // Six changes: F5, Shift+Ctrl+A, keypad 5, Shift+5, Shift+Backspace and the clearing. The lone
    // Ctrl press adds none.
    EXPECT_EQ(changes, 6);

    // Tab has a name in the shortcut text, but the field leaves it to focus movement, so it cannot
    // be entered here by pressing it.
    press(field, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus()) << "Tab moves on";
    EXPECT_EQ(field->ShortCut(), 0);
}

TEST(HotKeyField, EnterAndEscStayWithTheDialog) {
    QDialog dialog;
    auto* field = new vcl::HotKeyField(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(field);
    layout->addWidget(ok);
    dialog.show();
    field->setFocus();
    // A known shortcut is set first, so that a field that wrongly took Enter or Esc would show 13
    // or 27 instead of 116.
    field->SetShortCut(116);
    // The key has to pass through the field to the dialog, which then clicks its default button.
    press(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(field->ShortCut(), 116);
    // Accepting hid the dialog, so it must be shown again before the field can take the focus.
    dialog.show();
    field->setFocus();
    press(field, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(field->ShortCut(), 116);
    field->SetShortCut(19); // Pause has no profile name but is still shown
    EXPECT_FALSE(field->text().isEmpty());
    EXPECT_NE(field->text(), QStringLiteral("None"));
}

TEST(DriveComboBox, HoldsALowerCaseLetterOfTheTable) {
    testsupport::ScratchDrive c('c');
    testsupport::ScratchDrive e('e');
    vcl::DriveComboBox box;
    EXPECT_EQ(box.Drive(), 'c');
    // An upper-case letter is accepted and folded, so Drive() gives 'e'.
    box.SetDrive('E');
    EXPECT_EQ(box.Drive(), 'e');
    EXPECT_TRUE(box.currentText().startsWith(QStringLiteral("e:")));
    EXPECT_TRUE(box.currentText().contains(e.folder()));
    // A letter with no drive leaves the earlier choice in place; the box does not fall back to 'c'
    // or go empty.
    box.SetDrive('q'); // not in the table
    EXPECT_EQ(box.Drive(), 'e');
    // The user's choice in the list.
    const int cIndex = box.findData(static_cast<int>('c'));
    // Each item's data is its drive letter as an int. findData gives -1 when there is no such
    // item, and that must not reach setCurrentIndex.
    ASSERT_GE(cIndex, 0);
    box.show();
    box.setFocus();
    box.setCurrentIndex(cIndex);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it by hand to stand for the click.
    Q_EMIT box.activated(cIndex);
    EXPECT_EQ(box.Drive(), 'c');
}

TEST(DriveComboBox, ADiskMountedLaterIsOfferedWhenTheListDropsDown) {
    testsupport::ScratchDrive c('c');
    vcl::DriveComboBox box;
    EXPECT_EQ(box.findData(static_cast<int>('f')), -1);
    // This drive must come after the box, so that only a refresh on opening the list can bring it
    // in.
    testsupport::ScratchDrive f('f');
    box.show();
    box.showPopup();
    EXPECT_GE(box.findData(static_cast<int>('f')), 0);
    box.hidePopup();
}

TEST(SpinEdit, TextOutsideTheRangeOrNotANumber) {
    vcl::SpinEdit spin;
    spin.setRange(1, 1000);
    spin.SetValue(500);
    struct Case {
        const char* typed;
        int value;
    };
    // Empty text and "0" both read as 1, the low end of the range, not as the 500 set before or
    // the value of the previous case.
    const Case cases[] = {{"5", 5}, {"", 1}, {"0", 1}, {"999", 999}};
    spin.show();
    spin.setFocus();
    for (const Case& c : cases) {
        // Selecting all and deleting empties the editor, so digits of the last case cannot join
        // the new ones. The value is read straight after typing, with no Enter or loss of focus to
        // commit it.
        spin.selectAll();
        QTest::keyClick(&spin, Qt::Key_Backspace);
        QTest::keyClicks(&spin, QString::fromLatin1(c.typed));
        EXPECT_EQ(spin.Value(), c.value) << c.typed;
    }
}

TEST(VclFileDialogs, OpenDialogsShareTheRecordersAnswers) {
    vcl::FileDialogRecorder dialogs;
    // Declared after the recorder and so destroyed before it: the scope never outlives the object
    // it points to.
    vcl::ScopedFileDialogService scope(&dialogs);
    dialogs.queueAnswer(QStringLiteral("/tmp/a.pal"));
    const vcl::OpenDialogOptions options{QStringLiteral("Load Palette"),
                                         QStringLiteral("Palette Files|*.PAL"),
                                         QStringLiteral("PAL")};
    EXPECT_EQ(vcl::ExecuteOpenDialog(options), QStringLiteral("/tmp/a.pal"));
    // Only one answer was queued, so the second call comes back as cancelled, yet it is still
    // recorded.
    EXPECT_EQ(vcl::ExecuteOpenDialog(options), std::nullopt);
    ASSERT_EQ(dialogs.opened().size(), 2u);
    EXPECT_EQ(dialogs.opened()[0].title, QStringLiteral("Load Palette"));
}
