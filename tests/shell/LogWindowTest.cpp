/*
 * Checks the debug log window against the message log that feeds it, above all the rule that
 * empties the memo once it would show more than 200 lines. The limit counts lines as wrapped on
 * screen, so several tests log the same long line at a narrow and a wide width and compare the
 * counts. A single debug flag is shared by the log, the form and the test: while it is off nothing
 * is added, and closing the form turns it off.
 */
#include "shell/DebugW.h"
#include "take/MessageLog.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QTextBlock>

namespace {

using shell::TZozuRazuvaDebugForm;

// A line long enough to wrap in a narrow window, short enough to fit a wide one.
const QString WrappingLine = QStringLiteral("    Mci Seek to Frame 1234 of the take.");
// The exact widths do not matter, but WrappingLine must take at least two lines at the narrow one
// and a single line at the wide one.
constexpr int NarrowWidth = 140;
constexpr int WideWidth = 900;

class LogWindow : public ::testing::Test {
protected:
    LogWindow() { form.Attach(log); }

    // The number is filled in only where the text has a %1, since QString::arg() warns about a
    // text without a place for it.
    void logLines(int count, const QString& text = QStringLiteral("Line %1")) {
        for (int i = 1; i <= count; ++i) {
            log.LogMessage(text.contains(QStringLiteral("%1")) ? text.arg(i) : text);
        }
    }

    // How many lines the memo shows for its first block, read from where the text cursor lands.
    int shownLinesOfFirstBlock() {
        const QTextBlock block = form.DebugMemo->document()->firstBlock();
        QSet<int> tops;
        QTextCursor cursor(block);
        // A block's length includes its separator, which is left out here.
        for (int pos = block.position(); pos < block.position() + block.length() - 1; ++pos) {
            cursor.setPosition(pos);
            tops.insert(form.DebugMemo->cursorRect(cursor).top());
        }
        return int(tops.size());
    }

    // The log and the form both work on this very flag, so a change made here or by the form is
    // seen by all. It is declared first so that it outlives both.
    bool debugView = true;
    take::MessageLog log{debugView};
    TZozuRazuvaDebugForm form{debugView};
};

TEST_F(LogWindow, IsAHiddenWindowWithOneWhiteReadOnlyMemoFillingIt) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zozu Razuva Debug Log"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.DebugMemo->isReadOnly());
    EXPECT_EQ(form.DebugMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.DebugMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.DebugMemo->palette().color(QPalette::Base), QColor(Qt::white));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const QSize size : {QSize(300, 200), QSize(640, 90)}) {
        form.resize(size);
        // The layout takes up the new size when the pending events are handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.DebugMemo->geometry(), form.rect());
    }
}

TEST_F(LogWindow, KeepsLinesAsLoggedAndAddsNothingWithDebugViewOff) {
    debugView = false;
    logLines(3);
    EXPECT_TRUE(form.Lines().isEmpty());
    EXPECT_TRUE(form.DebugMemo->toPlainText().isEmpty());

    debugView = true; // nothing comes back
    EXPECT_TRUE(form.Lines().isEmpty());
    log.LogMessage(QStringLiteral("Capture Driver Opened."));
    log.LogMessage(QStringLiteral("    ")); // the end of an information block
    log.LogMessage(QStringLiteral("    Frame 3 Captured."));
    EXPECT_EQ(form.Lines(),
              QStringList({QStringLiteral("Capture Driver Opened."), QStringLiteral("    "),
                           QStringLiteral("    Frame 3 Captured.")}));
    // The line of blanks counts as one shown line, like the others.
    EXPECT_EQ(form.DisplayLineCount(), 3);
}

TEST_F(LogWindow, TwoHundredLinesStayAndTheNextEmptiesTheLog) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "window shown" : "window hidden");
        // Both rounds use the same form, so the second must start from an empty memo. The wide
        // window keeps each line unwrapped, which makes 200 logged lines equal to 200 shown ones.
        form.DebugMemo->clear();
        form.setVisible(shown);
        form.resize(WideWidth, 300);
        QCoreApplication::processEvents();

        logLines(200);
        ASSERT_EQ(form.Lines().size(), 200);
        EXPECT_EQ(form.Lines().front(), QStringLiteral("Line 1"));
        EXPECT_EQ(form.Lines().back(), QStringLiteral("Line 200"));

        log.LogMessage(QStringLiteral("Line 201"));
        // The line that goes over the limit is dropped along with the old ones; the log starts
        // again with the line after it.
        EXPECT_TRUE(form.DebugMemo->toPlainText().isEmpty());

        log.LogMessage(QStringLiteral("Line 202"));
        EXPECT_EQ(form.Lines(), QStringList({QStringLiteral("Line 202")}));
    }
}

TEST_F(LogWindow, LinesWrappedOnScreenCountOncePerShownLine) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(NarrowWidth, 300);
    QCoreApplication::processEvents();

    log.LogMessage(WrappingLine);
    // The expected count is measured from the cursor's positions, so it does not depend on the
    // font and checks DisplayLineCount() by a different route.
    const int perLine = shownLinesOfFirstBlock();
    ASSERT_GE(perLine, 2) << "the line must wrap in the narrow window";
    EXPECT_EQ(form.DisplayLineCount(), perLine);

    // Division rounds down to whole logged lines. With a limit of 200 and 3 shown lines each, 66
    // fit (198 shown) and the next would make 201, so it empties the log.
    const int fitting = TZozuRazuvaDebugForm::MaxDisplayLines / perLine;
    logLines(fitting - 1, WrappingLine);
    EXPECT_EQ(form.Lines().size(), fitting);
    log.LogMessage(WrappingLine);
    EXPECT_TRUE(form.Lines().isEmpty()) << "emptied after " << fitting + 1 << " logged lines";
    // The log was emptied before 200 lines were logged, so it cannot be logged lines that are
    // counted.
    EXPECT_LT(fitting + 1, 200);
}

TEST_F(LogWindow, AHiddenWindowWrapsAtItsOwnWidth) {
    // The second pair has its own flag and log, so the shown window serves as a yardstick without
    // touching the hidden one.
    bool otherView = true;
    take::MessageLog otherLog{otherView};
    TZozuRazuvaDebugForm shownForm{otherView};
    shownForm.Attach(otherLog);
    shownForm.resize(NarrowWidth, 300);
    shownForm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shownForm));

    form.resize(NarrowWidth, 300); // never shown
    log.LogMessage(WrappingLine);
    otherLog.LogMessage(WrappingLine);
    EXPECT_GE(form.DisplayLineCount(), 2);
    EXPECT_EQ(form.DisplayLineCount(), shownForm.DisplayLineCount());

    // The count follows the new width at once, with no new line logged.
    form.resize(WideWidth, 300);
    EXPECT_EQ(form.DisplayLineCount(), 1);
}

TEST_F(LogWindow, ANarrowerWindowEmptiesOnlyAtTheNextLine) {
    form.resize(WideWidth, 300);
    // At the wide width these are 150 shown lines, under the limit. At the narrow width each takes
    // at least two, so 300 or more, yet they stay until the next line is logged.
    logLines(150, WrappingLine);
    EXPECT_EQ(form.Lines().size(), 150);

    form.resize(NarrowWidth, 300);
    EXPECT_GT(form.DisplayLineCount(), 200);
    EXPECT_EQ(form.Lines().size(), 150) << "a resize is no change of the text";
    log.LogMessage(WrappingLine);
    EXPECT_TRUE(form.Lines().isEmpty());
}

TEST_F(LogWindow, ClosingTurnsLoggingOffAndOnlyTheMainWindowShowsIt) {
    form.ShowIfDebugView();
    EXPECT_TRUE(form.isVisible());
    log.LogMessage(QStringLiteral("before"));

    // Closing hides the window and clears the shared flag, but the lines already logged are kept,
    // as the last check shows.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(debugView);
    log.LogMessage(QStringLiteral("while off"));
    // With the flag off this call must leave the window hidden.
    form.ShowIfDebugView();
    EXPECT_FALSE(form.isVisible());

    debugView = true; // a profile loaded later: lines collect, the window stays hidden
    log.LogMessage(QStringLiteral("after"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Lines(), QStringList({QStringLiteral("before"), QStringLiteral("after")}));
}

} // namespace
