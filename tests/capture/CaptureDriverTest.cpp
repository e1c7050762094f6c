/*
 * Runs the capture link against scripted drivers and checks what it sends, shows and remembers. A
 * test usually sets up a registry of drivers, opens the link, and then compares the traced
 * messages, the recorded message boxes and the drivers' own log. The link is a set of free
 * functions with state shared between them, so the fixture resets it around each test. Registry,
 * file name, frame rate source and frame notify are set before OpenCaptureDriver wherever a test
 * needs them during the opening.
 */
#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"

#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedCamera.h"
#include "support/ScriptedDriver.h"
#include "support/Windows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>

using namespace capture;
using testsupport::DriverScript;
using testsupport::ScriptedRegistry;
using Drivers = std::map<int, DriverScript>;

namespace {

const QString NoDriverBox = QStringLiteral(
    "Error: Unable to connect to Capture Driver.  Video capture will not be available for this "
    "session.");

// Gives each test a freshly reset link with a host, a status label and a trace. The callbacks hold
// `this` and add to notifies and sent, so a test that needs the messages or notifies of one step
// alone clears them just before it.
class CaptureLink : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCaptureDriverModule();
        host.resize(160, 120);
        // Qt reports a child as visible only while its parent is shown, and the show and hide test
        // asks for that.
        host.show();
        SetCaptureHost(&host);
        SetStatusLabel(&label);
        SetStatusNotify([this](QObject* sender) {
            EXPECT_EQ(sender, nullptr);
            ++notifies;
        });
        SetCaptureMessageTrace([this](const CaptureMessage& m) { sent.push_back(m); });
    }
    void TearDown() override {
        // The trace goes first, so messages sent during the reset no longer reach sent.
        SetCaptureMessageTrace({});
        ResetCaptureDriverModule();
    }

    // The wParam of each message of that name, in the order sent. For capDriverConnect it is the
    // driver index tried, so the result reads as the path of the search.
    std::vector<int> argumentsOf(const QString& operation) const {
        std::vector<int> out;
        for (const auto& m : sent) {
            if (m.operation == operation) {
                out.push_back(static_cast<int>(m.wParam));
            }
        }
        return out;
    }
    long countOf(const QString& operation) const {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const CaptureMessage& m) { return m.operation == operation; });
    }

    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    // Declared after boxes because it takes its address; members are destroyed in reverse order,
    // so the scope ends while the recorder still exists.
    win::ScopedMessageBoxService boxScope{&boxes};
    QWidget host;
    QLabel label;
    int notifies = 0;
    std::vector<CaptureMessage> sent;
};

} // namespace

TEST_F(CaptureLink, WithoutAHostNothingIsCreated) {
    // A driver is there to be found, so the failure can only come from the missing host.
    ScriptedRegistry drivers(Drivers{{0, {}}});
    SetCaptureHost(nullptr);
    EXPECT_FALSE(OpenCaptureDriver());
    EXPECT_EQ(CaptureWindow(), win::NullWindow);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CaptureLink, SearchStopsAtTheFirstWorkingDriver) {
    ScriptedRegistry drivers(Drivers{{2, {}}, {5, {}}});
    SetCaptureFileName(QStringLiteral("c:\\cx104.tmp"));
    EXPECT_TRUE(OpenCaptureDriver());
    EXPECT_EQ(argumentsOf(QStringLiteral("capDriverConnect")), (std::vector<int>{0, 1, 2}));
    // Indices 0 and 1 were asked for as well, but no driver stands there to log the attempt, so
    // only 2 appears.
    EXPECT_EQ(drivers.log().connectAttempts, std::vector<int>{2}); // 5 never tried
    EXPECT_EQ(argumentsOf(QStringLiteral("capGetDriverDescriptionA")), std::vector<int>{2});
    EXPECT_EQ(DriverName(), QStringLiteral("Scripted 2"));
    EXPECT_EQ(countOf(QStringLiteral("capFileSetCaptureFile")), 1);
    EXPECT_TRUE(boxes.shown().empty());
    // The window sits in the host, at its size.
    QWidget* window = win::widgetFor(CaptureWindow());
    // Stops the test here on null, since the next lines use the pointer.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &host);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 160, 120));
    EXPECT_EQ(window->objectName(), QStringLiteral("ZozuRazuvaCap"));
}

TEST_F(CaptureLink, NoDriverAtAllStillNamesTheFile) {
    ScriptedRegistry drivers(Drivers{});
    EXPECT_FALSE(OpenCaptureDriver());
    EXPECT_EQ(argumentsOf(QStringLiteral("capDriverConnect")),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(boxes.texts(), std::vector<QString>{NoDriverBox});
    // The search runs out after 9, and the description is then asked for with 10, an index it
    // never tried to connect.
    EXPECT_EQ(argumentsOf(QStringLiteral("capGetDriverDescriptionA")), std::vector<int>{10});
    EXPECT_EQ(DriverName(), QStringLiteral("No Driver"));
    EXPECT_EQ(countOf(QStringLiteral("capFileSetCaptureFile")), 1);
    EXPECT_NE(CaptureWindow(), win::NullWindow); // the driverless window stays
}

TEST_F(CaptureLink, UnreadableSetupCountsAsConnectedAndIsLeftAlone) {
    DriverScript script;
    script.setupReadable = false;
    ScriptedRegistry drivers(Drivers{{0, script}});
    EXPECT_TRUE(OpenCaptureDriver());
    EXPECT_EQ(drivers.log().connectAttempts, std::vector<int>{0});
    // The setup is neither written nor taken as a reason to search on.
    EXPECT_EQ(countOf(QStringLiteral("capCaptureSetSetup")), 0);
    EXPECT_TRUE(drivers.log().setupsWritten.empty());
}

TEST_F(CaptureLink, DriverRefusingTheSetupIsPassedOver) {
    DriverScript refusing;
    refusing.setupAccepted = false;
    ScriptedRegistry drivers(Drivers{{0, refusing}, {1, {}}});
    EXPECT_TRUE(OpenCaptureDriver());
    // Driver 0 did connect, so it is in the log; its refusal of the setup is what sends the search
    // on to 1.
    EXPECT_EQ(drivers.log().connectAttempts, (std::vector<int>{0, 1}));
    EXPECT_EQ(DriverName(), QStringLiteral("Scripted 1"));
}

TEST_F(CaptureLink, SetupCarriesTheFramePeriodAndTheFixedFields) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    // Set before the opening, which already writes the frame period into the driver's setup.
    SetFrameRateSource([] { return 15; });
    ASSERT_TRUE(OpenCaptureDriver());
    ASSERT_EQ(drivers.log().setupsWritten.size(), 1u);
    const win::CAPTUREPARMS& s = drivers.log().setupsWritten[0];
    EXPECT_EQ(s.dwRequestMicroSecPerFrame, 66667u); // 66666.67 rounds up
    EXPECT_EQ(s.fYield, win::TRUE);
    EXPECT_EQ(s.vKeyAbort, 27u);
    EXPECT_EQ(s.fAbortLeftMouse, win::FALSE);
    EXPECT_EQ(s.fAbortRightMouse, win::FALSE);
    EXPECT_EQ(s.fLimitEnabled, win::FALSE);
    EXPECT_EQ(s.fCaptureAudio, win::FALSE);
    EXPECT_EQ(s.fMCIControl, win::FALSE);
    EXPECT_EQ(s.wPercentDropForError, 10u); // the driver's own value stays
    for (const CaptureMessage& m : sent) {
        if (m.operation == QStringLiteral("capCaptureSetSetup") ||
            m.operation == QStringLiteral("capCaptureGetSetup")) {
            // The structure size given to the call travels as wParam, and reading and writing must
            // agree on it.
            EXPECT_EQ(m.wParam, 92u);
        }
    }
}

TEST(FramePeriod, RoundsToTheNearestMicrosecond) {
    // The table holds rounding both ways: 1000000 / 3 = 333333.33 goes down and 1000000 / 6 =
    // 166666.67 goes up. A rate of 0 gives the same period as 1 instead of a division by zero.
    const std::pair<int, win::DWORD> cases[] = {
        {1, 1000000}, {2, 500000}, {3, 333333}, {5, 200000}, {6, 166667}, {10, 100000},
        {12, 83333},  {15, 66667}, {24, 41667}, {25, 40000}, {30, 33333}, {0, 1000000}};
    for (auto [fps, period] : cases) {
        EXPECT_EQ(MicroSecondsPerFrame(fps), period) << fps;
    }
}

TEST_F(CaptureLink, ApplyFrameRateKeepsTheAbortKey) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    int fps = 15;
    // Captures fps by reference, so the later change to 3 is what ApplyCaptureFrameRate reads.
    SetFrameRateSource([&] { return fps; });
    ASSERT_TRUE(OpenCaptureDriver());
    win::CAPTUREPARMS setup{};
    capCaptureGetSetup(CaptureWindow(), &setup, 92);
    // A key other than the 27 written at the opening: if a change of rate wrote the fixed fields
    // again, this one would be lost.
    setup.vKeyAbort = 'Q';
    capCaptureSetSetup(CaptureWindow(), &setup, 92);
    fps = 3;
    ApplyCaptureFrameRate();
    capCaptureGetSetup(CaptureWindow(), &setup, 92);
    EXPECT_EQ(setup.dwRequestMicroSecPerFrame, 333333u);
    EXPECT_EQ(setup.vKeyAbort, static_cast<win::UINT>('Q'));
}

TEST_F(CaptureLink, StatusTextsReachTheLabelAndTheNotify) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    ASSERT_TRUE(OpenCaptureDriver());
    struct Case {
        int id;
        const char* text;
        int aborts;
        int notifies;
    };
    // An abort needs id 510 and a text that has a number of zero or more with words after it. A
    // minus sign, a bare number, no number or another id gives none. Each abort goes with a second
    // notify, while label and return value are the same in all cases.
    const Case cases[] = {
        {510, "12 frames captured", 1, 2},
        {510, "0 frames", 1, 2},
        {510, "-3 frames", 0, 1},
        {510, "12", 0, 1},
        {510, "many frames", 0, 1},
        {505, "12 frames", 0, 1},
        {0, "", 0, 1},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the counts belong to one callback; the opening has already
        // sent messages of its own.
        sent.clear();
        notifies = 0;
        EXPECT_EQ(CaptureStatusCallback(CaptureWindow(), c.id, c.text), 1);
        EXPECT_EQ(label.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(countOf(QStringLiteral("capCaptureAbort")), c.aborts) << c.text;
        EXPECT_EQ(notifies, c.notifies) << c.text;
    }
}

TEST_F(CaptureLink, DialogQueriesReadTheDriverCaps) {
    DriverScript script;
    // Only one of the three is true, so a query that read the wrong capability would show.
    script.sourceDialog = true;
    script.displayDialog = false;
    script.formatDialog = false;
    ScriptedRegistry drivers(Drivers{{0, script}});
    ASSERT_TRUE(OpenCaptureDriver());
    EXPECT_TRUE(HasVideoSourceDialog());
    EXPECT_FALSE(HasVideoDisplayDialog());
    EXPECT_FALSE(HasVideoFormatDialog());
    // Three entries in the whole trace: each query asks the driver anew, and the opening asks for
    // no capabilities.
    EXPECT_EQ(argumentsOf(QStringLiteral("capDriverGetCaps")), (std::vector<int>{44, 44, 44}));
}

// OpenCaptureDriver is not called here, so after the fixture's reset there is no window to send
// to. The last check covers every call above it, the refused connection included.
TEST_F(CaptureLink, WithoutAWindowOperationsDoNothingAndQueriesAnswerTrue) {
    EXPECT_TRUE(HasVideoSourceDialog());
    EXPECT_TRUE(HasVideoDisplayDialog());
    EXPECT_TRUE(HasVideoFormatDialog());
    ShowCaptureWindow();
    HideCaptureWindow();
    StartPreview();
    ApplyCaptureFrameRate();
    OpenSingleFrameCapture();
    CaptureSingleFrame();
    CloseSingleFrameCapture();
    AutoCreatePalette(5, 16);
    ShowVideoSourceDialog();
    EXPECT_FALSE(ConnectDriverIndex(0));
    EXPECT_TRUE(sent.empty());
}

TEST_F(CaptureLink, CloseTwiceIsHarmless) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    ASSERT_TRUE(OpenCaptureDriver());
    // Kept from before the close, because CaptureWindow() is null afterwards and could not show
    // that the window itself is gone.
    const win::HWND window = CaptureWindow();
    // Drops the messages of the opening, so that entries 0 to 2 are those of the close.
    sent.clear();
    CloseCaptureDriver();
    EXPECT_EQ(sent.size(), 3u); // both callbacks removed, then the driver disconnected
    EXPECT_EQ(sent[0].operation, QStringLiteral("capSetCallbackOnStatus"));
    EXPECT_EQ(sent[1].operation, QStringLiteral("capSetCallbackOnFrame"));
    EXPECT_EQ(sent[2].operation, QStringLiteral("capDriverDisconnect"));
    EXPECT_EQ(CaptureWindow(), win::NullWindow);
    EXPECT_FALSE(testsupport::IsWindow(window));
    CloseCaptureDriver();
    // Still three: the second close found no window and sent nothing.
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(CaptureLink, RefusedCaptureFileNameIsReportedAndTheConnectionStays) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    SetCaptureFileName(QStringLiteral("q:\\cx104.tmp")); // no drive q
    // A refused file name does not end the opening as a failure, unlike a refused setup, which
    // makes the search pass the driver over. The box names the driver and the call that failed.
    EXPECT_TRUE(OpenCaptureDriver());
    EXPECT_EQ(boxes.texts(),
              std::vector<QString>{QStringLiteral("Scripted 0: Error in capFileSetCaptureFile")});
    EXPECT_NE(CaptureWindow(), win::NullWindow);
}

TEST_F(CaptureLink, PreviewFramesReachTheFrameNotifyBeforeTheyArePainted) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    int frames = 0;
    SetFrameNotify([&](QObject* sender, win::VIDEOHDR* header) {
        EXPECT_EQ(sender, nullptr);
        // ASSERT_NE returns from this lambda only, which is enough to keep a null header from
        // being read below.
        ASSERT_NE(header, nullptr);
        // 160 x 120 pixels at three bytes each, 57600 bytes.
        EXPECT_EQ(header->dwBytesUsed, 160u * 120u * 3u);
        ++frames;
    });
    ASSERT_TRUE(OpenCaptureDriver());
    StartPreview();
    // The rate is a time in milliseconds, so 100 asks for ten frames a second.
    EXPECT_EQ(argumentsOf(QStringLiteral("capPreviewRate")), std::vector<int>{100});
    // qWaitFor runs the event loop while it waits, up to five seconds. Two frames are asked for,
    // as one alone would not show that the preview goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 2; }, 5000));
}

TEST_F(CaptureLink, HideAndShowOnlyChangeVisibility) {
    ScriptedRegistry drivers(Drivers{{0, {}}});
    ASSERT_TRUE(OpenCaptureDriver());
    // Fetched once and used after both calls, so the check is on the same widget and not on one
    // made anew.
    QWidget* window = win::widgetFor(CaptureWindow());
    HideCaptureWindow();
    EXPECT_FALSE(window->isVisible());
    ShowCaptureWindow();
    EXPECT_TRUE(window->isVisible());
}

// The Reconnect command: close, open, preview.
TEST_F(CaptureLink, CameraInUseIsToldAndReconnectTakesItOnceFree) {
    auto io = std::make_shared<testsupport::ScriptedV4l2>();
    // Shared with the scripted system, so the test can change heldByOther later and the driver
    // sees it.
    auto camera = std::make_shared<testsupport::ScriptedCamera>();
    camera->formats = {testsupport::scriptedFormat(V4L2_PIX_FMT_YUYV, {{320, 240, {{1, 30}}}})};
    io->plugIn(QStringLiteral("/dev/video0"), camera);
    avicap::V4l2Device device{QStringLiteral("/dev/video0"), QString(), camera->card, camera->bus,
                              QStringLiteral("scripted 6.1.0")};
    testsupport::CameraRegistry registry(io, device);
    std::vector<QString> captions;
    // Replaces the fixture's notify. The label holds only the latest text, so each one is
    // collected as it is announced and the camera message is found even if others follow.
    SetStatusNotify([&](QObject*) { captions.push_back(label.text()); });
    camera->heldByOther = true;
    EXPECT_TRUE(OpenCaptureDriver()); // on to the test scene
    StartPreview();
    EXPECT_EQ(DriverName(), avicap::TestSceneDriver::Name);
    // Exactly one box, and the test ends here otherwise, because the next line reads the first
    // entry.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(camera->card + QStringLiteral(": camera in use")));
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), [](const QString& c) {
        return c.contains(QStringLiteral("camera in use"));
    }));

    camera->heldByOther = false;
    // The link is connected to the test scene by now, so it has to be closed before a new search
    // can reach the freed camera.
    CloseCaptureDriver();
    OpenCaptureDriver();
    StartPreview();
    EXPECT_EQ(DriverName(), device.description());
    EXPECT_TRUE(camera->streaming);
    // The count from the first opening is unchanged, so the reconnect brought up no box of its
    // own.
    EXPECT_EQ(boxes.shown().size(), 1u);
}
