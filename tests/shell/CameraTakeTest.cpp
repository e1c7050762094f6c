// Takes in the real main window and video window from a camera below the real libv4l2 (the
// fake V4L2 camera), into the movie: the camera's frames as the driver takes each format.

#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/MessageBox.h"
#include "shell/CapTestW.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/fakev4l2/FakeCamera.h"
#include "support/fakev4l2/MovieFrames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct FormatCase {
    const char* name;
    std::uint32_t pixelFormat;
    const char* codec;
    const char* pixels; // not checked when null
};

} // namespace

// Each format gets a take of its own, with a new scratch drive and a new camera, and the movie is
// read back from disk only after both windows are gone.
TEST(CameraTake, EachFormatOfTheCameraReachesTheMovie) {
    const FormatCase cases[] = {
        {"YUYV kept as YUY2", V4L2_PIX_FMT_YUYV, "rawvideo", "yuyv422"},
        {"MJPG kept compressed", V4L2_PIX_FMT_MJPEG, "mjpeg", nullptr},
        {"UYVY converted by libv4lconvert", V4L2_PIX_FMT_UYVY, "rawvideo", "bgr24"},
    };
    // Outlives the loop because every case puts its camera at the same video0 path in this folder.
    // The camera of one case is destroyed at the end of its round, before the next is made.
    QTemporaryDir dev;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDrive drive;
        fakev4l2::Setup setup;
        setup.modes = {{c.pixelFormat, 320, 240, {30}}};
        fakev4l2::FakeCamera camera(dev.filePath(QStringLiteral("video0")).toStdString(), setup);
        // The registry is shared by the whole process, so it is pointed at the camera's folder
        // before any window is made.
        avicap::DriverRegistry::instance().setDeviceFolder(dev.path());
        {
            // The block ends the windows before the movie is examined. The video window is
            // declared second and so destroyed first, which matters because it is given the main
            // window's take and hooks that refer to that window.
            shell::TZozuRazuva window;
            capture::TVideoWindow video(
                window.take(),
                capture::VideoWindowHooks{[&] { return window.CloseButton->isEnabled(); },
                                          {},
                                          [&] { window.StartCapture(); }});
            window.SetVideoWindow(&video);
            window.show();
            video.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return camera->streaming(); }, 5000));
            QTest::mouseClick(window.OpenButton, Qt::LeftButton);
            QTest::mouseClick(window.NextButton, Qt::LeftButton);
            QTest::mouseClick(window.NextButton, Qt::LeftButton);
            ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
            // Start grabs the first frame and each Next click one more: 1 + 2 = 3.
            ASSERT_EQ(window.take().FrameCount, 3);
        }
        capture::ResetCaptureDriverModule();
        const QString movie = drive.hostPath(QStringLiteral("cx103.avi"));
        testsupport::expectCaptureFile(movie, {3, c.codec, 320, 240, c.pixels});
        const auto frames = fakev4l2::filmedFrames(movie);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(frames[i].counter.has_value()) << "frame " << i << " is not the camera's";
            if (i > 0) {
                // Greater, not one more: the camera runs on between clicks, so counters 4, 9, 15
                // pass, while 4, 4 would mean a frame filmed twice.
                EXPECT_GT(*frames[i].counter, *frames[i - 1].counter);
            }
        }
    }
    // Nothing here creates a folder named none, so later tests in the same process are not left
    // pointed at this test's camera.
    avicap::DriverRegistry::instance().setDeviceFolder(
        QDir(dev.path()).filePath(QStringLiteral("none")));
}
