/*
 * Drives the capture options and palette dialogs against a scripted driver and checks what reaches
 * the take, the track bar and the driver. The fixture opens the driver and traces the messages
 * sent to it; a test then fills in a dialog's fields, calls its click methods and compares the
 * take's record and the driver's log with what it expects. The take is the shared state: the
 * options dialog loads its fields from it when shown and stores them on OK. Message boxes and file
 * dialogs go to recorders, so no user is needed.
 */
#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "capture/CaptureOptionsF.h"
#include "capture/PaletteOptionsF.h"

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/TrackBar.h"
#include "platform/winui/MessageBox.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedDriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace capture;
using testsupport::DriverScript;
using testsupport::ScriptedRegistry;

namespace {

// The dialogs with a scripted driver connected, the take's record and the track bar.
class CaptureOptions : public ::testing::Test {
protected:
    void SetUp() override { connect(DriverScript{}); }
    void TearDown() override {
        // The trace lambda holds this, so it is taken out before the fixture's members go, and the
        // module is reset while the scripted registry still exists.
        SetCaptureMessageTrace({});
        ResetCaptureDriverModule();
    }
    // SetUp runs this with the default script, and a test may run it again with its own.
    // ASSERT_TRUE returns from this method alone, so if the driver does not open, the trace and
    // the dialog's links are not set here.
    void connect(DriverScript script) {
        ResetCaptureDriverModule();
        drivers.reset(); // the machine's own drivers come back when it goes
        // Assigning straight over the old registry would build the new one first and destroy the
        // old one after it, which would bring the machine's drivers back over the new script.
        drivers = std::make_unique<ScriptedRegistry>(std::map<int, DriverScript>{{0, script}});
        host.resize(160, 120);
        host.show();
        SetCaptureHost(&host);
        // The source reads the take at each call, so a rate stored by OK is seen without setting
        // the source again.
        SetFrameRateSource([this] { return take.FramesPerSecond; });
        ASSERT_TRUE(OpenCaptureDriver());
        SetCaptureMessageTrace([this](const CaptureMessage& m) {
            const bool named = m.operation == QStringLiteral("capPaletteOpen") ||
                               m.operation == QStringLiteral("capPaletteSave");
            // For the two palette file messages lParam points to the path in the local 8-bit
            // encoding, and the text is copied here. For others it can be a plain number, as in
            // capPaletteAuto, and must not be read as a string.
            sent.push_back(named
                               ? m.operation + QLatin1Char(' ') +
                                     QString::fromLocal8Bit(reinterpret_cast<const char*>(m.lParam))
                               : m.operation);
            if (m.operation == QStringLiteral("capPaletteAuto")) {
                paletteRequest = {static_cast<int>(m.wParam), static_cast<int>(m.lParam)};
            }
        });
        dialog.SetLinks(&take, &trackBar);
    }
    // Keeps the order of the log, so back() is the latest setup. The period is in whole
    // microseconds: 12 frames per second give 1000000 / 12 = 83333, with the fraction cut off.
    std::vector<win::DWORD> periodsWritten() const {
        std::vector<win::DWORD> out;
        for (const auto& setup : drivers->log().setupsWritten) {
            out.push_back(setup.dwRequestMicroSecPerFrame);
        }
        return out;
    }
    // A combo box accepts text outside its list only while it is editable, which the cases with
    // "abc" or an empty text depend on.
    void typeRate(const QString& text) { dialog.FramesPerSecond->setCurrentText(text); }

    // Members are destroyed from last to first, so the dialog goes before the track bar and the
    // take it is linked to, and boxScope before the recorder it points at.
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    std::unique_ptr<ScriptedRegistry> drivers;
    QWidget host;
    take::TakeState take;
    vcl::TrackBar trackBar;
    TCaptureOptionsForm dialog;
    std::vector<QString> sent;
    // Holds frames, then colours, of the last capPaletteAuto; a pair of -1 means that none was
    // sent.
    std::pair<int, int> paletteRequest{-1, -1};
};

} // namespace

TEST_F(CaptureOptions, ShowingTheDialogShowsTheTakesValues) {
    EXPECT_EQ(dialog.FramesPerSecond->count(), 11);
    EXPECT_EQ(dialog.FramesPerSecond->currentText(), QStringLiteral("15"));
    // These values change while the dialog is hidden, so 4 and 24 show that its fields are loaded
    // again on showing.
    take.GrabFrames = 4;
    take.FramesPerSecond = 24;
    dialog.SyncStepToGrab->setChecked(true);
    dialog.show();
    EXPECT_EQ(dialog.FramesPerClick->Value(), 4);
    EXPECT_EQ(dialog.FramesPerSecond->currentText(), QStringLiteral("24"));
    EXPECT_TRUE(dialog.SyncStepToGrab->isChecked()) << "the box is the setting itself";
    EXPECT_TRUE(dialog.VideoFormatButton->isEnabled());
}

TEST_F(CaptureOptions, ADriverWithoutAFormatDialogDisablesItsButton) {
    DriverScript script;
    script.formatDialog = false;
    connect(script);
    dialog.show();
    EXPECT_FALSE(dialog.VideoFormatButton->isEnabled());
    // Clearing the list leaves just the messages of the click. The click method is called directly
    // because a disabled button would not pass a click on, so this also covers the method's own
    // check.
    sent.clear();
    dialog.VideoFormatButtonClick();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), QStringLiteral("capDlgVideoFormat")), 0);
}

TEST_F(CaptureOptions, OnlyAChangedRateReappliesTheCaptureSetup) {
    // Connecting may write setups of its own, so the test compares with this count rather than
    // with zero.
    const std::size_t before = drivers->log().setupsWritten.size();
    dialog.show();
    dialog.OKButtonClick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(drivers->log().setupsWritten.size(), before) << "15 is the rate in use";

    dialog.show();
    typeRate(QStringLiteral("12"));
    dialog.OKButtonClick();
    EXPECT_EQ(take.FramesPerSecond, 12);
    ASSERT_EQ(drivers->log().setupsWritten.size(), before + 1);
    EXPECT_EQ(periodsWritten().back(), 83333u);
}

TEST_F(CaptureOptions, ARateThatIsNoNumberOrOutsideWhatTheSetupHoldsAppliesNothing) {
    take.GrabFrames = 2;
    take.StepSize = 2;
    const std::size_t before = drivers->log().setupsWritten.size();
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"12.5", "'12.5' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"0", "'0' is not a valid frame rate.  The movie runs at 1 to 1000000 frames per second."},
        {"-5", "'-5' is not a valid frame rate.  The movie runs at 1 to 1000000 frames per second."},
        // Faster than a frame a microsecond: no period the setup could hold.
        {"1000001",
         "'1000001' is not a valid frame rate.  The movie runs at 1 to 1000000 frames per second."},
        {"100000000", "'100000000' is not a valid frame rate.  The movie runs at 1 to 1000000 "
                      "frames per second."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        dialog.show();
        typeRate(QString::fromLatin1(c.typed));
        // The grab count and the tick are changed too, to show that a refused rate holds back the
        // whole dialog: the take keeps its grab and step of 2 instead of going to 7.
        dialog.FramesPerClick->SetValue(7);
        dialog.SyncStepToGrab->setChecked(true);
        dialog.OKButtonClick();
        EXPECT_EQ(boxes.texts(), (std::vector<QString>{QString::fromLatin1(c.message)})) << c.typed;
        EXPECT_TRUE(dialog.isVisible()) << c.typed;
        EXPECT_EQ(take.FramesPerSecond, 15) << c.typed;
        EXPECT_EQ(take.GrabFrames, 2) << c.typed;
        EXPECT_EQ(take.StepSize, 2) << c.typed;
        // A refused rate leaves the dialog open, and show() does nothing on a visible window.
        // Hiding it makes the next case start from freshly loaded fields.
        dialog.hide();
    }
    EXPECT_EQ(drivers->log().setupsWritten.size(), before);
    boxes.clear();
    dialog.show();
    typeRate(QStringLiteral("1000000")); // the fastest: one microsecond a frame
    dialog.OKButtonClick();
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_EQ(take.FramesPerSecond, 1000000);
    ASSERT_EQ(drivers->log().setupsWritten.size(), before + 1);
    EXPECT_EQ(periodsWritten().back(), 1u);
}

TEST_F(CaptureOptions, FramesPerGrabAndTheStepSync) {
    struct Case {
        bool ticked;
        int step;
        int page;
    };
    // The ticked case comes first, so the second round has to bring the step back from 5 to 1. A
    // page is ten steps: 50 for a step of 5, 10 for a step of 1.
    for (const Case c : {Case{true, 5, 50}, Case{false, 1, 10}}) {
        dialog.show();
        dialog.FramesPerClick->SetValue(5);
        dialog.SyncStepToGrab->setChecked(c.ticked);
        dialog.OKButtonClick();
        EXPECT_EQ(take.GrabFrames, 5);
        EXPECT_EQ(take.StepSize, c.step);
        EXPECT_EQ(trackBar.singleStep(), c.step);
        EXPECT_EQ(trackBar.pageStep(), c.page);
    }
}

TEST_F(CaptureOptions, DuringATakeTheRateStaysWhileGrabAndStepChange) {
    const std::size_t before = drivers->log().setupsWritten.size();
    dialog.show();
    dialog.FramesPerSecond->setEnabled(false); // as a take's Start leaves it
    // Code can still set the text of a disabled box, so OK finds 30 there and must pass it over
    // while it applies the other two fields.
    typeRate(QStringLiteral("30"));
    dialog.FramesPerClick->SetValue(3);
    dialog.SyncStepToGrab->setChecked(true);
    dialog.OKButtonClick();
    EXPECT_EQ(take.FramesPerSecond, 15);
    EXPECT_EQ(drivers->log().setupsWritten.size(), before);
    EXPECT_EQ(take.GrabFrames, 3);
    EXPECT_EQ(take.StepSize, 3);
}

TEST_F(CaptureOptions, CancelKeepsTheTickButAppliesNothing) {
    dialog.show();
    dialog.FramesPerClick->SetValue(6);
    dialog.SyncStepToGrab->setChecked(true);
    typeRate(QStringLiteral("25"));
    // Escape rejects the dialog. The tick stays because the check box itself holds that setting,
    // but the step follows it on OK alone and so remains 1.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.SyncStepToGrab->isChecked());
    EXPECT_EQ(take.StepSize, 1);
    EXPECT_EQ(take.GrabFrames, 1);
    EXPECT_EQ(take.FramesPerSecond, 15);
}

TEST_F(CaptureOptions, GetPaletteSendsFramesThenColours) {
    TPaletteForm palette;
    palette.show();
    EXPECT_EQ(palette.PaletteColors->text(), QStringLiteral("256"));
    EXPECT_EQ(palette.PaletteFrames->text(), QStringLiteral("10"));
    palette.CreatePaletteButtonClick();
    EXPECT_EQ(paletteRequest, std::make_pair(10, 256));
    EXPECT_FALSE(palette.isVisible());

    // Back to the "none sent" pair, so that the request of the first click cannot hide one sent
    // for "many".
    paletteRequest = {-1, -1};
    palette.show();
    palette.PaletteFrames->setText(QStringLiteral("many"));
    palette.CreatePaletteButtonClick();
    EXPECT_EQ(boxes.texts(),
              (std::vector<QString>{QStringLiteral("'many' is not a valid integer value")}));
    EXPECT_EQ(paletteRequest, std::make_pair(-1, -1));
    EXPECT_TRUE(palette.isVisible());
    palette.hide();
    palette.show();
    EXPECT_EQ(palette.PaletteFrames->text(), QStringLiteral("many")) << "kept between showings";
}

TEST_F(CaptureOptions, PaletteFilesGoToTheDriverByName) {
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService scope(&dialogs);
    // With no answer queued both dialogs count as cancelled. The recorder still lists them, which
    // is why opened() and shown() hold two entries each further down, the first being the
    // cancelled one.
    LoadPaletteFromFile();
    SavePaletteToFile();
    EXPECT_TRUE(sent.empty()) << "cancelled dialogs send nothing";
    const QString file = drive.hostPath(QStringLiteral("scene.pal"));
    dialogs.queueAnswer(file);
    SavePaletteToFile();
    dialogs.queueAnswer(file);
    LoadPaletteFromFile();
    EXPECT_EQ(sent, (std::vector<QString>{QStringLiteral("capPaletteSave ") + file,
                                          QStringLiteral("capPaletteOpen ") + file}));
    ASSERT_EQ(dialogs.opened().size(), 2u);
    EXPECT_EQ(dialogs.opened()[0].title, QStringLiteral("Load Palette"));
    EXPECT_EQ(dialogs.opened()[0].defaultExt, QStringLiteral("PAL"));
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Save Palette"));
    EXPECT_TRUE(dialogs.shown()[0].filter.startsWith(QStringLiteral("Palette Files|*.PAL")));
}
