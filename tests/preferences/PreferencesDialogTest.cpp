/*
 * Tests the Preferences dialog against a `Settings` object that holds the dialog, the loop timer
 * and the take, and records what OK hands on: pairs of row and key in `applied`, and capture
 * driver calls in `calls`. Edits stay in the fields until OK passes them on. Showing the dialog
 * reloads the loop delay from the timer, while hot keys and drive keep what was last entered, even
 * across a Cancel.
 */
#include "Settings.h"

#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/SpinEdit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

using preferences::HotKeyCount;
using preferences::HotKeyRows;

namespace {

class PreferencesDialog : public ::testing::Test {
protected:
    preferences::TPreferencesDialog& dialog() { return s.dialog; }
    // Collects the keys and checks that they came row by row. Each OK appends a full set, so the
    // index wraps: with 16 rows, entry 17 must carry row 1. EXPECT is used since ASSERT cannot
    // stand in a function that returns a value.
    std::vector<win::WORD> appliedKeys() const {
        std::vector<win::WORD> keys;
        for (std::size_t i = 0; i < s.applied.size(); ++i) {
            EXPECT_EQ(s.applied[i].first, static_cast<int>(i % HotKeyCount)) << "row order";
            keys.push_back(s.applied[i].second);
        }
        return keys;
    }

    testsupport::Settings s;
};

QStringList tabTexts(const QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) {
        out << tabs->tabText(i);
    }
    return out;
}

} // namespace

TEST_F(PreferencesDialog, PagesLabelsAndTheKeysTheFieldsStartWith) {
    auto& d = dialog();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(tabTexts(d.PreferencesPageControl),
              (QStringList{QStringLiteral("Hot Keys"), QStringLiteral("Files"),
                           QStringLiteral("Looping")}));
    EXPECT_EQ(tabTexts(d.HotkeyPage),
              (QStringList{QStringLiteral("Capture"), QStringLiteral("Play"),
                           QStringLiteral("Markers"), QStringLiteral("Edit")}));
    const char* starting[HotKeyCount] = {"F5", "F8", "5", "0", "/", "4", "6", "8",
                                         "2",  "[",  "]", "'", "I", "O", "P", "L"};
    // Field i must belong to table row i, as the keys are applied by row number. The label is
    // found through the form layout and the tab through the field's parent, which is the page
    // itself.
    for (int i = 0; i < HotKeyCount; ++i) {
        vcl::HotKeyField* field = d.HotKeyFields()[i];
        EXPECT_EQ(field->objectName(), QLatin1StringView(HotKeyRows[i].field));
        EXPECT_EQ(field->text(), QLatin1StringView(starting[i])) << HotKeyRows[i].field;
        auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
        ASSERT_NE(form, nullptr);
        auto* label = qobject_cast<QLabel*>(form->labelForField(field));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1StringView(HotKeyRows[i].label));
        EXPECT_EQ(d.HotkeyPage->tabText(d.HotkeyPage->indexOf(field->parentWidget())),
                  QLatin1StringView(HotKeyRows[i].tab));
    }
    // The edit commands' block, with the keys their menu items start with.
    const char* editStarting[preferences::EditHotKeyCount] = {
        "Ctrl+Z", "Shift+Ctrl+Z", "Del", "Ctrl+D", "None", "None", "Ctrl+X", "Ctrl+V"};
    for (int i = 0; i < preferences::EditHotKeyCount; ++i) {
        vcl::HotKeyField* field = d.EditHotKeyFields()[i];
        EXPECT_EQ(field->objectName(), QLatin1StringView(preferences::EditHotKeyRows[i].field));
        EXPECT_EQ(field->text(), QLatin1StringView(editStarting[i]))
            << preferences::EditHotKeyRows[i].field;
        EXPECT_EQ(d.HotkeyPage->tabText(d.HotkeyPage->indexOf(field->parentWidget())),
                  QStringLiteral("Edit"));
    }
    // Looking a field up by name must give the very object the member points to.
    EXPECT_EQ(d.Field("JumpLiveHot"), d.JumpLiveHot);
    EXPECT_EQ(d.LoopDelay->minimum(), 0);
    EXPECT_EQ(d.LoopDelay->maximum(), 10000);
    EXPECT_EQ(d.LoopDelay->singleStep(), 250);
    EXPECT_TRUE(d.OKButton->isDefault());
    EXPECT_TRUE(s.applied.empty()) << "the starting keys reach no command by themselves";
}

// The manual's table of hot keys names each command as the dialog's label does, in its order.
TEST_F(PreferencesDialog, TheLabelsAreTheCommandsOfTheManualsTable) {
    QFile page(QStringLiteral(KADRINO_MANUAL_DIR "/hot-keys.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // Rows of the Edit group are passed over, as those commands have a table of their own. The
    // name is taken as raw HTML up to the next tag.
    static const QRegularExpression row(
        QStringLiteral("<tr><td>(?:Capture|Play|Markers)</td><td>([^<]+)</td>"));
    QStringList manual;
    for (const auto& match : row.globalMatch(html)) {
        manual << match.captured(1);
    }
    QStringList labels;
    for (const auto& r : HotKeyRows) {
        labels << QLatin1StringView(r.label);
    }
    // Comparing whole lists catches a missing or additional row as well as a changed order.
    EXPECT_EQ(manual, labels);
}

TEST_F(PreferencesDialog, OkAppliesTheDelayTheHotKeysAndAChangedDrive) {
    auto& d = dialog();
    s.loopTimer.SetInterval(1000);
    d.show();
    EXPECT_EQ(d.LoopDelay->Value(), 1000);
    d.LoopDelay->SetValue(2500);
    // 0x4047 is Ctrl+G, as the key press in the Cancel test shows; 0 leaves the command without a
    // key.
    d.GrabHot->SetShortCut(0x4047);
    d.JumpLiveHot->SetShortCut(0);
    d.OKButtonClick();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(s.loopTimer.Interval(), 2500);
    // OK applies the whole set, not just the two changed keys: the rest are expected with their
    // initial values. The grab is the first row and the jump to live the last.
    std::vector<win::WORD> expected;
    for (const auto& row : HotKeyRows) {
        expected.push_back(row.initialKey);
    }
    expected.front() = 0x4047;
    expected.back() = 0;
    EXPECT_EQ(appliedKeys(), expected);
    EXPECT_TRUE(s.calls.empty()) << "the drive in use: the capture link is left alone";

    d.show();
    // A new drive means that the capture link is closed first and then started again, in that
    // order.
    d.ScratchDrive->SetDrive('d');
    d.OKButtonClick();
    EXPECT_EQ(s.calls, (std::vector<const char*>{"CloseCaptureDriver", "StartCapture"}));
    EXPECT_EQ(s.take.ScratchDrive, 'd');
    s.calls.clear();
    d.show();
    d.OKButtonClick();
    EXPECT_TRUE(s.calls.empty()) << "the drive now in use";
}

TEST_F(PreferencesDialog, CancelKeepsTheEditedFieldForTheNextOk) {
    auto& d = dialog();
    d.show();
    d.GrabHot->setFocus();
    // The focused field takes the key press itself as its new value.
    QTest::keyClick(d.GrabHot, Qt::Key_G, Qt::ControlModifier);
    d.ScratchDrive->SetDrive('d');
    d.LoopDelay->SetValue(0);
    // Sent to the dialog, so the focused hot key field does not see it.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(s.applied.empty());
    EXPECT_TRUE(s.calls.empty());
    // 1000 is the timer's interval from the start; the 0 typed into the field never reached it.
    EXPECT_EQ(s.loopTimer.Interval(), 1000);
    EXPECT_EQ(d.GrabHot->ShortCut(), 0x4047);

    d.show();
    EXPECT_EQ(d.LoopDelay->Value(), 1000) << "refreshed from the timer at each showing";
    EXPECT_EQ(d.GrabHot->ShortCut(), 0x4047);
    d.OKButtonClick();
    ASSERT_EQ(s.applied.size(), static_cast<std::size_t>(HotKeyCount));
    EXPECT_EQ(s.applied[0].second, 0x4047);
    // One close and one start: the drive field still held d from before the Cancel.
    EXPECT_EQ(s.calls.size(), 2u) << "the drive chosen before Cancel is applied now";
}

TEST_F(PreferencesDialog, ADelayBeyondTheFieldIsShownAsItsMaximum) {
    auto& d = dialog();
    s.loopTimer.SetInterval(25000);
    d.show();
    EXPECT_EQ(d.LoopDelay->Value(), 10000);
    // The field cannot hold 25000, so an OK without any edit writes its maximum back and shortens
    // the timer to 10000.
    d.OKButtonClick();
    EXPECT_EQ(s.loopTimer.Interval(), 10000);
    // Zero is a delay too: a timer with it never fires.
    d.show();
    d.LoopDelay->SetValue(0);
    d.OKButtonClick();
    EXPECT_EQ(s.loopTimer.Interval(), 0);
}

TEST_F(PreferencesDialog, OkWithTheSameDelayDoesNotRestartARunningTimer) {
    auto& d = dialog();
    s.loopTimer.SetInterval(5000);
    s.loopTimer.SetEnabled(true);
    QTest::qWait(120);
    // About 4880 of the 5000 ms are left here. A restart by OK would put the value back near 5000,
    // above `before`, and fail the next check.
    const int before = s.loopTimer.RemainingTime();
    d.show();
    d.OKButtonClick();
    EXPECT_LE(s.loopTimer.RemainingTime(), before);
    EXPECT_TRUE(s.loopTimer.Enabled());
    d.show();
    d.LoopDelay->SetValue(9000);
    d.OKButtonClick();
    // The restarted timer has nearly 9000 ms to go, well over the 4880 or so noted before.
    EXPECT_GT(s.loopTimer.RemainingTime(), before) << "a new delay counts afresh";
    EXPECT_TRUE(s.loopTimer.Enabled());
}
