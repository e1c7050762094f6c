/*
 * Runs the whole program's windows together against the test capture driver, from the splash to
 * the live picture and a take. The fixture builds a new program per test and counts driver
 * connections through a message trace, which shows whether a change of size rebuilt the capture
 * link. Most tests first show the video window, since that is what connects the driver, and then
 * type sizes or press buttons and compare the windows with the take's state. The last ones render
 * buttons into images and judge their pixels.
 */
#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "platform/vcl/Timer.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "shell/Program.h"
#include "support/PaintWatch.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QToolButton>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using shell::CollapsiblePanel;

namespace {

// The whole program's windows, as at start-up, with drive c in a temporary folder.
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override {
        program = std::make_unique<shell::Program>();
        connects = 0;
        // Each capDriverConnect message means that the link to the driver was built once more. The
        // trace holds a pointer to this fixture, so TearDown() has to remove it.
        capture::SetCaptureMessageTrace([this](const capture::CaptureMessage& m) {
            if (m.operation == QStringLiteral("capDriverConnect")) {
                ++connects;
            }
        });
    }
    void TearDown() override {
        // The order matters: the trace goes first so that closing the windows no longer calls into
        // the fixture, and the driver module is reset only after the program that uses it is gone.
        capture::SetCaptureMessageTrace({});
        program.reset();
        capture::ResetCaptureDriverModule();
    }

    // Shows the video window as the splash's end does, and waits for the live picture.
    void showVideoWindow() {
        program->VideoWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->VideoWindow));
        QCoreApplication::processEvents();
        ASSERT_NE(capture::CaptureWindow(), win::NullWindow);
    }
    // Calls the OK handler directly instead of clicking the button. The events are handled
    // afterwards so that a resize has taken effect when the caller looks.
    void typeSize(const QString& width, const QString& height) {
        auto& dialog = program->VideoWindowSize;
        dialog.show();
        dialog.VideoWindowWidthEdit->setText(width);
        dialog.VideoWindowHeightEdit->setText(height);
        dialog.OkButtonClick();
        QCoreApplication::processEvents();
    }

    // Drive c must point to the temporary folder before SetUp() builds the program.
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    std::unique_ptr<shell::Program> program;
    int connects = 0;
};

} // namespace

TEST_F(ProgramWindows, ClientHeightFollowsThePanels) {
    auto& w = program->ZozuRazuva;
    // The five open panels add up to this: 33 + 69 + 54 + 29 + 106 = 291.
    EXPECT_EQ(w.ClientHeight(), 291);
    EXPECT_EQ(w.width(), 164);
    w.CounterPanel->HideButton()->click();
    // A folded panel keeps 9 pixels. Folding the counter panel takes off 69 - 9 = 60, which leaves
    // 231; with all five folded 5 x 9 = 45 remain.
    EXPECT_EQ(w.ClientHeight(), 231);
    for (CollapsiblePanel* p : {w.GrabPanel, w.PlayPanel, w.JumpPanel, w.OnionPanel}) {
        p->HideButton()->click();
    }
    EXPECT_EQ(w.ClientHeight(), 45);
    // Reopening restores each open height, whatever the order.
    for (CollapsiblePanel* p :
         {w.OnionPanel, w.GrabPanel, w.JumpPanel, w.CounterPanel, w.PlayPanel}) {
        p->ShowButton()->click();
        EXPECT_EQ(p->height(), p->openHeight());
    }
    EXPECT_EQ(w.ClientHeight(), 291);
    const std::pair<CollapsiblePanel*, int> heights[] = {{w.GrabPanel, 33},
                                                         {w.CounterPanel, 69},
                                                         {w.PlayPanel, 54},
                                                         {w.JumpPanel, 29},
                                                         {w.OnionPanel, 106}};
    for (auto [panel, height] : heights) {
        EXPECT_EQ(panel->height(), height) << panel->objectName().toStdString();
    }
}

TEST_F(ProgramWindows, TheButtonInFrontDoesTheOpposite) {
    auto& w = program->ZozuRazuva;
    w.show();
    CollapsiblePanel* grab = w.GrabPanel;
    // childAt() gives the topmost child at that point. Both buttons cover the same spot, so it
    // tells which of them a click would reach.
    const auto inFront = [grab] { return grab->childAt(139, 2); };
    EXPECT_EQ(inFront(), grab->HideButton());
    grab->HideButton()->click();
    EXPECT_EQ(inFront(), grab->ShowButton());
    grab->ShowButton()->click();
    EXPECT_EQ(inFront(), grab->HideButton());
}

TEST_F(ProgramWindows, MainWindowAsTheUserFirstSeesIt) {
    auto& w = program->ZozuRazuva;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(w.pos(), QPoint(203, 129));
    // The capture items wait for a connected driver, and there is none until the video window is
    // shown. Reconnect is the exception, as it is what makes a connection.
    EXPECT_FALSE(w.CaptureOptionsMI->isEnabled());
    EXPECT_FALSE(w.Source->isEnabled());
    EXPECT_FALSE(w.Display->isEnabled());
    EXPECT_TRUE(w.Reconnect->isEnabled());
    EXPECT_EQ(w.Reconnect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) {
        if (a->isVisible()) {
            menus << a->text();
        }
    }
    // File and Edit, beyond the design, come after the design's menus.
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&Options"), QStringLiteral("S&pecial"),
                                  QStringLiteral("&Help"), QStringLiteral("&File"),
                                  QStringLiteral("&Edit")}));
    EXPECT_TRUE(w.LiveToggleButton->isChecked());
    EXPECT_EQ(w.BetaBar->value(), 128);
    EXPECT_FALSE(w.VideoLabel->isVisible());
}

TEST_F(ProgramWindows, SplashShowsOnceThenTheVideoWindowConnects) {
    auto& w = program->ZozuRazuva;
    program->Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->Splash.isVisible(); }, 2000));
    EXPECT_FALSE(program->VideoWindow.isVisible());
    // Fires the timer's signal by hand, so the test need not wait for the splash to run its time.
    Q_EMIT program->Splash.Timer1->OnTimer(); // the end of the splash
    EXPECT_FALSE(program->Splash.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture::CaptureWindow() != win::NullWindow; }, 2000));
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(160, 120));
    EXPECT_TRUE(w.CaptureOptionsMI->isEnabled());
    EXPECT_TRUE(w.Source->isEnabled());
    EXPECT_FALSE(w.Display->isEnabled()); // the test scene has no display dialog
    EXPECT_TRUE(program->VideoWindow.windowTitle().startsWith(QStringLiteral("Kadrino: ")));
    // Leaving the main window and coming back does not bring the splash again.
    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w, &deactivate);
    QCoreApplication::sendEvent(&w, &activate);
    EXPECT_FALSE(program->Splash.isVisible());
}

TEST_F(ProgramWindows, TheVideoWindowIsPaintedWithTheLivePictureAsItIsShown) {
    // The watch is set up before the window is shown, so that it cannot miss the first picture.
    testsupport::PaintWatch watch;
    program->VideoWindow.show(); // as the splash's end does: its first resize starts the preview
    // No events are handled in between: show() alone must have made the capture window.
    ASSERT_NE(capture::CaptureWindow(), win::NullWindow);
    // A period of a minute from here on: a picture painted now came with the preview's start.
    capture::capPreviewRate(capture::CaptureWindow(), 60000);
    // The wait of 5 seconds is far shorter than the minute between preview pictures, so the
    // preview's timer cannot be what paints it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.painted().has_value(); }, 5000));
}

TEST_F(ProgramWindows, TypedSizeGivesExactlyThatPictureAndOneRebuild) {
    showVideoWindow();
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(160, 120));
    // Leaves out the connection made when the window was first shown.
    connects = 0;
    typeSize(QStringLiteral("320"), QStringLiteral("240"));
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(320, 240));
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 320);
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowHeight, 240);
    // Width and height both change, yet the link is rebuilt once for the pair and not once for
    // each.
    EXPECT_EQ(connects, 1);
    // The capture window itself must have the new size too, not just the area around it.
    EXPECT_EQ(win::widgetFor(capture::CaptureWindow())->size(), QSize(320, 240));
    typeSize(QStringLiteral("320"), QStringLiteral("240")); // the current size: nothing happens
    EXPECT_EQ(connects, 1);
}

TEST_F(ProgramWindows, DuringATakeAResizeLeavesThePictureAndTheLink) {
    showVideoWindow();
    QTest::mouseClick(program->ZozuRazuva.OpenButton, Qt::LeftButton);
    // CloseButton is enabled only if the take really began; otherwise the resize below would test
    // nothing.
    ASSERT_TRUE(program->ZozuRazuva.CloseButton->isEnabled());
    // The window handle identifies the link: a rebuild would be seen as a different handle or as a
    // new connection.
    const win::HWND link = capture::CaptureWindow();
    connects = 0;
    typeSize(QStringLiteral("320"), QStringLiteral("240"));
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(160, 120));
    EXPECT_EQ(capture::CaptureWindow(), link);
    EXPECT_EQ(connects, 0);
    // The typed numbers are kept.
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 320);
}

// The export during a take of a camera that keeps no originals says so, not that they are
// named at Done.
TEST_F(ProgramWindows, DuringATakeWithoutOriginalsTheExportSaysItKeepsNone) {
    showVideoWindow();
    QTest::mouseClick(program->ZozuRazuva.OpenButton, Qt::LeftButton);
    QTest::mouseClick(program->ZozuRazuva.NextButton, Qt::LeftButton);
    ASSERT_GT(program->ZozuRazuva.take().FrameCount, 0);
    QString note;
    // Starts as true, the opposite of what is expected, so the test fails if the timer's code
    // never runs.
    bool offered = true;
    // The export dialog blocks inside trigger(), so the look at it is queued beforehand and runs
    // from the dialog's own event loop. reject() then closes the dialog and lets trigger() return.
    QTimer::singleShot(0, &program->Export, [&] {
        note = program->Export.OriginalsNote->text();
        offered = program->Export.FromOriginals->isEnabled();
        program->Export.reject();
    });
    program->ZozuRazuva.Export->trigger();
    EXPECT_EQ(note.toStdString(), "The take keeps no originals: only a still camera's do.");
    EXPECT_FALSE(offered);
}

TEST_F(ProgramWindows, ANonIntegerSizeIsRefusedAndTheDialogStays) {
    showVideoWindow();
    auto& dialog = program->VideoWindowSize;
    dialog.show();
    dialog.VideoWindowWidthEdit->setText(QStringLiteral("wide"));
    dialog.findChildren<QPushButton*>().at(0)->click(); // OK
    ASSERT_EQ(boxes.texts(),
              std::vector<QString>{QStringLiteral("'wide' is not a valid integer value")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 160);
    // Now the width is good and the height is not. The width must not be stored on its own.
    dialog.VideoWindowWidthEdit->setText(QStringLiteral("200"));
    dialog.VideoWindowHeightEdit->setText(QStringLiteral("1.5"));
    dialog.findChildren<QPushButton*>().at(0)->click();
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("'1.5' is not a valid integer value"));
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 160) << "nothing kept of the pair";
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(160, 120)); // not resized
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ProgramWindows, TheVideoWindowCannotBeClosed) {
    showVideoWindow();
    EXPECT_FALSE(program->VideoWindow.close());
    EXPECT_TRUE(program->VideoWindow.isVisible());
}

TEST_F(ProgramWindows, SizesOutsideWhatTheScreenShowsAreRefused) {
    showVideoWindow();
    const QSize before = program->VideoWindow.VideoArea()->size();
    // Each pair has one number out of range. 15 is refused here and 16 is accepted below, so the
    // smallest width is 16.
    const std::pair<const char*, const char*> sizes[] = {
        {"99999", "120"}, {"0", "120"}, {"-5", "120"}, {"15", "120"}, {"160", "99999"}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::string(width) + " x " + height);
        // Cleared for each pair, so that exactly one box can be expected every time.
        boxes.clear();
        auto& dialog = program->VideoWindowSize;
        dialog.show();
        dialog.VideoWindowWidthEdit->setText(QString::fromLatin1(width));
        dialog.VideoWindowHeightEdit->setText(QString::fromLatin1(height));
        dialog.findChildren<QPushButton*>().at(0)->click(); // OK
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("is not a size the video window "
                                                                  "can show")))
            << boxes.shown()[0].text.toStdString();
        EXPECT_EQ(program->VideoWindow.VideoArea()->size(), before);
        EXPECT_TRUE(dialog.isVisible());
    }
    boxes.clear();
    // The smallest pair goes through without a box, which fixes the lower limit from the other
    // side.
    typeSize(QStringLiteral("16"), QStringLiteral("16"));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(16, 16));
}

TEST_F(ProgramWindows, ARefusedPairKeepsNeitherSize) {
    showVideoWindow();
    auto& dialog = program->VideoWindowSize;
    dialog.show();
    dialog.VideoWindowWidthEdit->setText(QStringLiteral("200"));
    // 5 is a valid integer but below the smallest size, so this refusal comes from the range and
    // not from reading the number.
    dialog.VideoWindowHeightEdit->setText(QStringLiteral("5"));
    dialog.findChildren<QPushButton*>().at(0)->click(); // OK
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 160);
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowHeight, 120);
    // The next pair is worked out from the picture as it is, not from the refused width.
    typeSize(QStringLiteral("300"), QStringLiteral("200"));
    EXPECT_EQ(program->VideoWindow.VideoArea()->size(), QSize(300, 200));
    EXPECT_EQ(program->ZozuRazuva.take().VideoWindowWidth, 300);
}

// The Hide and Show buttons show their arrows, not a few pixels of a squeezed icon.
TEST_F(ProgramWindows, TheHideAndShowButtonsShowTheirArrows) {
    for (QToolButton* button : {program->ZozuRazuva.GrabPanel->HideButton(),
                                program->ZozuRazuva.GrabPanel->ShowButton()}) {
        const QImage picture = button->grab().toImage();
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // The comparison adds 1 for each pixel darker than gray level 100. A drawn arrow
                // leaves at least a dozen of these.
                dark += qGray(picture.pixel(x, y)) < 100;
            }
        }
        EXPECT_GE(dark, 12) << button->objectName().toStdString();
    }
}

// A button as a screen of that device-pixel ratio shows it.
QImage shown(QWidget* button, double ratio) {
    // The image has ratio times the button's size in device pixels, and the ratio set on it makes
    // the button fill it: a button of 20 x 16 gives 40 x 32 at a ratio of 2. The white fill is
    // needed because a new QImage starts with undefined contents.
    QImage image(button->size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    button->render(&image);
    return image;
}

// Device pixels of the large picture that are not the small one blown up: its edges lie on the
// finer grid.
int finerThanBlownUp(const QImage& small, const QImage& large) {
    // Expects large to be exactly twice the size of small. Halving the coordinates maps each block
    // of 2 x 2 pixels to one small pixel, so (4, 2) and (5, 3) both compare with (2, 1). A picture
    // that was merely enlarged gives 0; differences of up to 64 gray levels are not counted.
    int count = 0;
    for (int y = 0; y < large.height(); ++y) {
        for (int x = 0; x < large.width(); ++x) {
            count += std::abs(qGray(large.pixel(x, y)) - qGray(small.pixel(x / 2, y / 2))) > 64;
        }
    }
    return count;
}

// The transport buttons show pictures, not text, each with its tip; they and the fold arrows
// are drawn crisp at a scale factor of 2, and a disabled button shows its disabled image.
TEST_F(ProgramWindows, TransportAndFoldPicturesAreCrispAtEveryScale) {
    auto& w = program->ZozuRazuva;
    for (QToolButton* button :
         {w.MciStepPreviousButton, w.MciPlayButton, w.MciStepNextButton, w.MciSeekStartButton,
          w.MciPlayStartToFinishButton, w.MciSeekEndButton}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->toolTip().isEmpty());
        // Without a take the transport buttons start disabled, so this picture must be taken
        // before setEnabled(true). If a button were already enabled, the two pictures would be
        // equal and the check would fail.
        const QImage disabled = shown(button, 1.0);
        button->setEnabled(true);
        const QImage one = shown(button, 1.0);
        EXPECT_NE(one, disabled);
        EXPECT_GE(finerThanBlownUp(one, shown(button, 2.0)), 4);
    }
    // The arrows need no enabling: they are compared at both scales just as they are.
    for (QToolButton* arrow : {w.GrabPanel->HideButton(), w.GrabPanel->ShowButton()}) {
        EXPECT_GE(finerThanBlownUp(shown(arrow, 1.0), shown(arrow, 2.0)), 4)
            << arrow->objectName().toStdString();
    }
}
