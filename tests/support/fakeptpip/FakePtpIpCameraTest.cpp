// libgphoto2's own PTP/IP driver (the "PTP/IP Camera" of Debian's libgphoto2) against the fake
// camera: what a still-camera driver will see of it, and each fault as libgphoto2 reports it.

#include "support/fakeptpip/FakePtpIpCamera.h"
#include "support/fakeptpip/GphotoSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <turbojpeg.h>

namespace fakeptpip {
namespace {

using namespace std::chrono_literals;

// The camera's picture folder as libgphoto2 names it: the store first, then the folders on the
// card.
const std::string Folder = "/store_00010001/DCIM/100KDRNO";

struct JpegSize {
    int width = 0;
    int height = 0;
};

// Reads the header only, so it tells the size but not whether the picture data behind it is whole.
// Nothing comes back when the header cannot be parsed.
std::optional<JpegSize> jpegSize(const Bytes& jpeg) {
    tjhandle decoder = tjInitDecompress();
    JpegSize size;
    int subsampling = 0;
    int colours = 0;
    const bool read = tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &size.width,
                                          &size.height, &subsampling, &colours) == 0;
    tjDestroy(decoder);
    return read ? std::optional(size) : std::nullopt;
}

fakeptpip::Setup onAnyPort() {
    fakeptpip::Setup setup;
    // Port 0 has the system pick a free one, so tests running side by side do not fight over the
    // default 15740.
    setup.port = 0;
    return setup;
}

// Every test gets a fresh camera and a session pointed at it but not yet connected, so a fault can
// be scripted before the handshake.
class FakePtpIpCamera : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A write to a camera that went away must give an error, not end the program.
        std::signal(SIGPIPE, SIG_IGN);
        // libgphoto2 loads every driver to learn what it can do, and unloads them before the
        // leak check could name them (see main).
        for (const char* folder : {GPHOTO2_CAMLIBS, GPHOTO2_IOLIBS}) {
            for (const auto& driver : std::filesystem::directory_iterator(folder)) {
                if (driver.path().extension() == ".so") {
                    // RTLD_NODELETE keeps the driver mapped even after libgphoto2 closes it, so
                    // the handle is not kept.
                    dlopen(driver.path().c_str(), RTLD_NOW | RTLD_NODELETE);
                }
            }
        }
    }

    explicit FakePtpIpCamera(fakeptpip::Setup setup = onAnyPort())
        : camera(std::move(setup)), gphoto(camera.portPath()) {}

    void TearDown() override {
        // The camera is still alive here, as members are destroyed after TearDown(), so its log
        // can show what libgphoto2 asked before the failure.
        if (HasFailure()) {
            for (const std::string& line : camera.log()) {
                std::cerr << "camera: " << line << "\n";
            }
        }
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on.
    void connect() { ASSERT_EQ(gphoto.connect(), GP_OK); }

    // Events until a file is added, or the time is up; libgphoto2's waits over PTP/IP end
    // long before the 100 ms asked, so this polls.
    std::vector<Added> eventsUntilFileAdded(std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::vector<Added> seen;
        Added e;
        // Ends on the deadline, on an error from libgphoto2 or on an added file. In the first two
        // cases the events seen so far are returned, so callers check that the last one is a file.
        while (std::chrono::steady_clock::now() < deadline && gphoto.waitForEvent(100, e) == GP_OK) {
            if (e.type != GP_EVENT_TIMEOUT) {
                seen.push_back(e);
            }
            // Stops at the first file, leaving later events for the next call; the RAW plus JPEG
            // test relies on this.
            if (e.type == GP_EVENT_FILE_ADDED) {
                break;
            }
        }
        return seen;
    }

    // Declared before gphoto because the session is built from camera.portPath(), which needs the
    // port already chosen. It also means the session is destroyed first, while the camera still
    // serves.
    Camera camera;
    GphotoSession gphoto;
};

TEST_F(FakePtpIpCamera, ConnectsOverBothChannelsAndOpensASession) {
    connect();
    std::string summary;
    ASSERT_EQ(gphoto.summary(summary), GP_OK);
    EXPECT_NE(summary.find("Model: PTP/IP Test Camera"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Serial Number: KDR-0001"), std::string::npos) << summary;
    // The default capacity of 8 << 30 bytes, with no picture taken yet.
    EXPECT_NE(summary.find("Free Space (Bytes): 8589934592"), std::string::npos) << summary;
    EXPECT_TRUE(camera.connected());
    // Later waits start from this line, which proves that they came after the connect. Were it -1,
    // it would turn into a huge start index and those waits would fail too.
    const int connected = camera.waitFor("connect");
    EXPECT_GE(camera.waitFor("OpenSession 0x00000001", connected), 0);
    EXPECT_GE(camera.waitFor("GetDeviceInfo", connected), 0);

    EXPECT_EQ(gphoto.disconnect(), GP_OK);
    EXPECT_GE(camera.waitFor("CloseSession", connected), 0);
    EXPECT_GE(camera.waitFor("drop", connected), 0);
    EXPECT_FALSE(camera.connected());
}

TEST_F(FakePtpIpCamera, ANewHostTakesOverFromTheOldOne) {
    connect();
    // The log's length now is the index of the next line, so the wait below cannot match an
    // earlier "drop".
    const std::size_t before = camera.log().size();
    GphotoSession other(camera.portPath());
    ASSERT_EQ(other.connect(), GP_OK);
    EXPECT_GE(camera.waitFor("drop", before), 0);
    Bytes preview;
    EXPECT_EQ(other.preview(preview), GP_OK);
    // GP_OK is 0 and libgphoto2's errors are negative, so this accepts whichever error the broken
    // connection gives.
    EXPECT_LT(gphoto.preview(preview), GP_OK); // the old host's connection is gone
}

struct SettingCase {
    const char* name; // in libgphoto2's configuration tree
    std::uint16_t code;
    const char* current;
    std::vector<std::string> choices;
    const char* chosen;
    std::int64_t reaches; // the property value the camera holds after the change
};

// googletest finds this by argument lookup and prints the setting's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

class CameraSettings : public FakePtpIpCamera, public testing::WithParamInterface<SettingCase> {};

// Checks both directions: the camera's value and choices as libgphoto2 words them, then a chosen
// label travelling back as the number the camera stores. For "shutterspeed", "0.0333s" must arrive
// as 333.
TEST_P(CameraSettings, ShowTheirChoicesAndAChangeReachesTheCamera) {
    const SettingCase& c = GetParam();
    connect();
    std::vector<std::string> names;
    ASSERT_EQ(gphoto.configNames(names), GP_OK);
    EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end());
    const std::string name = c.name;
    std::string value;
    ASSERT_EQ(gphoto.value(name, value), GP_OK);
    EXPECT_EQ(value, c.current);
    std::vector<std::string> choices;
    ASSERT_EQ(gphoto.choices(name, choices), GP_OK);
    EXPECT_EQ(choices, c.choices);

    const std::size_t before = camera.log().size();
    ASSERT_EQ(gphoto.set(name, c.chosen), GP_OK);
    // The trailing star leaves the value open, since the next check reads it from the camera
    // itself.
    EXPECT_GE(camera.waitFor("set " + hex(c.code) + "*", before), 0);
    EXPECT_EQ(camera.setting(c.code)->value, c.reaches);
}

// Current values and choices mirror Setup::standardSettings(), in the same order, so a change
// there must be made here too.
INSTANTIATE_TEST_SUITE_P(
    OfAStillCamera, CameraSettings,
    testing::Values(
        SettingCase{"iso", ptp::prop::ExposureIndex, "400",
                    {"100", "200", "400", "800", "1600", "3200"}, "800", 800},
        // Shown in seconds, as libgphoto2 shows a Nikon's exposure times.
        SettingCase{"shutterspeed", ptp::prop::ExposureTime, "0.0080s",
                    {"0.0010s", "0.0040s", "0.0080s", "0.0166s", "0.0333s", "0.0666s", "0.1250s",
                     "0.2500s", "1.0000s"},
                    "0.0333s", 333},
        SettingCase{"f-number", ptp::prop::FNumber, "f/5.6",
                    {"f/2.8", "f/4", "f/5.6", "f/8", "f/11", "f/16"}, "f/11", 1100},
        SettingCase{"whitebalance", ptp::prop::WhiteBalance, "Automatic",
                    {"Manual", "Automatic", "Daylight", "Fluorescent", "Tungsten", "Flash"},
                    "Tungsten", 6},
        SettingCase{"focusmode", ptp::prop::FocusMode, "AF-S",
                    {"Manual", "AF-S", "AF-C"}, "Manual", 1},
        SettingCase{"expprogram", ptp::prop::ExposureProgramMode, "P",
                    {"M", "P", "A", "S"}, "M", 1},
        SettingCase{"imagequality", ptp::prop::CompressionSetting, "JPEG Fine",
                    {"JPEG Basic", "JPEG Normal", "JPEG Fine", "NEF (Raw)", "NEF+Fine"},
                    "NEF+Fine", 7}),
    [](const testing::TestParamInfo<SettingCase>& row) {
        // Test names may not hold a hyphen, so "f-number" becomes "fnumber".
        std::string name = row.param.name;
        std::erase(name, '-');
        return name;
    });

TEST_F(FakePtpIpCamera, ADialTurnedOnTheCameraComesAsAPropertyEvent) {
    connect();
    camera.turnDial(ptp::prop::ExposureIndex, 1600);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Added e;
    // Passes over empty waits and stops at the first real event, an error or the deadline; the
    // type check below tells them apart.
    while (std::chrono::steady_clock::now() < deadline && gphoto.waitForEvent(100, e) == GP_OK &&
           e.type == GP_EVENT_TIMEOUT) {
    }
    EXPECT_EQ(e.type, GP_EVENT_UNKNOWN);
    EXPECT_EQ(e.text, "PTP Property 500f changed, \"iso\" to \"1600\"");
    std::string value;
    // Asked again by name, to show that libgphoto2 gives the new value and not one it kept from
    // before.
    ASSERT_EQ(gphoto.value("iso", value), GP_OK);
    EXPECT_EQ(value, "1600");
}

TEST_F(FakePtpIpCamera, ACaptureDownloadsExactlyTheBytesTheCameraServed) {
    connect();
    CameraFilePath path{};
    ASSERT_EQ(gphoto.capture(path), GP_OK);
    EXPECT_EQ(std::string(path.folder), Folder);
    EXPECT_EQ(std::string(path.name), "DSC_0001.JPG");
    // Asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(camera.captured().size(), 1u);
    const StoredObject shot = camera.captured().front();

    Bytes bytes;
    ASSERT_EQ(gphoto.download(path.folder, path.name, bytes), GP_OK);
    EXPECT_EQ(bytes, shot.bytes);
    ASSERT_TRUE(jpegSize(bytes));
    EXPECT_EQ(jpegSize(bytes)->width, 1200);
    EXPECT_EQ(jpegSize(bytes)->height, 800);
    // Compares an optional with a number, so a picture without a readable counter fails as well.
    EXPECT_EQ(pictureCounter(bytes), shot.counter);
    EXPECT_GE(camera.waitFor("GetObject " + hex(shot.handle)), 0);
}

TEST_F(FakePtpIpCamera, TriggeredCapturesComeAsFileAddedEventsWithCountersInOrder) {
    connect();
    std::vector<std::uint32_t> counters;
    for (int shot = 1; shot <= 3; ++shot) {
        ASSERT_EQ(gphoto.trigger(), GP_OK);
        const std::vector<Added> events = eventsUntilFileAdded();
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().type, GP_EVENT_FILE_ADDED);
        EXPECT_EQ(events.back().folder, Folder);
        char name[16];
        // Shot 1 gives "DSC_0001.JPG", 12 characters and the terminator, which fits the 16.
        std::snprintf(name, sizeof(name), "DSC_%04d.JPG", shot);
        EXPECT_EQ(events.back().name, name);
        Bytes bytes;
        ASSERT_EQ(gphoto.download(events.back().folder, events.back().name, bytes), GP_OK);
        // captured() is ordered oldest first, so its last entry is the shot just triggered.
        EXPECT_EQ(bytes, camera.captured().back().bytes);
        counters.push_back(pictureCounter(bytes).value_or(0));
    }
    // Only the order matters here: a later still must show a higher counter, however large the
    // step.
    EXPECT_LT(counters[0], counters[1]);
    EXPECT_LT(counters[1], counters[2]);
}

TEST_F(FakePtpIpCamera, RawPlusJpegAddsTheRawFileThenTheJpegOfOneExposure) {
    connect();
    ASSERT_EQ(gphoto.set("imagequality", "NEF+Fine"), GP_OK);
    ASSERT_EQ(gphoto.trigger(), GP_OK);
    // One trigger makes two files, so two calls are needed, each ending at its own file.
    const std::vector<Added> raw = eventsUntilFileAdded();
    const std::vector<Added> jpeg = eventsUntilFileAdded();
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(raw.back().name, "DSC_0001.NEF");
    EXPECT_EQ(jpeg.back().name, "DSC_0001.JPG");
    const std::vector<StoredObject> files = camera.captured();
    ASSERT_EQ(files.size(), 2u);
    Bytes bytes;
    ASSERT_EQ(gphoto.download(Folder, "DSC_0001.NEF", bytes), GP_OK);
    EXPECT_EQ(bytes, files[0].bytes);
    ASSERT_EQ(gphoto.download(Folder, "DSC_0001.JPG", bytes), GP_OK);
    EXPECT_EQ(bytes, files[1].bytes);
    // One exposure advances the picture counter once, so both files carry the same number.
    EXPECT_EQ(files[0].counter, files[1].counter);

    // gp_camera_capture names the last file of the exposure.
    CameraFilePath path{};
    // The quality is still NEF+Fine, so this second exposure makes a pair too, and the JPEG is the
    // later of the two.
    ASSERT_EQ(gphoto.capture(path), GP_OK);
    EXPECT_EQ(std::string(path.name), "DSC_0002.JPG");
}

TEST_F(FakePtpIpCamera, ADeletedFileLeavesTheCard) {
    connect();
    CameraFilePath path{};
    ASSERT_EQ(gphoto.capture(path), GP_OK);
    // Taken from captured(), which keeps deleted files, while object() looks only at what is on
    // the card now. That difference lets the test see the file go.
    const std::uint32_t handle = camera.captured().front().handle;
    ASSERT_TRUE(camera.object(handle));
    ASSERT_EQ(gphoto.remove(path.folder, path.name), GP_OK);
    EXPECT_FALSE(camera.object(handle));
    Bytes bytes;
    // The download must fail too, so libgphoto2 may not serve the deleted file from something it
    // kept.
    EXPECT_LT(gphoto.download(path.folder, path.name, bytes), GP_OK);
}

TEST_F(FakePtpIpCamera, APreviewIsTheViewFindersJpegAtThePreviewSize) {
    connect();
    Bytes first;
    ASSERT_EQ(gphoto.preview(first), GP_OK);
    EXPECT_TRUE(camera.inLiveView());
    // libgphoto2 drops the first picture after StartLiveView and hands on the JPEG without
    // the view finder's header block.
    EXPECT_EQ(first, camera.lastPreview());
    ASSERT_TRUE(jpegSize(first));
    EXPECT_EQ(jpegSize(first)->width, 640);
    EXPECT_EQ(jpegSize(first)->height, 424);
    // Together with the byte comparison above, this ties the stamped picture to the counter the
    // camera recorded for it.
    EXPECT_EQ(pictureCounter(first), camera.lastPreviewCounter());

    Bytes second;
    const std::size_t before = camera.log().size();
    ASSERT_EQ(gphoto.preview(second), GP_OK);
    // Exactly one more: in running live view no picture is dropped between two previews, unlike at
    // the start.
    EXPECT_EQ(pictureCounter(second), pictureCounter(first).value_or(0) + 1);
    // A timeout of 0 ms looks at the log once. That is enough, since the preview has already
    // returned and any StartLiveView would have been logged before it.
    EXPECT_LT(camera.waitFor("StartLiveView", before, 0ms), 0); // it stays in live view
}

class CameraWithoutLiveView : public FakePtpIpCamera {
protected:
    // Static because it runs to make the base class's argument, before any part of the fixture
    // exists.
    static fakeptpip::Setup noLiveView() {
        fakeptpip::Setup setup = onAnyPort();
        setup.liveView = false;
        return setup;
    }
    CameraWithoutLiveView() : FakePtpIpCamera(noLiveView()) {}
};

TEST_F(CameraWithoutLiveView, RefusesPreviewsButCaptures) {
    connect();
    Bytes preview;
    // The exact code matters: it sets a camera that has no live view apart from one whose live
    // view failed.
    EXPECT_EQ(gphoto.preview(preview), GP_ERROR_NOT_SUPPORTED);
    CameraFilePath path{};
    EXPECT_EQ(gphoto.capture(path), GP_OK);
}

// --- Faults ---

TEST_F(FakePtpIpCamera, ABusyCameraRefusesTheSessionAsBusy) {
    // Set before connecting, so the fault meets the opening of the session and not a later call.
    camera.setBusy(true);
    EXPECT_EQ(gphoto.connect(), GP_ERROR_CAMERA_BUSY);
    ASSERT_FALSE(gphoto.errors().empty());
    EXPECT_EQ(gphoto.errors().back(), "PTP Device Busy");

    camera.setBusy(false);
    // The same session object connects after its failed attempt; no new one is needed.
    EXPECT_EQ(gphoto.connect(), GP_OK);
}

TEST_F(FakePtpIpCamera, ACameraBusyAtTheShutterRefusesTheTrigger) {
    connect();
    camera.setBusy(true);
    // Here the session is already open, so the trigger itself meets the busy answer, and the next
    // one goes through without reconnecting.
    EXPECT_EQ(gphoto.trigger(), GP_ERROR_CAMERA_BUSY);
    EXPECT_TRUE(camera.captured().empty());
    camera.setBusy(false);
    EXPECT_EQ(gphoto.trigger(), GP_OK);
}

TEST_F(FakePtpIpCamera, ACameraThatDropsMidSessionFailsTheNextCallAndTakesANewSession) {
    connect();
    Bytes preview;
    ASSERT_EQ(gphoto.preview(preview), GP_OK);
    camera.disconnect();
    // The first call after the drop reports it; libgphoto2 does not reconnect by itself, so
    // connect() must be called again.
    EXPECT_LT(gphoto.preview(preview), GP_OK);
    EXPECT_FALSE(camera.connected());
    EXPECT_EQ(gphoto.connect(), GP_OK);
    EXPECT_EQ(gphoto.preview(preview), GP_OK);
}

TEST_F(FakePtpIpCamera, ADropDuringTheDownloadFailsItAndTheFileStaysOnTheCard) {
    connect();
    CameraFilePath path{};
    ASSERT_EQ(gphoto.capture(path), GP_OK);
    // Scripted after the capture, so it is the download's own GetObject that meets the drop.
    camera.dropOn(ptp::op::GetObject);
    Bytes bytes;
    EXPECT_LT(gphoto.download(path.folder, path.name, bytes), GP_OK);
    // A failed download leaves no partial bytes behind for a caller to mistake for a picture.
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(camera.object(camera.captured().front().handle));
}

TEST_F(FakePtpIpCamera, AnUnpluggedCameraRefusesConnectsUntilItIsBack) {
    connect();
    camera.unplug();
    // The old session's socket is gone and the port is closed, so this new connect is refused and
    // comes back as an I/O error.
    EXPECT_EQ(gphoto.connect(), GP_ERROR_IO);
    camera.plugBack();
    EXPECT_EQ(gphoto.connect(), GP_OK);
}

TEST_F(FakePtpIpCamera, AFullCardRefusesTheTriggerAndMakesNoFile) {
    connect();
    camera.setFullCard(FullCard::RefusesCapture);
    // libgphoto2 gives only its general error here, so the cause has to be read from the message
    // text below.
    EXPECT_EQ(gphoto.trigger(), GP_ERROR);
    ASSERT_FALSE(gphoto.errors().empty());
    EXPECT_EQ(gphoto.errors().back(), "PTP Store Full");
    EXPECT_TRUE(camera.captured().empty());
}

TEST_F(FakePtpIpCamera, ACardThatFillsDuringTheCaptureFailsItAsOutOfMemory) {
    connect();
    camera.setFullCard(FullCard::FillsDuringCapture);
    CameraFilePath path{};
    // Uses capture(), which waits for the outcome, because the camera accepts the command and
    // reports the full card only in a later event. In contrast to the refusal at the trigger, this
    // has an error code of its own.
    EXPECT_EQ(gphoto.capture(path), GP_ERROR_NO_MEMORY);
    ASSERT_FALSE(gphoto.errors().empty());
    EXPECT_EQ(gphoto.errors().back(), "Camera memorycard ran full during capture.");
}

TEST_F(FakePtpIpCamera, ACaptureThatNeverCompletesAddsNoFileUntilTheCameraGoes) {
    connect();
    camera.setCaptureCompletes(false);
    ASSERT_EQ(gphoto.trigger(), GP_OK);
    // A short limit is enough to show that nothing comes; the default of 10 s would only slow the
    // test, as no file will end the wait.
    const std::vector<Added> events = eventsUntilFileAdded(300ms);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(camera.captured().empty());

    // gp_camera_capture waits for CaptureComplete without a limit of its own: only the
    // camera going away ends it.
    GphotoSession other(camera.portPath());
    // The camera serves one host at a time, so the first session is ended in order before the
    // second connects.
    gphoto.disconnect();
    ASSERT_EQ(other.connect(), GP_OK);
    const std::size_t before = camera.log().size();
    // Runs on a second thread because the capture blocks until the camera goes, and this thread
    // has to make it go.
    auto capture = std::async(std::launch::async, [&] {
        CameraFilePath path{};
        return other.capture(path);
    });
    // Waits until the camera has the command; a disconnect before that would test a failed start,
    // not a capture cut off while waiting.
    ASSERT_GE(camera.waitFor("InitiateCapture*", before), 0);
    camera.disconnect();
    EXPECT_LT(capture.get(), GP_OK);
    EXPECT_TRUE(camera.captured().empty());
}

TEST_F(FakePtpIpCamera, AStoppedViewFinderGivesEmptyPreviewsUntilItSendsAgain) {
    connect();
    Bytes preview;
    ASSERT_EQ(gphoto.preview(preview), GP_OK);
    camera.setPreviewStopped(true);
    // A stopped view finder is reported as success with no bytes, so a caller has to check for an
    // empty picture as well as the result.
    EXPECT_EQ(gphoto.preview(preview), GP_OK);
    EXPECT_TRUE(preview.empty());
    camera.setPreviewStopped(false);
    EXPECT_EQ(gphoto.preview(preview), GP_OK);
    // Comparing with the last preview served shows that this is a new picture and not the one from
    // before the stop.
    EXPECT_EQ(preview, camera.lastPreview());
}

} // namespace
} // namespace fakeptpip
