// The still-camera driver through the real libgphoto2 and its PTP/IP driver, against the
// project's fake PTP/IP camera on loopback: listed once its address is added, its live view the
// live picture, a take of five grabs with the files the camera made, and its faults.

#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/gphoto/StillCameraIo.h"
#include "platform/avicap/gphoto/StillCameras.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/MessageBox.h"
#include "support/CaptureWindowHarness.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedStillCamera.h"
#include "support/fakeptpip/FakePtpIpCamera.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <cstdlib>

using namespace avicap;

// libgphoto2's drivers keep a few blocks they never free and are unloaded before the leak
// check; only the slow unwinder finds libgphoto2 itself on those stacks, which the test main's
// suppressions name.
extern "C" const char* __lsan_default_options() { // NOLINT(bugprone-reserved-identifier)
    return "fast_unwind_on_malloc=0";
}

namespace {

// libgphoto2 keeps the host's PTP/IP identity in $HOME/.gphoto: a home of the test's own,
// set before the library first reads it.
const bool ownHome = [] {
    static char home[] = "/tmp/kadrino-gphoto-XXXXXX";
    return mkdtemp(home) && setenv("HOME", home, 1) == 0;
}();

class PtpIpCamera : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ownHome);
        QFile::remove(DriverChoicesFile());
        setup.port = 0;
        camera = std::make_unique<fakeptpip::Camera>(setup);
        address = QString::fromStdString(camera->portPath()).mid(6); // after "ptpip:"
        ASSERT_TRUE(AddNetworkCamera(address));
        DriverRegistry::instance().setStillCameraIo(libgphotoIo());
    }
    void TearDown() override {
        harness.send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
        DriverRegistry::instance().setStillCameraIo(
            std::make_shared<testsupport::ScriptedStillIo>());
    }
    // The camera's index in the driver list.
    unsigned index() {
        const auto& entries = DriverRegistry::instance().entries();
        for (unsigned i = 0; i < entries.size(); ++i) {
            if (entries[i].name == QStringLiteral("PTP/IP Camera at ") + address) {
                return i;
            }
        }
        ADD_FAILURE() << "not listed";
        return 0;
    }
    LRESULT send(UINT message, WPARAM w, LPARAM l) { return harness.send(message, w, l); }
    bool grab() { return send(WM_CAP_SINGLE_FRAME, 0, 0) == win::TRUE; }
    std::vector<FrameOriginal> takeOriginals() {
        std::vector<FrameOriginal> got;
        send(WM_CAP_TAKE_ORIGINALS, 0, reinterpret_cast<LPARAM>(&got));
        return got;
    }
    QString captureFile() const { return drive.hostPath(QStringLiteral("cx104.tmp")); }

    fakeptpip::Setup setup;
    std::unique_ptr<fakeptpip::Camera> camera;
    QString address;
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    testsupport::CaptureWindowHarness harness;
};

TEST_F(PtpIpCamera, IsListedShowsItsLiveViewAndATakeOfFiveKeepsWhatItServed) {
    const unsigned at = index();
    EXPECT_EQ(DriverRegistry::instance().entries().back().name, QStringLiteral("Kadrino Test Scene"));
    ASSERT_TRUE(harness.connect(at)) << (harness.status.empty() ? "" : harness.status.back().toStdString());
    send(WM_CAP_SET_PREVIEW, 1, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !harness.widget()->picture().isNull(); }, 10000));
    EXPECT_EQ(harness.widget()->picture().size(), QSize(setup.previewWidth, setup.previewHeight));
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    std::vector<FrameOriginal> originals;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(grab()) << harness.status.back().toStdString();
        for (FrameOriginal& o : takeOriginals()) {
            originals.push_back(std::move(o));
        }
    }
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    const VideoFormat format = harness.widget()->driver()->format();
    EXPECT_EQ(testsupport::capturedFrames(captureFile(), format).size(), 5u);
    EXPECT_EQ(testsupport::ffprobeFrameCount(captureFile()), 5);
    const std::vector<fakeptpip::StoredObject> served = camera->captured();
    ASSERT_EQ(served.size(), 5u);
    ASSERT_EQ(originals.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(originals[i].name, QString::fromStdString(served[i].name));
        EXPECT_TRUE(originals[i].bytes ==
                    std::vector<std::uint8_t>(served[i].bytes.begin(), served[i].bytes.end()))
            << "original " << i;
    }
}

TEST_F(PtpIpCamera, BusyAtConnectSaysSo) {
    camera->setBusy(true);
    EXPECT_FALSE(harness.connect(index()));
    ASSERT_FALSE(harness.status.empty());
    EXPECT_TRUE(harness.status.back().contains(QStringLiteral("in use by another program")))
        << harness.status.back().toStdString();
}

TEST_F(PtpIpCamera, FullCardAndCameraGoneRefuseTheGrabAndTheTakeGoesOn) {
    ASSERT_TRUE(harness.connect(index()));
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    ASSERT_TRUE(grab());
    camera->setFullCard(fakeptpip::FullCard::RefusesCapture);
    EXPECT_FALSE(grab());
    EXPECT_TRUE(harness.status.back().contains(QStringLiteral("memory card is full")))
        << harness.status.back().toStdString();
    camera->setFullCard(fakeptpip::FullCard::No);
    camera->unplug();
    EXPECT_FALSE(grab());
    EXPECT_TRUE(harness.status.back().contains(QStringLiteral("unplugged or switched off")))
        << harness.status.back().toStdString();
    camera->plugBack();
    ASSERT_TRUE(grab()) << harness.status.back().toStdString();
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
    EXPECT_EQ(testsupport::ffprobeFrameCount(captureFile()), 2);
}

} // namespace
