/*
 * Checks window handles laid over real QWidgets, the messages sent through them, message boxes,
 * and the report shown for an uncaught error. Handlers installed with setMessageHandler record
 * what arrives, and the tests run the Qt event queue by hand where delivery or deletion is
 * deferred. Message boxes are answered by a MessageBoxRecorder while a ScopedMessageBoxService is
 * in scope; one test goes without and clicks a real QMessageBox.
 */
#include "platform/win/UserError.h"
#include "platform/winui/ErrorReport.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "support/Windows.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

using namespace win;

TEST(WindowHandles, HandOutResolveAndForget) {
    auto widget = std::make_unique<QWidget>();
    const HWND h = handleFor(widget.get());
    EXPECT_NE(h, NullWindow);
    EXPECT_EQ(handleFor(widget.get()), h);
    EXPECT_EQ(widgetFor(h), widget.get());
    widget.reset();
    EXPECT_EQ(widgetFor(h), nullptr);
    EXPECT_EQ(testsupport::IsWindow(h), FALSE);
    // A message to a dead handle must come back as 0 without reaching the deleted widget.
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 2), 0);
    // The new widget may be allocated at the address just released, so a handle made from the
    // pointer could repeat.
    auto other = std::make_unique<QWidget>();
    EXPECT_NE(handleFor(other.get()), h); // never reused
}

TEST(WindowMessages, SendIsSynchronousAndPostGoesThroughTheLoop) {
    QWidget widget;
    const HWND h = handleFor(&widget);
    std::vector<UINT> seen;
    setMessageHandler(h, [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(msg);
        // The sender gets this value back, so 40 and 2 give 42 below.
        return static_cast<LRESULT>(w) + l;
    });
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(PostMessage(h, MM_MCINOTIFY, 1, 0), TRUE);
    EXPECT_EQ(seen.size(), 1u); // not yet
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], MM_MCINOTIFY);
}

TEST(WindowMessages, PostToAWindowThatGoesIsDropped) {
    auto widget = std::make_unique<QWidget>();
    const HWND h = handleFor(widget.get());
    int calls = 0;
    setMessageHandler(h, [&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    // The message is queued while the widget still lives; if it outlasted the widget,
    // processEvents would run the handler.
    PostMessage(h, WM_USER, 0, 0);
    widget.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(WindowFunctions, ShowHideAndDestroy) {
    QWidget host;
    host.resize(100, 100);
    // A child counts as visible only while its parents are, so the host is shown first.
    host.show();
    // Allocated with new because DestroyWindow ends in the widget's deletion; a child on the stack
    // would be deleted twice.
    auto* child = new QWidget(&host);
    const HWND h = handleFor(child);
    std::vector<UINT> seen;
    setMessageHandler(h, [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(msg);
        return 0;
    });
    ShowWindow(h, SW_SHOWNA);
    EXPECT_TRUE(child->isVisible());
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // succeeded.
    EXPECT_EQ(ShowWindow(h, SW_HIDE), TRUE);
    EXPECT_FALSE(child->isVisible());
    QPointer<QWidget> watch(child);
    EXPECT_EQ(DestroyWindow(h), TRUE);
    // The handler saw WM_DESTROY and nothing else, so showing and hiding send it no message.
    EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
    EXPECT_EQ(testsupport::IsWindow(h), FALSE);
    // The handle dies at once, but the widget waits for its DeferredDelete event, which is
    // delivered here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(DestroyWindow(h), FALSE);
}

TEST(MessageBoxes, RecorderAnswersAndKeepsWhatWasShown) {
    MessageBoxRecorder boxes;
    // Declared after the recorder, so it is destroyed first and the recorder outlives its use as
    // the service.
    ScopedMessageBoxService scope(&boxes);
    boxes.queueAnswer(IDNO);
    EXPECT_EQ(MessageBox(QStringLiteral("Save?"), QStringLiteral("Kadrino"), MB_YESNO), IDNO);
    // The queued answer is used up, so the recorder falls back to IDYES for a Yes/No box.
    EXPECT_EQ(MessageBox(QStringLiteral("Again?"), QStringLiteral("Kadrino"), MB_YESNO), IDYES);
    ShowMessage(QStringLiteral("Done."));
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[2].text, QStringLiteral("Done."));
    // The caller passed no caption; ShowMessage supplies it.
    EXPECT_EQ(boxes.shown()[2].caption, QStringLiteral("Kadrino"));
}

TEST(MessageBoxes, RealBoxIsAQMessageBox) {
    // Without a service the box is a real QMessageBox; close it from the event loop.
    QString seenText;
    // Queued before the call, because MessageBox blocks until the box is closed and the timer
    // fires inside that wait.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seenText = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    EXPECT_EQ(MessageBox(QStringLiteral("Real"), QStringLiteral("Kadrino"), MB_OK), IDOK);
    EXPECT_EQ(seenText, QStringLiteral("Real"));
}

TEST(DefaultErrorReport, UncaughtErrorEndsTheActionAndShowsItsText) {
    MessageBoxRecorder boxes;
    ScopedMessageBoxService scope(&boxes);
    QPushButton button(QStringLiteral("Grab"));
    int before = 0;
    int after = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++before;
        throw UserError(QStringLiteral("Cannot open file \"c:\\cx104.tmp\": No such file."));
        ++after;
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton); // the program goes on
    // Both clicks reached the slot, and the throw cut each one short before the second counter.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 0);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral("Cannot open file \"c:\\cx104.tmp\": No such file."));
    // Tests one bit only, since type may carry other flags such as the buttons.
    EXPECT_TRUE(boxes.shown()[0].type & MB_ICONERROR);
}
