/*
 * Runs a real capture window and V4L2 driver against a scripted camera and checks what the user
 * would see, what the capture file holds and what the camera was told. A case sets up the camera,
 * builds the registry, connects, and then sends WM_CAP messages. The camera gives a frame a grey
 * level that follows from its sequence number, so a decoded picture tells which frame was shown or
 * written. Frames move when a case delivers them or when the driver waits for one, and the event
 * loop has to run before the preview sees them. The hot-plug cases use the program's own driver
 * registry in place of a scripted one.
 */
#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/v4l2/CameraDialogs.h"
#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "support/CaptureWindowHarness.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedCamera.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace avicap;
using testsupport::answerDialog;
using testsupport::ScriptedCamera;
using testsupport::ScriptedFormat;
using testsupport::ScriptedSize;
using testsupport::ScriptedV4l2;

namespace {

// V4L2 gives the time between frames, not the rate, so the smaller fraction is the faster: 1/30 of
// a second is thirty frames a second, and 1/5 is five, which is below the ten that the default
// mode asks for.
constexpr v4l2_fract Fps30{1, 30};
constexpr v4l2_fract Fps15{1, 15};
constexpr v4l2_fract Fps5{1, 5};

// Global because the frame callback is a plain function without a context argument. The count
// carries over from one test to the next, so a test sets it to 0 before it counts.
int frameCallbacks = 0;
LRESULT countFrame(HWND, win::VIDEOHDR*) {
    ++frameCallbacks;
    return 1;
}

// The kernel keeps one folder per thread in /proc/self/task. QDir also counts "." and "..", hence
// the 2 taken off: a process with one thread gives 3 entries and the result 1.
int threadCount() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2; }

// An emulated format is one that libv4l2 makes by conversion and the camera itself does not send.
// An empty list of rates in a size stands for a camera that does not tell its rates.
ScriptedFormat format(std::uint32_t code, std::vector<ScriptedSize> sizes, bool emulated = false) {
    return {code, std::move(sizes), emulated};
}

// A capture window whose registry has one scripted camera at index 0 (node /dev/video0) and the
// test scene at index 1.
class CameraWindow : public ::testing::Test {
protected:
    // The registry is not built here, so a case can still change the camera or the device before
    // it calls useRegistry().
    void SetUp() override {
        // Each case meets the camera as if for the first time: no mode an earlier case chose.
        QFile::remove(DriverChoicesFile());
        // With these modes the default is MJPG 640 x 480: YUYV reaches that size only at 5 frames
        // a second, which is too slow. Several cases rely on this default, so a change here moves
        // what they expect.
        camera->formats = {
            format(V4L2_PIX_FMT_YUYV, {{320, 240, {Fps30, Fps15}}, {640, 480, {Fps5}}}),
            format(V4L2_PIX_FMT_MJPEG, {{320, 240, {Fps30}}, {640, 480, {Fps30, Fps15}}})};
        camera->controls = testsupport::webcamControls();
        io->plugIn(QStringLiteral("/dev/video0"), camera);
        // The device describes the same camera that is plugged in at this node. Card and bus are
        // taken from the camera because the driver refuses a camera at the node that is not the
        // one it was given.
        device.path = QStringLiteral("/dev/video0");
        device.card = camera->card;
        device.bus = camera->bus;
        device.version = QStringLiteral("scripted 6.1.0");
    }

    bool connectCamera(unsigned index = 0) { return harness.connect(index); }
    LRESULT send(UINT message, WPARAM w, LPARAM l) { return harness.send(message, w, l); }
    CaptureWindow* captureWindow() const { return harness.widget(); }
    V4l2Driver& driver() { return *static_cast<V4l2Driver*>(captureWindow()->driver()); }
    // Needs a driver in the window, so call it only after a connect has succeeded. It stays usable
    // after an unplug, when the window still has its driver and the device is closed.
    VideoFormat currentFormat() { return captureWindow()->driver()->format(); }
    // Lets the camera run until the automatic exposure has settled and a picture is shown.
    void settle() {
        // The preview goes on first, so that the frames are taken one by one as they are
        // delivered.
        send(WM_CAP_SET_PREVIEW, 1, 0);
        // The loop delivers SettleFrames + 1 frames. Those numbered 0 to SettleFrames - 1 are
        // skipped while the exposure settles, and the one numbered SettleFrames becomes the first
        // picture.
        for (int i = 0; i <= V4l2Driver::SettleFrames; ++i) {
            camera->deliver(1);
            QCoreApplication::processEvents();
        }
        // A failed ASSERT leaves only this helper and not the test that called it; the test goes
        // on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !captureWindow()->picture().isNull(); }, 5000));
    }
    // The frames of the capture file, as the capture window wrote them.
    std::vector<QByteArray> capturedFrames() {
        // The file is read with the format the driver has now, so this has to be called while that
        // is still the format the frames were written in.
        return testsupport::capturedFrames(drive.hostPath(QStringLiteral("cx104.tmp")),
                                           currentFormat());
    }
    // The grey level below the white band of a frame in the current format.
    int levelOf(const QByteArray& frame) {
        // The pixel in the middle of the picture is clear of the white band at the top. A frame
        // that cannot be decoded gives -1, which no grey level equals, so a comparison with an
        // expected level fails instead of passing by chance.
        const QImage picture =
            coder.decode(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                         static_cast<std::size_t>(frame.size()), currentFormat());
        return picture.isNull() ? -1
                                : qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
    }
    // Writes a whole capture file: open, n grabs, close. The result of a single grab is not
    // checked here, so a caller that cares counts the frames in the file afterwards.
    void captureFrames(int n) {
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
        for (int i = 0; i < n; ++i) {
            send(WM_CAP_SINGLE_FRAME, 0, 0);
        }
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    }

    testsupport::ScratchDrive drive;
    // Records message boxes instead of showing them, as a real one would stop the test until
    // somebody answered it. The scope below refers to this object and is declared after it, so it
    // is destroyed first.
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    std::shared_ptr<ScriptedV4l2> io = std::make_shared<ScriptedV4l2>();
    // Shared between the test and the scripted V4L2 layer. A test changes these fields to make the
    // camera behave in some way, and reads them back to see what the driver did to it.
    std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>();
    V4l2Device device;
    // Empty until useRegistry() is called; a connect to the scripted camera needs it.
    std::unique_ptr<testsupport::CameraRegistry> registry;
    FrameCoder coder;
    testsupport::CaptureWindowHarness harness; // the window goes first
    // Refers into the harness and must therefore stay declared after it. It holds the status
    // messages in the order they came, so back() is the latest.
    std::vector<QString>& status = harness.status;

    // Call this once the device is filled in. A case that changes the device later builds the
    // registry anew.
    void useRegistry() { registry = std::make_unique<testsupport::CameraRegistry>(io, device); }
};

// One camera and the mode it should start in: the compression and width expected in the window's
// format.
struct DefaultCase {
    const char* name;
    std::vector<ScriptedFormat> formats;
    win::DWORD compression;
    int width;
};

} // namespace

TEST_F(CameraWindow, DefaultIsTheLargestSizeAtTenFramesASecondOrMore) {
    // 1001/10000 of a second is 0.1001 s a frame, or about 9.99 frames a second: just too slow,
    // while the 1/10 in the case for equal sizes is exactly ten and counts as fast enough.
    const v4l2_fract almostTen{1001, 10000};
    // The first case shows the rule: YUYV has 1920 x 1080 at only 5 frames a second, so MJPG wins
    // with the same size at 30. Where no mode reaches ten, speed decides over size: 640 x 480 at 5
    // beats 1280 x 720 at 2. GREY has no capture format of its own, so libv4l2's BGR24 carries it
    // as BI_RGB.
    const DefaultCase cases[] = {
        {"a larger YUYV size is too slow",
         {format(V4L2_PIX_FMT_YUYV, {{640, 480, {Fps30}}, {1920, 1080, {Fps5}}}),
          format(V4L2_PIX_FMT_MJPEG, {{640, 480, {Fps30}}, {1920, 1080, {Fps30}}})},
         win::FourCC("MJPG"),
         1920},
        {"the same size in both: YUY2",
         {format(V4L2_PIX_FMT_MJPEG, {{1280, 720, {Fps30}}}),
          format(V4L2_PIX_FMT_YUYV, {{1280, 720, {{1, 10}}}})},
         win::FourCC("YUY2"),
         1280},
        {"just under ten frames a second",
         {format(V4L2_PIX_FMT_YUYV, {{1920, 1080, {almostTen}}, {1280, 720, {Fps30}}})},
         win::FourCC("YUY2"),
         1280},
        {"nothing fast enough: the fastest",
         {format(V4L2_PIX_FMT_YUYV, {{1280, 720, {{1, 2}}}, {640, 480, {Fps5}}})},
         win::FourCC("YUY2"),
         640},
        {"a format to convert, rates unknown",
         {format(V4L2_PIX_FMT_GREY, {{640, 480, {}}}),
          format(V4L2_PIX_FMT_BGR24, {{640, 480, {}}}, true)},
         win::BI_RGB,
         640},
        {"libv4l2's own formats are not the camera's",
         {format(V4L2_PIX_FMT_YUYV, {{320, 240, {Fps30}}}),
          format(V4L2_PIX_FMT_BGR24, {{1920, 1080, {Fps30}}}, true)},
         win::FourCC("YUY2"),
         320},
    };
    useRegistry();
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The formats change after the registry was built, so the driver has to ask the camera
        // anew at each connect. The window is not disconnected in between; a new connect takes the
        // place of the last one.
        camera->formats = c.formats;
        ASSERT_TRUE(connectCamera());
        EXPECT_EQ(currentFormat().header.biCompression, c.compression);
        EXPECT_EQ(currentFormat().header.biWidth, c.width);
        // The window's format and the one set in the camera are kept apart, and they have to agree
        // or the frames would be read with the wrong size.
        EXPECT_EQ(static_cast<int>(camera->current.width), c.width);
        EXPECT_TRUE(camera->streaming);
    }
}

TEST_F(CameraWindow, CaptureFilesOfEachKindPassTheCaptureFileChecks) {
    struct Case {
        const char* name;
        std::vector<ScriptedFormat> formats;
        const char* codec;
        // Null for MJPG, where the case names no pixel format to expect.
        const char* pixelFormat;
    } cases[] = {
        {"MJPG kept as it came",
         {format(V4L2_PIX_FMT_MJPEG, {{320, 240, {Fps30}}})},
         "mjpeg",
         nullptr},
        {"YUYV as YUY2", {format(V4L2_PIX_FMT_YUYV, {{320, 240, {Fps30}}})}, "rawvideo", "yuyv422"},
        {"anything else in 24 bits",
         {format(V4L2_PIX_FMT_GREY, {{320, 240, {Fps30}}}),
          format(V4L2_PIX_FMT_BGR24, {{320, 240, {Fps30}}}, true)},
         "rawvideo",
         "bgr24"},
    };
    useRegistry();
    // The cases write to the same file one after another, so the count of 2 also shows that
    // opening a take drops the frames of the one before.
    const QString file = drive.hostPath(QStringLiteral("cx104.tmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->formats = c.formats;
        ASSERT_TRUE(connectCamera());
        captureFrames(2);
        testsupport::expectCaptureFile(file, {2, c.codec, 320, 240, c.pixelFormat});
        // The picture the right way up: the camera's top rows are white.
        const auto frames = capturedFrames();
        ASSERT_EQ(frames.size(), 2u);
        const QImage picture =
            coder.decode(reinterpret_cast<const std::uint8_t*>(frames[0].constData()),
                         static_cast<std::size_t>(frames[0].size()), currentFormat());
        ASSERT_FALSE(picture.isNull());
        // Rows in a 24-bit DIB normally run from the bottom up while the camera sends them from
        // the top down. A picture left upside down would have the grey part at row 2 and fail
        // here.
        EXPECT_GT(qGray(picture.pixel(10, 2)), 240);
        EXPECT_LT(qGray(picture.pixel(10, 200)), 215);
    }
}

TEST_F(CameraWindow, SingleFrameIsOneThatArrivesAfterTheCommand) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    // Three frames wait in the buffers, taken before Grab was pressed.
    camera->deliver(3);
    // Read after the delivery, so the three waiting frames are next - 3 to next - 1. The grab has
    // to pass them over and wait, and the first frame the camera sends during that wait is number
    // next.
    const std::uint32_t next = camera->nextSequence;
    captureFrames(1);
    const auto frames = capturedFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The tolerance of 3 leaves room for the loss in MJPG, which is the default format here.
    EXPECT_NEAR(levelOf(frames[0]), testsupport::frameLevel(next), 3);
}

TEST_F(CameraWindow, FirstFramesOfTheStreamAreSkippedWhileExposureSettles) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    send(WM_CAP_SET_PREVIEW, 1, 0);
    frameCallbacks = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    // Delivers the frames 0 to SettleFrames - 2, so one more still has to be skipped before a
    // picture may be shown.
    camera->deliver(V4l2Driver::SettleFrames - 1);
    // Gives the event loop time to take the frames; without it the two checks below would pass
    // even if the preview showed them.
    QTest::qWait(50);
    EXPECT_TRUE(captureWindow()->picture().isNull());
    EXPECT_EQ(frameCallbacks, 0);
    // A grab at once waits for the first settled frame.
    captureFrames(1);
    const auto frames = capturedFrames();
    ASSERT_EQ(frames.size(), 1u);
    // During the grab the camera sends frame SettleFrames - 1, the last one skipped, and then
    // frame SettleFrames, which is written.
    EXPECT_NEAR(levelOf(frames[0]), testsupport::frameLevel(V4l2Driver::SettleFrames), 3);
}

TEST_F(CameraWindow, DamagedMjpgIsNeitherShownNorWritten) {
    camera->formats = {format(V4L2_PIX_FMT_MJPEG, {{320, 240, {Fps30}}})};
    useRegistry();
    ASSERT_TRUE(connectCamera());
    // Gets past the skipped first frames, so that from here on a frame is passed over only because
    // it is damaged.
    settle();
    const QImage before = captureWindow()->picture();
    const std::uint32_t bad = camera->nextSequence;
    camera->damaged = {bad, bad + 1};
    camera->deliver(1);
    // Lets the event loop take the damaged frame. The comparison below proves something only once
    // the preview has had the chance to show it.
    QTest::qWait(150);
    EXPECT_EQ(captureWindow()->picture(), before) << "a damaged frame replaced the picture";

    camera->damaged.insert({bad + 2, bad + 3}); // the grab meets three damaged frames in a row
    captureFrames(1);
    auto frames = capturedFrames();
    ASSERT_EQ(frames.size(), 1u);
    // Frame bad went to the preview, so the grab meets bad + 1, bad + 2 and bad + 3 and writes bad
    // + 4.
    EXPECT_NEAR(levelOf(frames[0]), testsupport::frameLevel(bad + 4), 3)
        << "the frame written is not the first whole one";

    // A camera that sends nothing whole: no frame, and the status says why.
    for (std::uint32_t s = camera->nextSequence; s < camera->nextSequence + 40; ++s) {
        // Forty damaged frames have to be more than one grab is willing to try; with fewer it
        // could reach a whole one and succeed.
        camera->damaged.insert(s);
    }
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_TRUE(status.back().contains(QStringLiteral("no whole picture")));
    send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
    // The take was opened anew, so the frame written above is gone, and the failed grab has added
    // none.
    EXPECT_TRUE(capturedFrames().empty());
}

TEST_F(CameraWindow, FramesTheConversionCannotReadArePassedOver) {
    camera->formats = {format(V4L2_PIX_FMT_GREY, {{320, 240, {Fps30}}}),
                       format(V4L2_PIX_FMT_BGR24, {{320, 240, {Fps30}}}, true)};
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    const std::uint32_t bad = camera->nextSequence;
    // Frame bad goes to the preview and the grab meets the other two, so bad + 3 is the first
    // frame that can be written.
    camera->unconvertible = {bad, bad + 1, bad + 2};
    camera->deliver(1);
    QTest::qWait(50);
    captureFrames(1);
    auto frames = capturedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(levelOf(frames[0]), testsupport::frameLevel(bad + 3), 3);
    EXPECT_TRUE(camera->streaming) << "the camera was given up";
    // A failed conversion must not be taken for a lost device: the stream goes on and the status
    // does not speak of an unplug.
    EXPECT_TRUE(std::none_of(status.begin(), status.end(), [](const QString& s) {
        return s.contains(QStringLiteral("unplugged"));
    }));

    // A camera none of whose frames can be read is given up, said once, and not polled on.
    for (std::uint32_t s = camera->nextSequence; s < camera->nextSequence + 100; ++s) {
        camera->unconvertible.insert(s);
    }
    // Delivers one frame more than MaxDamagedFrames, with the event loop run after each, so that
    // the preview meets them in a row with no good frame between them.
    for (int i = 0; i <= V4l2Driver::MaxDamagedFrames; ++i) {
        camera->deliver(1);
        QCoreApplication::processEvents();
    }
    // The count of open descriptors falls to 0 when the driver closes the device, which is how the
    // cases see that it has given the camera up.
    ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 0; }, 5000));
    // Compares the whole message, so a second report of the same failure or a different wording
    // shows up in the count.
    EXPECT_EQ(std::count(status.begin(), status.end(),
                         camera->card + QStringLiteral(": the camera fails to send pictures "
                                                       "(input/output error)")),
              1);
}

TEST_F(CameraWindow, PreviewComesThroughTheEventLoopWithoutAThread) {
    useRegistry();
    // Taken before the connect, so a thread started by the connection, the preview or the grab and
    // still alive at the end makes the last comparison fail.
    const int threads = threadCount();
    ASSERT_TRUE(connectCamera());
    frameCallbacks = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    settle();
    // The callback was set before the camera settled, so this also shows that the skipped frames
    // did not reach it.
    EXPECT_EQ(frameCallbacks, 1) << "the settled frame reaches the frame callback once";
    const QImage shown = captureWindow()->picture();
    EXPECT_GT(qGray(shown.pixel(5, 2)), 220);
    EXPECT_NEAR(qGray(shown.pixel(5, 100)), testsupport::frameLevel(V4l2Driver::SettleFrames), 2);
    // Nothing happens until the camera sends the next frame.
    QTest::qWait(150);
    // The preview does not repeat the last frame while the camera is silent; a call to the
    // callback stands for a new frame.
    EXPECT_EQ(frameCallbacks, 1);
    camera->deliver(1);
    EXPECT_TRUE(QTest::qWaitFor([] { return frameCallbacks == 2; }, 5000));
    captureFrames(1);
    EXPECT_EQ(threadCount(), threads);
}

TEST_F(CameraWindow, FramesFasterThanThePreviewRateAreShownAtThatRate) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    // The preview rate is given in milliseconds between pictures, so 1000 allows one picture a
    // second.
    send(WM_CAP_SET_PREVIEWRATE, 1000, 0);
    settle();
    // Counting starts after the settled picture, which also starts the preview period. The three
    // deliveries that follow take far less than that second, so none of them may be shown yet.
    frameCallbacks = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    for (int i = 0; i < 3; ++i) {
        camera->deliver(1);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(frameCallbacks, 0) << "within one preview period of the last picture";
    // No further frame is delivered here, so the preview has to come back by itself when the
    // period ends and show what is waiting.
    EXPECT_TRUE(QTest::qWaitFor([] { return frameCallbacks == 1; }, 5000));
    // The newest frame is the one shown.
    EXPECT_NEAR(qGray(captureWindow()->picture().pixel(5, 100)),
                testsupport::frameLevel(camera->nextSequence - 1), 2);
}

// The preview asks for its first frame at once: a camera that has sent none yet gives none,
// and the user-interface thread does not wait for it.
TEST_F(CameraWindow, PreviewStartedBeforeTheCameraSendsWaitsForNothing) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    frameCallbacks = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    // Set to 0 after the connect, so that only waits caused by starting the preview are counted.
    io->polls = 0;
    // A copy of the messages so far; comparing the whole list afterwards finds any message added,
    // whatever it says.
    const std::vector<QString> said = status;
    send(WM_CAP_SET_PREVIEW, 1, 0);
    QTest::qWait(50);
    EXPECT_EQ(io->polls, 0) << "waited in poll for the camera";
    EXPECT_EQ(frameCallbacks, 0);
    EXPECT_TRUE(captureWindow()->picture().isNull());
    EXPECT_EQ(status, said) << "a fault said";
}

TEST_F(CameraWindow, FrameThatCameWhileThePreviewWasOffShowsAsItStarts) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    // Ten milliseconds a picture, so that the wait of 20 below is longer than a period. The
    // preview rate can then not be the reason that nothing is shown.
    send(WM_CAP_SET_PREVIEWRATE, 10, 0);
    settle();
    send(WM_CAP_SET_PREVIEW, 0, 0);
    frameCallbacks = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    camera->deliver(1);
    QTest::qWait(20); // and a period has passed since the last picture
    EXPECT_EQ(frameCallbacks, 0) << "shown with the preview off";
    // The camera sends nothing after this, so the picture must come from the frame that was
    // already waiting.
    send(WM_CAP_SET_PREVIEW, 1, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return frameCallbacks == 1; }, 5000));
    EXPECT_NEAR(qGray(captureWindow()->picture().pixel(5, 100)),
                testsupport::frameLevel(camera->nextSequence - 1), 2);
}

TEST_F(CameraWindow, CameraInUseSaysSoAndConnectsOnceFree) {
    useRegistry();
    // Another program has the camera: the device can be opened, but streaming from it is refused,
    // so the driver has something to close again.
    camera->heldByOther = true;
    EXPECT_FALSE(connectCamera());
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(status.back().contains(QStringLiteral("camera in use")))
        << status.back().toStdString();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("camera in use")));
    EXPECT_EQ(camera->openNow, 0) << "the device is closed again";
    camera->heldByOther = false;
    // The same registry is used again, so the failed connect must not have left the camera marked
    // as unusable.
    EXPECT_TRUE(connectCamera());
    EXPECT_TRUE(camera->streaming);
}

TEST_F(CameraWindow, UnpluggedCameraStopsCleanlyAndKeepsTheFramesWritten) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    // unplug() lets the descriptor report the loss, so the event loop finds it. Setting plugged to
    // false, as other cases do, leaves the descriptor silent.
    camera->unplug();
    ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 0; }, 5000));
    const auto unplugged = std::count(status.begin(), status.end(),
                                      camera->card + QStringLiteral(": camera unplugged"));
    EXPECT_EQ(unplugged, 1);
    // No busy loop on the dead device.
    const std::size_t calls = camera->requests.size();
    // Both the requests to the device and the waits in poll are compared over 100 ms, since a loop
    // could go on in either of them.
    const int polls = io->polls;
    QTest::qWait(100);
    EXPECT_EQ(camera->requests.size(), calls);
    EXPECT_EQ(io->polls, polls);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_TRUE(status.back().contains(QStringLiteral("camera unplugged")));
    // The take stays open after the camera is lost and the refused grab. Closing it has to finish
    // the file so that another program can read the one frame in it.
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    EXPECT_EQ(testsupport::ffprobeFrameCount(drive.hostPath(QStringLiteral("cx104.tmp"))), 1);
}

TEST_F(CameraWindow, UnplugWhileWaitingForAFrameWritesNothing) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    // The camera sends nothing during the wait and the event loop has not run since it went, so
    // the grab itself must find out that the device is gone instead of waiting for a frame.
    camera->sendsWhileWaiting = false;
    camera->plugged = false; // gone before the event loop could tell
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_TRUE(status.back().contains(QStringLiteral("camera unplugged")));
    send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
    EXPECT_TRUE(capturedFrames().empty());
}

TEST_F(CameraWindow, TakeGoesOnOnlyWithTheSameCameraBackInTheTakesFormat) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    const VideoFormat taken = currentFormat(); // MJPG 640 x 480
    // Kept so that the camera can later be given back exactly the modes it had when the take
    // began.
    const std::vector<ScriptedFormat> formats = camera->formats;
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    camera->unplug();
    ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 0; }, 5000));

    camera->formats = {format(V4L2_PIX_FMT_YUYV, {{320, 240, {Fps30}}})};
    io->plugIn(device.path, camera);
    // The grab tries to connect the camera again by itself. YUYV at 320 x 240 would work as a
    // stream, but its frames do not fit a file begun in MJPG 640 x 480, so the camera is closed
    // again.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE) << "back without the take's format";
    EXPECT_TRUE(status.back().endsWith(QStringLiteral("camera unplugged")));
    EXPECT_EQ(camera->openNow, 0);

    auto other = std::make_shared<ScriptedCamera>();
    other->card = QStringLiteral("Other Cam");
    // The other camera offers the format of the take, so only its being a different camera can be
    // the reason for the refusal.
    other->formats = formats;
    io->plugIn(device.path, other);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE) << "another camera at its node";
    EXPECT_EQ(other->openNow, 0);

    camera->formats = formats;
    io->plugIn(device.path, camera);
    // No connect command was sent: the grab has opened the camera, set the format of the take and
    // started the stream before it took a frame.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    EXPECT_TRUE(camera->streaming);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    EXPECT_EQ(currentFormat().header.biCompression, taken.header.biCompression);
    EXPECT_EQ(currentFormat().header.biWidth, taken.header.biWidth);
    // One frame from before the unplug and one from after it; the two refused grabs left nothing
    // in the file.
    EXPECT_EQ(capturedFrames().size(), 2u);
}

TEST_F(CameraWindow, CameraPluggedBackAtAnotherNodeIsFoundByItsPersistentName) {
    QTemporaryDir dev;
    // The temporary folder may itself be reached through a link. With the canonical path, a node
    // found by following the by-id link has the same path as the one plugged in here.
    const QString root = QDir(dev.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("v4l/by-id"));
    const QString link = root + QStringLiteral("/v4l/by-id/usb-Scripted_Cam-video-index0");
    // Creates the node and points the persistent name at it. The old link is removed first because
    // QFile::link does not replace an existing one. The target is relative to v4l/by-id, so two
    // steps up lead to the root.
    const auto makeNode = [&](const QString& name) {
        QFile node(root + QLatin1Char('/') + name);
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QStringLiteral("../../") + name, link));
    };
    makeNode(QStringLiteral("video0"));
    io->plugIn(root + QStringLiteral("/video0"), camera);
    const auto listed = listV4l2CaptureDevices(*io, root);
    ASSERT_EQ(listed.size(), 1u);
    // Replaces the device from SetUp with the one listed, which knows its persistent name. This
    // has to happen before the registry is built.
    device = listed[0];
    useRegistry();
    ASSERT_TRUE(connectCamera());
    camera->unplug();
    io->unplugNode(root + QStringLiteral("/video0"));
    // The by-id link is left behind and still points to video0, so the camera plugged in there
    // next is reached by the old name too and has to be told apart by what it says of itself.
    QFile::remove(root + QStringLiteral("/video0"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 0; }, 5000));
    EXPECT_FALSE(connectCamera()) << "still unplugged";
    // Another camera that gets the old node is not taken for it.
    auto other = std::make_shared<ScriptedCamera>();
    other->card = QStringLiteral("Other Cam");
    other->formats = camera->formats;
    io->plugIn(root + QStringLiteral("/video0"), other);
    EXPECT_FALSE(connectCamera());
    EXPECT_EQ(status.back(), camera->card + QStringLiteral(": camera unplugged"));

    makeNode(QStringLiteral("video3"));
    io->plugIn(root + QStringLiteral("/video3"), camera);
    // The registry is still the one built for video0; the driver follows the persistent name to
    // video3.
    EXPECT_TRUE(connectCamera());
    EXPECT_TRUE(camera->streaming);
}

TEST_F(CameraWindow, RefusedFormatFallsBackToOneTheCameraOffers) {
    camera->formats = {format(V4L2_PIX_FMT_MJPEG, {{1280, 720, {Fps30}}}),
                       format(V4L2_PIX_FMT_YUYV, {{640, 480, {Fps30}}})};
    // MJPG 1280 x 720 would be the default, being the larger size, but the camera lists it and
    // then refuses to set it. The driver has to go on to YUYV.
    camera->refused = {V4L2_PIX_FMT_MJPEG};
    useRegistry();
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("YUY2"));
    EXPECT_EQ(currentFormat().header.biWidth, 640);
    // Asked for again in the format dialog, it is refused again, and the picture goes on.
    answerDialog<CameraFormatDialog>([](CameraFormatDialog& d) {
        auto* f = d.findChild<QComboBox*>(QStringLiteral("format"));
        f->setCurrentIndex(f->findText(QStringLiteral("MJPG")));
        d.accept();
    });
    // The dialog is answered inside this call, so the answer has to be arranged before the message
    // is sent.
    send(WM_CAP_DLG_VIDEOFORMAT, 0, 0);
    // The refused choice must leave the former format in use, both in the window and in the
    // running stream.
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("YUY2"));
    EXPECT_TRUE(camera->streaming);
    captureFrames(1);
    EXPECT_EQ(capturedFrames().size(), 1u);

    // A camera that suddenly takes none of its formats says so, not a format it no longer has.
    camera->refused.insert(V4L2_PIX_FMT_YUYV);
    // Accepting the dialog without a change still sets the format again, and now both formats are
    // refused.
    answerDialog<CameraFormatDialog>([](CameraFormatDialog& d) { d.accept(); });
    send(WM_CAP_DLG_VIDEOFORMAT, 0, 0);
    EXPECT_EQ(status.back(),
              camera->card + QStringLiteral(": the camera takes none of the formats it offers"));
    EXPECT_EQ(camera->openNow, 0);
}

// Cameras plugged in and pulled out while the program runs, told as udev tells them, in a
// device folder of the test's own.
class HotPlug : public CameraWindow {
protected:
    // The folder and the V4L2 layer are set in the program's one registry, which outlives the
    // test. The folder is saved first so that TearDown can put it back for the tests that follow.
    void SetUp() override {
        CameraWindow::SetUp();
        ASSERT_TRUE(dev.isValid());
        node = dev.filePath(QStringLiteral("video0"));
        savedFolder = DriverRegistry::instance().deviceFolder();
        DriverRegistry::instance().setDeviceFolder(dev.path());
        DriverRegistry::instance().setCameraIo(io);
    }
    void TearDown() override {
        // An empty pointer takes the scripted layer out of the registry again. The fixture's
        // members, the window among them, are destroyed only after TearDown.
        DriverRegistry::instance().setCameraIo({});
        DriverRegistry::instance().setDeviceFolder(savedFolder);
    }
    void plug() {
        // The node and the camera have to be there before the event is told, because the registry
        // looks at the device when it hears of it.
        QFile(node).open(QIODevice::WriteOnly);
        io->plugIn(node, camera);
        DriverRegistry::instance().deviceEvent({DeviceEvent::Kind::Added, node});
    }
    // Gone from the machine before its descriptor could tell: only udev says so.
    void pullOut() {
        // Not unplug(), which would wake the descriptor: here the event must be what ends the
        // connection. It comes last, when the node is already gone, as it would from udev.
        camera->plugged = false;
        QFile::remove(node);
        DriverRegistry::instance().deviceEvent({DeviceEvent::Kind::Removed, node});
    }
    // Asks through the public AVICap call, as a program would. An index past the end of the list
    // gives a null string.
    QString description(UINT index) {
        char name[80] = {};
        char version[100] = {};
        return capGetDriverDescriptionA(index, name, sizeof name, version, sizeof version)
                   ? QString::fromLatin1(name)
                   : QString();
    }
    int unplugged() const {
        // Counts by the end of the message, so it works whatever the card is called. The cases
        // expect 1 after a removal, as the loss is to be told once.
        return static_cast<int>(std::count_if(status.begin(), status.end(), [](const QString& s) {
            return s.endsWith(QStringLiteral(": camera unplugged"));
        }));
    }

    QTemporaryDir dev;
    QString node;
    QString savedFolder;
};

TEST_F(HotPlug, APluggedCameraJoinsTheDriverListAtOnceAndLeavesItWhenPulledOut) {
    EXPECT_EQ(description(0), TestSceneDriver::Name);
    QFile(node).open(QIODevice::WriteOnly);
    io->plugIn(node, camera);
    EXPECT_EQ(description(0), TestSceneDriver::Name) << "the list changes with the event";
    DriverRegistry::instance().deviceEvent({DeviceEvent::Kind::Added, node});
    // The name is made of the card and the bus. The camera goes in ahead of the test scene, which
    // moves from index 0 to 1.
    EXPECT_EQ(description(0), QStringLiteral("Scripted Cam (usb-0000:00:14.0-1)"));
    EXPECT_EQ(description(1), TestSceneDriver::Name);
    ASSERT_TRUE(connectCamera(0));
    EXPECT_TRUE(camera->streaming);
    // Disconnected first, so this case looks at the list alone; pulling out a connected camera has
    // cases of its own.
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    pullOut();
    EXPECT_EQ(description(0), TestSceneDriver::Name);
    // The test scene is back at index 0 and nothing follows it, so the camera's entry is gone and
    // not merely moved.
    EXPECT_EQ(description(1), QString());
}

TEST_F(HotPlug, PulledOutDuringThePreviewStopsAsAnUnplugDoes) {
    plug();
    ASSERT_TRUE(connectCamera(0));
    settle();
    camera->plugged = false;
    // The event loop runs but the descriptor reports nothing, so the connection stays open. This
    // makes sure that the stop below is caused by the event.
    QCoreApplication::processEvents();
    EXPECT_EQ(unplugged(), 0) << "without udev the preview would wait on a silent descriptor";
    EXPECT_EQ(camera->openNow, 1);
    pullOut();
    // No event loop runs between the event and this check, so the driver has to stop within the
    // call that tells of the removal.
    EXPECT_EQ(unplugged(), 1);
    EXPECT_EQ(camera->openNow, 0);
    const std::size_t calls = camera->requests.size();
    QTest::qWait(100);
    EXPECT_EQ(camera->requests.size(), calls);
}

TEST_F(HotPlug, PulledOutDuringATakeKeepsTheFramesGrabbed) {
    plug();
    ASSERT_TRUE(connectCamera(0));
    settle();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
    pullOut();
    EXPECT_EQ(unplugged(), 1);
    EXPECT_EQ(camera->openNow, 0);
    // The take is still open, so the grab may try for the camera again; it finds none and must
    // leave the two frames as they are.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_TRUE(status.back().contains(QStringLiteral("camera unplugged")));
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    EXPECT_EQ(capturedFrames().size(), 2u);
    EXPECT_EQ(testsupport::ffprobeFrameCount(drive.hostPath(QStringLiteral("cx104.tmp"))), 2);
}

// Another camera's removal leaves the connected one streaming.
TEST_F(HotPlug, AnotherCamerasRemovalLeavesThisOneAlone) {
    plug();
    ASSERT_TRUE(connectCamera(0));
    settle();
    // The event names a node that was not plugged in, next to the connected one, so the driver has
    // to compare the node before it stops.
    DriverRegistry::instance().deviceEvent({DeviceEvent::Kind::Removed, dev.filePath(QStringLiteral("video1"))});
    EXPECT_EQ(unplugged(), 0);
    EXPECT_TRUE(camera->streaming);
    EXPECT_EQ(camera->openNow, 1);
}

TEST(CameraListing, OrderedByPersistentNameThenByNode) {
    QTemporaryDir dev;
    const QString root = QDir(dev.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("v4l/by-id"));
    ScriptedV4l2 io;
    // Makes a node, its by-id link if it has a persistent name, and the camera behind it. The
    // camera is returned so that a caller can still change it, as is done for the locked one.
    const auto plug = [&](const QString& node, const QString& card, const QString& byId,
                          std::uint32_t caps) {
        QFile f(root + QLatin1Char('/') + node);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (!byId.isEmpty()) {
            QFile::link(QStringLiteral("../../") + node,
                        root + QStringLiteral("/v4l/by-id/") + byId);
        }
        auto camera = std::make_shared<ScriptedCamera>();
        camera->card = card;
        camera->bus = QStringLiteral("usb-") + node;
        camera->capabilities = caps;
        io.plugIn(root + QLatin1Char('/') + node, camera);
        return camera;
    };
    const std::uint32_t capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    plug(QStringLiteral("video0"), QStringLiteral("Zed Cam"),
         QStringLiteral("usb-Zed-video-index0"), capture);
    // The second node of the same webcam carries metadata and no pictures, so it must not be
    // listed, although it has a persistent name.
    plug(QStringLiteral("video1"), QStringLiteral("Zed Cam"),
         QStringLiteral("usb-Zed-video-index1"), V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
    plug(QStringLiteral("video10"), QStringLiteral("Loose Cam"), QString(), capture);
    plug(QStringLiteral("video2"), QStringLiteral("Able Cam"),
         QStringLiteral("usb-Able-video-index0"), capture);
    plug(QStringLiteral("video9"), QStringLiteral("Bare Cam"), QString(), capture);
    // Not the user's to open: listed by its node, and connecting says why it cannot be used.
    plug(QStringLiteral("video11"), QStringLiteral("Locked Cam"), QString(), capture)->openError =
        EACCES;
    QFile(root + QStringLiteral("/video7")).open(QIODevice::WriteOnly); // no device answers

    const auto devices = listV4l2CaptureDevices(io, root);
    std::vector<QString> names;
    for (const V4l2Device& d : devices) {
        names.push_back(d.description());
    }
    // Cameras with a persistent name come first, sorted by it: Able before Zed, although Able has
    // the higher node. The others follow by the number of the node and not by its text, which
    // would put video10 before video9. The locked camera could not be asked for its card, so it
    // appears as video11.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Able Cam (usb-video2)"),
                                           QStringLiteral("Zed Cam (usb-video0)"),
                                           QStringLiteral("Bare Cam (usb-video9)"),
                                           QStringLiteral("Loose Cam (usb-video10)"),
                                           QStringLiteral("video11")}));
    EXPECT_EQ(devices[0].version, QStringLiteral("scripted 6.1.0"));
    // The scripted layer is a local variable, so the shared pointer gets a deleter that does
    // nothing. The driver is declared after it and is destroyed before it.
    V4l2Driver locked(devices.back(), std::shared_ptr<V4l2Io>(&io, [](V4l2Io*) {}));
    QString error;
    EXPECT_FALSE(locked.connect(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("video11: no permission"))) << error.toStdString();
}

TEST_F(CameraWindow, FormatDialogOffersTheCamerasFormatsSizesAndRates) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    ASSERT_EQ(currentFormat().header.biCompression, win::FourCC("MJPG")); // 640 x 480 at 30
    // Filled while the dialog is open and compared afterwards, since its boxes no longer exist
    // once the message returns.
    std::vector<QString> formats, sizes, rates;
    answerDialog<CameraFormatDialog>([&](CameraFormatDialog& d) {
        auto* f = d.findChild<QComboBox*>(QStringLiteral("format"));
        auto* s = d.findChild<QComboBox*>(QStringLiteral("size"));
        auto* r = d.findChild<QComboBox*>(QStringLiteral("rate"));
        for (int i = 0; i < f->count(); ++i) {
            formats.push_back(f->itemText(i));
        }
        // The boxes depend on each other: the format fills the sizes, and the size fills the
        // rates. Each list is therefore read only after the choice before it was made.
        f->setCurrentIndex(f->findText(QStringLiteral("YUY2")));
        for (int i = 0; i < s->count(); ++i) {
            sizes.push_back(s->itemText(i));
        }
        s->setCurrentIndex(s->findText(QStringLiteral("320 x 240")));
        for (int i = 0; i < r->count(); ++i) {
            rates.push_back(r->itemText(i));
        }
        r->setCurrentIndex(r->findText(QStringLiteral("15 fps")));
        d.accept();
    });
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOFORMAT, 0, 0), win::TRUE);
    EXPECT_EQ(formats, (std::vector<QString>{QStringLiteral("YUY2"), QStringLiteral("MJPG")}));
    EXPECT_EQ(sizes,
              (std::vector<QString>{QStringLiteral("320 x 240"), QStringLiteral("640 x 480")}));
    // These are the rates of YUY2 at 320 x 240. At 640 x 480 the camera has only 5, so a rate list
    // not renewed after the choice of size would differ.
    EXPECT_EQ(rates, (std::vector<QString>{QStringLiteral("30 fps"), QStringLiteral("15 fps")}));
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("YUY2"));
    EXPECT_EQ(camera->current.width, 320u);
    EXPECT_EQ(camera->interval.denominator, 15u);
    // The status tells the format by its capture name, YUY2, while the camera is set to the V4L2
    // format YUYV.
    EXPECT_EQ(status.back(), device.description() + QStringLiteral(": YUY2 320 x 240"));
    EXPECT_FALSE(captureWindow()->driver()->hasDisplayDialog());
}

TEST_F(CameraWindow, SourceDialogOffersEveryControlWithItsRangeAndSetsTheCamera) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    answerDialog<CameraSourceDialog>([&](CameraSourceDialog& d) {
        auto* brightness = d.findChild<QSpinBox*>(QStringLiteral("Brightness"));
        ASSERT_NE(brightness, nullptr);
        EXPECT_EQ(brightness->minimum(), 0);
        EXPECT_EQ(brightness->maximum(), 255);
        EXPECT_EQ(brightness->value(), 128);
        EXPECT_EQ(brightness->parentWidget()->toolTip(), QStringLiteral("0 to 255, default 128"));
        auto* exposureMode = d.findChild<QComboBox*>(QStringLiteral("Auto Exposure"));
        ASSERT_NE(exposureMode, nullptr);
        ASSERT_EQ(exposureMode->count(), 2); // the menu's gaps are left out
        EXPECT_EQ(exposureMode->currentText(), QStringLiteral("Aperture Priority Mode"));
        auto* exposure = d.findChild<QSpinBox*>(QStringLiteral("Exposure Time, Absolute"));
        auto* focusAuto = d.findChild<QCheckBox*>(QStringLiteral("Focus, Automatic Continuous"));
        auto* focus = d.findChild<QSpinBox*>(QStringLiteral("Focus, Absolute"));
        auto* whiteAuto = d.findChild<QCheckBox*>(QStringLiteral("White Balance, Automatic"));
        auto* white = d.findChild<QSpinBox*>(QStringLiteral("White Balance Temperature"));
        auto* gain = d.findChild<QSpinBox*>(QStringLiteral("Gain"));
        auto* reset = d.findChild<QPushButton*>(QStringLiteral("Pan, Reset"));
        // Checked together before use, because findChild gives null when no control has that name
        // and the lines below would then crash.
        ASSERT_TRUE(exposure && focusAuto && focus && whiteAuto && white && gain && reset);
        EXPECT_EQ(white->singleStep(), 10);
        EXPECT_EQ(white->minimum(), 2800);
        // Held by the automatic modes until they are switched off.
        EXPECT_FALSE(exposure->parentWidget()->isEnabled());
        EXPECT_FALSE(focus->parentWidget()->isEnabled());
        exposureMode->setCurrentIndex(0);
        // Qt sends activated only when a user picks an entry and not when code sets the index, so
        // the signal is sent by hand to let the dialog act on the choice.
        Q_EMIT exposureMode->activated(0);
        EXPECT_TRUE(exposure->parentWidget()->isEnabled());
        exposure->setValue(100);
        // Each automatic mode is switched off before its value is set, as the value's field is
        // disabled until then.
        focusAuto->setChecked(false);
        focus->setValue(40);
        whiteAuto->setChecked(false);
        white->setValue(5000);
        gain->setValue(30);
        reset->click();
        d.accept();
    });
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOSOURCE, 0, 0), win::TRUE);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 100);
    EXPECT_EQ(camera->controlValue(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(camera->controlValue(V4L2_CID_FOCUS_ABSOLUTE), 40);
    EXPECT_EQ(camera->controlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    EXPECT_EQ(camera->controlValue(V4L2_CID_GAIN), 30);
    // A button control has no value to read back, so the test looks in the list of controls set:
    // one click gives one entry with the value 1.
    EXPECT_EQ(std::count(camera->controlsSet.begin(), camera->controlsSet.end(),
                         std::pair<std::uint32_t, std::int32_t>{V4L2_CID_PAN_RESET, 1}),
              1);
}

// The format, size and rate chosen in Video Format and the controls set in Video Source are
// in use again when the camera is next connected, as after a restart, even once the camera was
// unplugged and forgot its controls; another camera keeps its own.
TEST_F(CameraWindow, ChosenFormatRateAndControlsComeBackForThatCameraOnly) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    answerDialog<CameraFormatDialog>([](CameraFormatDialog& d) {
        auto* f = d.findChild<QComboBox*>(QStringLiteral("format"));
        f->setCurrentIndex(f->findText(QStringLiteral("YUY2")));
        auto* s = d.findChild<QComboBox*>(QStringLiteral("size"));
        s->setCurrentIndex(s->findText(QStringLiteral("320 x 240")));
        auto* r = d.findChild<QComboBox*>(QStringLiteral("rate"));
        r->setCurrentIndex(r->findText(QStringLiteral("15 fps")));
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOFORMAT, 0, 0);
    answerDialog<CameraSourceDialog>([](CameraSourceDialog& d) {
        auto* exposureMode = d.findChild<QComboBox*>(QStringLiteral("Auto Exposure"));
        exposureMode->setCurrentIndex(0);
        Q_EMIT exposureMode->activated(0);
        d.findChild<QSpinBox*>(QStringLiteral("Exposure Time, Absolute"))->setValue(100);
        d.findChild<QSpinBox*>(QStringLiteral("Gain"))->setValue(30);
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    camera->controls = testsupport::webcamControls(); // back to the camera's own defaults
    // With the format cleared and the controls back at their defaults, the values checked after
    // the connect can only come from what was kept for this camera.
    camera->current = {};
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(camera->current.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(camera->current.width, 320u);
    EXPECT_EQ(camera->interval.denominator, 15u);
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("YUY2"));
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 100);
    EXPECT_EQ(camera->controlValue(V4L2_CID_GAIN), 30);

    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    auto other = std::make_shared<ScriptedCamera>();
    other->card = QStringLiteral("Other Cam");
    other->bus = QStringLiteral("usb-0000:00:14.0-2");
    // The same modes at the same node, with a different card and bus: if the choices were kept by
    // node, this camera would start in YUYV 320 x 240.
    other->formats = camera->formats;
    other->controls = testsupport::webcamControls();
    io->plugIn(device.path, other);
    device.card = other->card;
    device.bus = other->bus;
    // The old registry goes first. Assigning a new one straight away would build it while the old
    // one still exists.
    registry.reset();
    useRegistry();
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(other->current.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(other->current.width, 640u);
    EXPECT_NE(other->controlValue(V4L2_CID_GAIN), 30);
}

// A camera that no longer offers the size kept for it starts as a camera new to the program.
TEST_F(CameraWindow, KeptModeTheCameraNoLongerOffersGivesTheDefault) {
    using namespace Qt::Literals::StringLiterals;
    // Written straight to the file, as if left by an earlier run, under the name the device is
    // known by. The format is kept by its V4L2 name, YUYV. The camera has no 1920 x 1080, so the
    // whole entry is passed over and MJPG 640 x 480 is used.
    ASSERT_TRUE(SaveDriverChoices(device.lastingName(), {{u"Format"_s, u"YUYV"_s},
                                                         {u"Width"_s, 1920},
                                                         {u"Height"_s, 1080},
                                                         {u"RateNumerator"_s, 1},
                                                         {u"RateDenominator"_s, 60}}));
    useRegistry();
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(camera->current.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(camera->current.width, 640u);
    // A kept rate the mode does not list gives the mode's fastest.
    ASSERT_TRUE(SaveDriverChoices(device.lastingName(), {{u"Format"_s, u"YUYV"_s},
                                                         {u"Width"_s, 320},
                                                         {u"Height"_s, 240},
                                                         {u"RateNumerator"_s, 1},
                                                         {u"RateDenominator"_s, 60}}));
    // Connecting anew makes the driver read the kept choices again.
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(camera->current.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(camera->current.width, 320u);
    // The kept rate was 1/60, and YUYV at 320 x 240 lists 1/30 and 1/15. Size and format are still
    // honoured, and only the rate falls back to the fastest listed.
    EXPECT_EQ(camera->interval.denominator, 30u);
}

TEST_F(CameraWindow, SourceDialogCancelPutsBackAndDefaultsRestore) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    // Set in the camera itself before the dialog opens, so that Cancel has values to return to
    // that are not the defaults: restoring defaults by mistake would not give manual mode and 500.
    camera->control(V4L2_CID_EXPOSURE_AUTO)->value = V4L2_EXPOSURE_MANUAL;
    camera->control(V4L2_CID_EXPOSURE_ABSOLUTE)->value = 500;
    answerDialog<CameraSourceDialog>([](CameraSourceDialog& d) {
        auto* mode = d.findChild<QComboBox*>(QStringLiteral("Auto Exposure"));
        // The time is changed while the mode is still manual, and then the mode goes to automatic.
        // Cancel thus has to undo two controls that depend on each other.
        d.findChild<QSpinBox*>(QStringLiteral("Exposure Time, Absolute"))->setValue(20);
        mode->setCurrentIndex(1);
        Q_EMIT mode->activated(1);
        d.findChild<QSpinBox*>(QStringLiteral("Brightness"))->setValue(10);
        d.reject();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_ABSOLUTE), 500);
    EXPECT_EQ(camera->controlValue(V4L2_CID_BRIGHTNESS), 128);

    // Brightness runs from 0 to 255, so -1 shows that the dialog was never answered.
    int shownBrightness = -1;
    answerDialog<CameraSourceDialog>([&](CameraSourceDialog& d) {
        d.findChild<QSpinBox*>(QStringLiteral("Brightness"))->setValue(10);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
        shownBrightness = d.findChild<QSpinBox*>(QStringLiteral("Brightness"))->value();
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    EXPECT_EQ(shownBrightness, 128);
    EXPECT_EQ(camera->controlValue(V4L2_CID_BRIGHTNESS), 128);
    // 3 is V4L2_EXPOSURE_APERTURE_PRIORITY, the mode the scripted webcam starts in. The manual
    // mode set above the first dialog is thereby undone as well.
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO),
              3); // the exposure is the camera's again
}

TEST_F(CameraWindow, ManualButtonHoldsExposureFocusAndWhiteBalanceForATake) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    bool freed = false;
    answerDialog<CameraSourceDialog>([&](CameraSourceDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("hold"))->click();
        const auto enabled = [&](const char* name) {
            return d.findChild<QSpinBox*>(QString::fromLatin1(name))->parentWidget()->isEnabled();
        };
        // Looked up while the dialog is open, after the click: the three fields are enabled only
        // once their automatic modes are off.
        freed = enabled("Exposure Time, Absolute") && enabled("Focus, Absolute") &&
                enabled("White Balance Temperature");
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("Auto Exposure"))->currentText(),
                  QStringLiteral("Manual Mode"));
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    EXPECT_TRUE(freed) << "the values the automatic modes held can be set by hand";
    EXPECT_EQ(camera->controlValue(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->controlValue(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(camera->controlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(camera->controlValue(V4L2_CID_BRIGHTNESS), 128) << "other controls are left alone";
}

TEST_F(CameraWindow, PaletteSamplesAFrameOfItsOwnEachTime) {
    useRegistry();
    ASSERT_TRUE(connectCamera());
    settle();
    // The case delivers no frame after this, so the number rises only by the frames the camera
    // sends while the driver waits for them.
    const std::uint32_t before = camera->nextSequence;
    EXPECT_EQ(send(WM_CAP_PAL_AUTOCREATE, 3, 16), win::TRUE);
    // A palette made from 3 frames needs at least 3 new ones. Sampling one frame three times would
    // raise the number by only 1.
    EXPECT_GE(camera->nextSequence - before, 3u);
}

TEST(RealDevices, LibV4l2RefusesWhatIsNotACamera) {
    QTemporaryDir dev;
    QFile plain(dev.filePath(QStringLiteral("video0")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The real library and not the scripted layer, tried on an ordinary file so that no camera is
    // needed.
    const auto io = libv4l2Io();
    EXPECT_TRUE(listV4l2CaptureDevices(*io, dev.path()).empty());
    EXPECT_EQ(io->open(dev.filePath(QStringLiteral("video0"))), -1); // libv4l2 asks it at open
    // errno is read straight after the open, before another call can change it. ENOTTY is what the
    // kernel answers when a device request is made to a plain file.
    EXPECT_EQ(errno, ENOTTY);

    V4l2Device gone;
    // No file has this name. The driver must tell it as an unplugged camera, under the card name
    // it was given, since there is no device to ask.
    gone.path = dev.filePath(QStringLiteral("video9"));
    gone.card = QStringLiteral("Gone Cam");
    V4l2Driver driver(gone, io);
    QString error;
    EXPECT_FALSE(driver.connect(error));
    EXPECT_EQ(error, QStringLiteral("Gone Cam: camera unplugged"));
}
