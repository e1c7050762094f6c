// The camera driver through the real libv4l2 and libv4lconvert, down to a fake V4L2 device:
// the library's format handling and conversions, mmap buffers, poll and the socket notifier
// all run as with a camera plugged in.

#include "platform/avicap/v4l2/CameraDialogs.h"
#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "support/CaptureWindowHarness.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/fakev4l2/FakeCamera.h"
#include "support/fakev4l2/MovieFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace avicap;
using fakev4l2::Damage;
using fakev4l2::FakeCamera;
using testsupport::answerDialog;
using Clock = std::chrono::system_clock;

namespace {

// plugIn() gives this name to each camera it makes, and the listing test expects it back as the
// last part of a path under v4l/by-id. Both uses have to agree.
const char* const PersistentName = "usb-Fake_Camera_0001-video-index0";

// A frame without a readable counter becomes 4294967295 instead of being dropped, so the result
// keeps the length and order of the input. That value is not below any other 32-bit number, so a
// less-than check with it on the left fails.
std::vector<std::uint32_t> countersOf(const std::vector<fakev4l2::FilmedFrame>& frames) {
    std::vector<std::uint32_t> counters;
    for (const auto& f : frames) {
        counters.push_back(f.counter.value_or(~0u));
    }
    return counters;
}

// A capture window whose driver 0 is a fake camera in the test's own device folder, with the
// test scene after it.
class ThroughLibV4l2 : public ::testing::Test {
protected:
    // The order matters: the resume thread uses the camera, so it has to end first, and the window
    // goes before the camera its driver may still have open. The registry is shared by all tests
    // in the process, so it is pointed away from this test's device folder at the end.
    void TearDown() override {
        // Only a test that called sendDamagedDuringTheNextGrab() has a thread here. Joining an
        // empty std::thread throws, and destroying one that was never joined ends the process.
        if (resume.joinable()) {
            resume.join();
        }
        harness.reset();
        camera.reset();
        DriverRegistry::instance().setDeviceFolder(empty.path());
    }

    // A test may call this several times to swap cameras. The old camera has to be gone before the
    // new one is built, because both use the node video0 and make_unique would otherwise build the
    // second while the first still exists. Tests that loop disconnect the driver before they come
    // back here.
    void plugIn(fakev4l2::Setup setup = {}) {
        camera.reset(); // its node goes with it
        camera = std::make_unique<FakeCamera>(node(QStringLiteral("video0")), std::move(setup),
                                              PersistentName);
        DriverRegistry::instance().setDeviceFolder(dev());
    }
    // The canonical path has symbolic links resolved, so paths built from it can be compared as
    // plain strings with those the device listing returns.
    QString dev() const { return QDir(devFolder.path()).canonicalPath(); }
    // Only builds a path and creates nothing. The name may contain subfolders, as v4l/by-id/ does
    // in the listing test.
    std::string node(const QString& name) const {
        return (dev() + QLatin1Char('/') + name).toStdString();
    }
    bool connectCamera() { return harness->connect(); }
    LRESULT send(UINT message, WPARAM w, LPARAM l) { return harness->send(message, w, l); }
    CaptureWindow* captureWindow() const { return harness->widget(); }
    // Returns a copy of the format, which stays as it was when the driver later changes. A driver
    // has to be connected, since the pointer is used without a check.
    VideoFormat currentFormat() { return captureWindow()->driver()->format(); }
    // The preview runs until a picture is shown: the exposure has settled.
    void preview() {
        send(WM_CAP_SET_PREVIEW, 1, 0);
        // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes
        // on after the call.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !captureWindow()->picture().isNull(); }, 5000));
    }
    // A take of n single frames into the capture file; when each grab was asked for.
    std::vector<Clock::time_point> grab(int n, std::chrono::milliseconds between = {}) {
        std::vector<Clock::time_point> asked;
        // ASSERT macros need a function that returns void, so this one uses EXPECT. After a failed
        // grab it goes on, closes the take and still returns n times.
        EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
        for (int i = 0; i < n; ++i) {
            // The wait comes before each grab, the first included, and runs the event loop
            // meanwhile. With 150 ms and a camera at 30 frames a second, four or five new frames
            // are made in each pause.
            QTest::qWait(static_cast<int>(between.count()));
            // Taken just before the message goes out, so a frame made earlier than this moment
            // cannot have been made for this grab.
            asked.push_back(Clock::now());
            EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE) << status.back().toStdString();
        }
        EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
        return asked;
    }
    QString captureFile() const { return drive.hostPath(QStringLiteral("cx104.tmp")); }
    // Reads the file anew at each call, so the take has to be closed first. Tests with several
    // takes rely on each WM_CAP_SINGLE_FRAME_OPEN starting the file afresh: index 0 is then the
    // first frame of the latest take.
    std::vector<fakev4l2::FilmedFrame> captured() { return fakev4l2::filmedFrames(captureFile()); }
    // Compares whole texts, so a message that is missing, repeated or worded differently gives
    // false.
    bool saidOnce(const QString& text) const {
        return std::count(status.begin(), status.end(), text) == 1;
    }
    // The camera stops sending until the single-frame capture has drained what waited in the
    // buffers and waits for a new frame; then the frames come, damaged as asked.
    void sendDamagedDuringTheNextGrab(std::vector<Damage> damages) {
        (*camera)->setSending(false);
        (*camera)->damageNext(std::move(damages));
        // The grab blocks the test's own thread, so another one has to switch the camera on again.
        // The 300 ms leave the grab time to empty the buffers first. Call this at most once in a
        // test: assigning to a thread that has not been joined ends the process.
        resume = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (*camera)->setSending(true);
        });
    }

    QTemporaryDir devFolder;
    QTemporaryDir empty;
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    // Declared after the recorder it points to, so it is destroyed first, and before the harness,
    // so it is in place when the window is made.
    win::ScopedMessageBoxService boxScope{&boxes};
    std::unique_ptr<FakeCamera> camera;
    std::thread resume;
    std::unique_ptr<testsupport::CaptureWindowHarness> harness =
        std::make_unique<testsupport::CaptureWindowHarness>();
    // Refers to the list inside the harness, so it has to be declared after it, and it must not be
    // used once TearDown() has released the harness.
    std::vector<QString>& status = harness->status;
};

} // namespace

TEST_F(ThroughLibV4l2, CameraIsListedByItsNameAndFoundAgainByItsPersistentName) {
    plugIn();
    const auto& drivers = DriverRegistry::instance().entries();
    // Two entries: the camera comes first and the test scene after it.
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].name.toStdString(), "Fake Camera (usb-fake-1)");
    EXPECT_EQ(drivers[0].version.toStdString(), "fakecam 6.1.0");
    const auto listed = listV4l2CaptureDevices(*libv4l2Io(), dev());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].persistent.toStdString(),
              node(QStringLiteral("v4l/by-id/") + QString::fromLatin1(PersistentName)));
    EXPECT_EQ((*camera)->openDescriptors(), 0) << "listing leaves the camera closed";

    ASSERT_TRUE(connectCamera());
    EXPECT_TRUE((*camera)->streaming());
    // Plugged back in at another node, the same driver finds it through its persistent name.
    (*camera)->unplug();
    // The driver notices the loss in the event loop, which this wait keeps running. Going on
    // before the descriptor is closed would mix the old connection with the new one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return (*camera)->openDescriptors() == 0; }, 5000));
    (*camera)->plugBack(node(QStringLiteral("video4")));
    ASSERT_TRUE(connectCamera()) << status.back().toStdString();
    EXPECT_TRUE((*camera)->streaming());
    EXPECT_EQ((*camera)->node(), node(QStringLiteral("video4")));
}

TEST_F(ThroughLibV4l2, EachFormatReachesTheCaptureFileAsTheDriverTakesIt) {
    struct Case {
        const char* name;
        std::uint32_t pixelFormat;
        const char* codec;
        const char* pixels;
        win::DWORD compression;
    } cases[] = {
        {"YUYV kept as YUY2", V4L2_PIX_FMT_YUYV, "rawvideo", "yuyv422", win::FourCC("YUY2")},
        {"MJPG kept compressed", V4L2_PIX_FMT_MJPEG, "mjpeg", nullptr, win::FourCC("MJPG")},
        {"UYVY converted by libv4lconvert", V4L2_PIX_FMT_UYVY, "rawvideo", "bgr24", win::BI_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakev4l2::Setup setup;
        // With a single mode on offer the driver cannot avoid the format under test by choosing
        // another.
        setup.modes = {{c.pixelFormat, 320, 240, {30}}};
        plugIn(setup);
        ASSERT_TRUE(connectCamera()) << status.back().toStdString();
        // This is the format the driver hands on, while the next check looks at what the camera
        // itself was set to. For YUYV and MJPG the two correspond. For UYVY the driver reports
        // BI_RGB while the camera stays at UYVY, which shows that a conversion took place in
        // between.
        EXPECT_EQ(currentFormat().header.biCompression, c.compression);
        EXPECT_EQ((*camera)->format().pixelformat, c.pixelFormat) << "the camera's own format";
        preview();
        grab(3);
        testsupport::expectCaptureFile(captureFile(), {3, c.codec, 320, 240, c.pixels});
        const auto counters = countersOf(captured());
        ASSERT_EQ(counters.size(), 3u);
        // The counters have to rise strictly and stay below the camera's next one. With a next
        // counter of 13, the frames 7, 9 and 12 pass, while 7, 7 and 9 fail as a repeated frame.
        EXPECT_LT(counters[0], counters[1]);
        EXPECT_LT(counters[1], counters[2]);
        EXPECT_LT(counters[2], (*camera)->nextCounter()) << "a counter the camera never made";
        // Lets go of the camera before the next pass replaces it in plugIn().
        send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    }
}

TEST_F(ThroughLibV4l2, EveryGrabTakesAFrameMadeAfterItWasAskedFor) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    preview();
    // Between the grabs the buffers fill up with frames that are stale by the next grab.
    const auto asked = grab(5, std::chrono::milliseconds(150));
    const auto frames = captured();
    // The loop pairs frames[i] with asked[i], so a missing frame would shift the pairs or read
    // past the end.
    ASSERT_EQ(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(frames[i].counter.has_value());
        const auto made = (*camera)->madeAt(*frames[i].counter);
        ASSERT_TRUE(made.has_value());
        EXPECT_GT(*made, asked[i])
            << "a frame that waited in the buffers, made "
            << std::chrono::duration_cast<std::chrono::milliseconds>(asked[i] - *made).count()
            << " ms before the grab";
        // Being newer than its grab is not the whole rule: each frame also has to come later than
        // the one before it, so that no frame is written twice.
        if (i > 0) {
            EXPECT_GT(*frames[i].counter, *frames[i - 1].counter);
        }
    }
    // Neither the preview nor the grabs ask for a frame before the descriptor says one is
    // there: libv4l2 would print an error for each.
    EXPECT_EQ((*camera)->emptyDequeues(), 0u);
}

TEST_F(ThroughLibV4l2, FormatSizeAndRateChosenInTheFormatDialogReachTheCameraAndTheFile) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    ASSERT_EQ(currentFormat().header.biCompression, win::FourCC("YUY2")); // 320 x 240 at 30
    // The answer has to be arranged before the message that opens the dialog, because the test
    // only goes on after that message returns.
    answerDialog<CameraFormatDialog>([](CameraFormatDialog& d) {
        auto* f = d.findChild<QComboBox*>(QStringLiteral("format"));
        // findText() gives -1 for a text that is not in the box, and index -1 clears the
        // selection. A renamed entry therefore shows up in the camera checks below.
        f->setCurrentIndex(f->findText(QStringLiteral("MJPG")));
        auto* s = d.findChild<QComboBox*>(QStringLiteral("size"));
        s->setCurrentIndex(s->findText(QStringLiteral("160 x 120")));
        auto* r = d.findChild<QComboBox*>(QStringLiteral("rate"));
        r->setCurrentIndex(r->findText(QStringLiteral("15 fps")));
        d.accept();
    });
    // Connecting has already left events in the log. The waits below start from this position, so
    // only what the dialog caused can satisfy them.
    const std::size_t before = (*camera)->events().size();
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOFORMAT, 0, 0), win::TRUE);
    EXPECT_GE((*camera)->waitForEvent("s_fmt MJPG 160x120", before), 0);
    EXPECT_GE((*camera)->waitForEvent("s_parm 15", before), 0);
    EXPECT_EQ((*camera)->framesPerSecond(), 15u);
    EXPECT_TRUE((*camera)->streaming());
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("MJPG"));
    preview();
    grab(2);
    testsupport::expectCaptureFile(captureFile(), {2, "mjpeg", 160, 120, nullptr});
}

TEST_F(ThroughLibV4l2, ControlsSetInTheSourceDialogReachTheCamera) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    preview();
    grab(1);
    // The reference for the last check, taken while the brightness still has its starting value.
    const int greyBefore = captured().at(0).grey;
    // The dialog's answer fills in both flags by reference, and they are checked after the dialog
    // has closed.
    bool heldWhileAutomatic = false;
    bool freedWhenManual = false;
    answerDialog<CameraSourceDialog>([&](CameraSourceDialog& d) {
        auto* brightness = d.findChild<QSpinBox*>(QStringLiteral("Brightness"));
        auto* exposureMode = d.findChild<QComboBox*>(QStringLiteral("Auto Exposure"));
        auto* exposure = d.findChild<QSpinBox*>(QStringLiteral("Exposure Time, Absolute"));
        auto* whiteAuto = d.findChild<QCheckBox*>(QStringLiteral("White Balance, Automatic"));
        auto* white = d.findChild<QSpinBox*>(QStringLiteral("White Balance Temperature"));
        auto* mains = d.findChild<QComboBox*>(QStringLiteral("Power Line Frequency"));
        // The controls are looked up by their names, and findChild() gives null for a name it does
        // not find. The lines below use all six without further checks.
        ASSERT_TRUE(brightness && exposureMode && exposure && whiteAuto && white && mains);
        EXPECT_EQ(brightness->maximum(), 255);
        EXPECT_EQ(exposureMode->count(), 2) << "the menu's gaps are left out";
        // Read before either mode is touched, so it shows the starting state with both automatic
        // modes on. The same two parent widgets are read again once both modes are manual.
        heldWhileAutomatic =
            !exposure->parentWidget()->isEnabled() && !white->parentWidget()->isEnabled();
        brightness->setValue(200);
        exposureMode->setCurrentIndex(exposureMode->findText(QStringLiteral("Manual Mode")));
        // QComboBox sends activated only when a user picks an entry, not on setCurrentIndex(), so
        // the test sends it by hand. The check box below needs no such help, as setChecked() sends
        // toggled itself.
        Q_EMIT exposureMode->activated(exposureMode->currentIndex());
        whiteAuto->setChecked(false);
        freedWhenManual =
            exposure->parentWidget()->isEnabled() && white->parentWidget()->isEnabled();
        // Exposure and white balance are set only now, because their controls are held inactive
        // until both modes are manual.
        exposure->setValue(500);
        white->setValue(5000);
        mains->setCurrentIndex(mains->findText(QStringLiteral("60 Hz")));
        Q_EMIT mains->activated(mains->currentIndex());
        d.accept();
    });
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOSOURCE, 0, 0), win::TRUE);
    EXPECT_TRUE(heldWhileAutomatic) << "controls an automatic mode holds are shown inactive";
    EXPECT_TRUE(freedWhenManual);
    EXPECT_EQ((*camera)->control(V4L2_CID_BRIGHTNESS), 200);
    EXPECT_EQ((*camera)->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ((*camera)->control(V4L2_CID_EXPOSURE_ABSOLUTE), 500);
    EXPECT_EQ((*camera)->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ((*camera)->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    // The camera receives the menu's value and not its text: in V4L2 the value 2 stands for 60 Hz.
    EXPECT_EQ((*camera)->control(V4L2_CID_POWER_LINE_FREQUENCY), 2);
    // The camera films with the new brightness.
    grab(1);
    // The margin keeps small differences between frames from passing as an effect: from a grey of
    // 100 the new frame has to reach at least 151.
    EXPECT_GT(captured().at(0).grey, greyBefore + 50);
}

TEST_F(ThroughLibV4l2, DamagedMjpgFramesArePassedOverByTheGrab) {
    fakev4l2::Setup setup;
    setup.modes = {{V4L2_PIX_FMT_MJPEG, 320, 240, {30}}};
    plugIn(setup);
    ASSERT_TRUE(connectCamera());
    preview();
    // The take is opened by hand instead of through grab(), because the damage has to be arranged
    // between opening it and asking for the frame.
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    sendDamagedDuringTheNextGrab({Damage::Garbage, Damage::Half, Damage::NoEnd, Damage::ErrorFlag});
    // Read while the camera is stopped, so this is the number of the first damaged frame. If it is
    // 40, the four damaged frames are 40 to 43 and the grab has to return 44.
    const std::uint32_t firstDamaged = (*camera)->nextCounter();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE) << status.back().toStdString();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    testsupport::expectCaptureFile(captureFile(), {1, "mjpeg", 320, 240, nullptr});
    const auto frames = captured();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].counter, firstDamaged + 4) << "not the first whole frame after the damage";
}

TEST_F(ThroughLibV4l2, SizesTheCameraAdjustsAndPaddedLinesGiveWholePictures) {
    struct Case {
        const char* name;
        std::uint32_t padding;
        bool adjusts;
        int width, height;
    } cases[] = {
        {"lines padded to 64 more bytes", 64, false, 320, 240},
        {"320 x 240 answered with 320 x 180", 0, true, 320, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakev4l2::Setup setup;
        setup.modes = {{V4L2_PIX_FMT_YUYV, 320, 240, {30}}};
        // A YUYV pixel takes 2 bytes, so a line of 320 pixels holds 640 bytes of picture and, with
        // 64 bytes of padding, fills 704 in the buffer. Copied without regard to the padding, each
        // line would start further off than the one above.
        setup.linePadding = c.padding;
        if (c.adjusts) {
            // The camera still lists 320 x 240 but answers a request for it with 320 x 180. The
            // driver has to go by the answer, or the header would promise 60 lines that never
            // come.
            setup.adjusted[{320, 240}] = {320, 180};
        }
        plugIn(setup);
        ASSERT_TRUE(connectCamera());
        EXPECT_EQ(currentFormat().header.biWidth, c.width);
        EXPECT_EQ(currentFormat().header.biHeight, c.height);
        preview();
        grab(2);
        testsupport::expectCaptureFile(captureFile(),
                                       {2, "rawvideo", c.width, c.height, "yuyv422"});
        // The counter is read back from the picture itself, so finding it shows that the picture
        // arrived intact. The check above has already made sure that there are two frames to look
        // at.
        for (const auto& f : captured()) {
            EXPECT_TRUE(f.counter.has_value()) << "a sheared or cut picture";
        }
        send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    }
}

TEST_F(ThroughLibV4l2, CameraThatStopsSendingFailsTheGrabAndGoesOnWhenItSendsAgain) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    preview();
    (*camera)->setSending(false);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    // Nothing in the test ends this wait: the driver has to give up by itself, and it must not
    // pass off a frame left in the buffers as a new one.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_EQ(status.back().toStdString(),
              "Frame not captured: Fake Camera: the camera sends no picture");
    (*camera)->setSending(true);
    // The take was not reopened, so a failed grab has to leave it open and usable.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE) << status.back().toStdString();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    // One frame for two grabs: the failed one adds nothing to the file.
    EXPECT_EQ(captured().size(), 1u);
}

// A camera may take a while to fill its first buffer: the preview waits for it in the event
// loop, not in a call, and shows its first settled frame when it comes.
TEST_F(ThroughLibV4l2, PreviewOfACameraThatSendsNothingYetWaitsInTheEventLoop) {
    plugIn();
    (*camera)->setSending(false);
    ASSERT_TRUE(connectCamera());
    // A copy is needed, because status refers to the live list and would otherwise be compared
    // with itself.
    const std::vector<QString> said = status;
    send(WM_CAP_SET_PREVIEW, 1, 0);
    QTest::qWait(100);
    EXPECT_TRUE(captureWindow()->picture().isNull());
    EXPECT_EQ(status, said) << "a fault said";
    (*camera)->setSending(true);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !captureWindow()->picture().isNull(); }, 5000));
}

TEST_F(ThroughLibV4l2, CameraInUseSaysSoUntilItIsFree) {
    struct Case {
        const char* name;
        // A pointer to the fake's switch, so that one loop body can run both cases. FakeCamera is
        // dereferenced twice below to reach the Camera this member belongs to.
        void (fakev4l2::Camera::*busy)(bool);
    } cases[] = {
        {"held at open", &fakev4l2::Camera::setBusyAtOpen},
        {"held when the stream starts", &fakev4l2::Camera::setBusyAtStreamOn},
    };
    // Unlike the other loops, this one keeps a single camera for all cases, so each pass has to
    // clear the busy state again and disconnect.
    plugIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ((**camera).*c.busy)(true);
        // Drops what earlier connections said, so the checks below see only the messages and boxes
        // of this attempt.
        status.clear();
        boxes.clear();
        EXPECT_FALSE(connectCamera());
        ASSERT_FALSE(status.empty());
        EXPECT_TRUE(status.back().contains(QStringLiteral("camera in use")))
            << status.back().toStdString();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("camera in use")));
        // Matters most in the second case, where opening succeeds and only the start of the stream
        // is refused: the driver then has to undo the open itself.
        EXPECT_EQ((*camera)->openDescriptors(), 0) << "the device is closed again";
        ((**camera).*c.busy)(false);
        EXPECT_TRUE(connectCamera()) << status.back().toStdString(); // as Reconnect does
        EXPECT_TRUE((*camera)->streaming());
        send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    }
}

TEST_F(ThroughLibV4l2, UnplugDuringThePreviewStopsItWithoutABusyLoopUntilReconnect) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    preview();
    (*camera)->unplug();
    // No message is sent to the window here, so the driver has to discover the loss from the event
    // loop alone.
    ASSERT_TRUE(QTest::qWaitFor([this] { return (*camera)->openDescriptors() == 0; }, 5000));
    EXPECT_TRUE(saidOnce(QStringLiteral("Fake Camera: camera unplugged")));
    // The dead descriptor stays readable, as the kernel's does: nothing may spin on it.
    const std::uint64_t calls = (*camera)->calls();
    // The wait runs the event loop, so a notifier still watching the dead descriptor would keep
    // calling the device and raise the count.
    QTest::qWait(300);
    EXPECT_EQ((*camera)->calls(), calls);

    EXPECT_FALSE(connectCamera()) << "still unplugged";
    (*camera)->plugBack();
    EXPECT_TRUE(connectCamera()) << status.back().toStdString();
    EXPECT_TRUE((*camera)->streaming());
    preview();
}

TEST_F(ThroughLibV4l2, UnplugDuringATakeKeepsTheFramesAndTheTakeGoesOnWhenTheCameraIsBack) {
    plugIn();
    ASSERT_TRUE(connectCamera());
    preview();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    (*camera)->unplug();
    // Comes straight after the unplugging, with no event loop run by the test in between, so the
    // grab itself has to meet the loss and report it.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_EQ(status.back().toStdString(), "Frame not captured: Fake Camera: camera unplugged");
    ASSERT_TRUE(QTest::qWaitFor([this] { return (*camera)->openDescriptors() == 0; }, 5000));
    const std::uint64_t calls = (*camera)->calls();
    QTest::qWait(300);
    EXPECT_EQ((*camera)->calls(), calls) << "a busy loop on the dead camera";
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE) << "grabbed from a camera not back";

    // Plugged back in at another node: the next grab takes it back in the take's format.
    (*camera)->plugBack(node(QStringLiteral("video2")));
    // The test does not connect again: the grab has to find the camera at its new node and restart
    // it within the same open take.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE) << status.back().toStdString();
    EXPECT_EQ((*camera)->format().pixelformat, V4L2_PIX_FMT_YUYV);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    // Two frames from before the unplugging and one from after it. The two failed grabs leave no
    // gap or empty frame.
    testsupport::expectCaptureFile(captureFile(), {3, "rawvideo", 320, 240, "yuyv422"});
    const auto frames = captured();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_TRUE(f.counter.has_value()) << "a frame of the take is not whole";
    }
    // The camera goes on counting after it is plugged back in, so the third frame has to carry a
    // higher counter than the second.
    EXPECT_LT(frames[1].counter, frames[2].counter);
}
