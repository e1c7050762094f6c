/*
 * Drives a capture window through its WM_CAP messages, as a client program would, and checks the
 * answers, status lines, painted pictures and AVI files that come back. The SceneWindow fixture
 * makes the window in a shown host, installs the status callback and connects the last driver of
 * the registry, which must be the test scene. The window's callbacks are plain functions, so they
 * reach the tests through two file-scope variables, the status sink and the frame counter.
 * Captures are named by drive-letter path and read back through the scratch drive's host path.
 * Modal dialogs are answered by a timer queued before the message that opens them.
 */
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestSceneDialogs.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CompressionDialog.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/fs/DriveTable.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/Window.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <set>

using namespace avicap;
using testsupport::ScratchDrive;

namespace {

// One call of the status callback. The text is held as a copy, so it stays readable after the
// callback has returned.
struct StatusLine {
    int id;
    QString text;
};
// The callback has no argument for user data, so it finds the running test's list here. Null
// between tests, when lines are dropped.
std::vector<StatusLine>* statusSink = nullptr;

LRESULT recordStatus(HWND, int id, const char* text) {
    if (statusSink) {
        statusSink->push_back({id, QString::fromLocal8Bit(text)});
    }
    return 1;
}

// Shared by the whole program and not cleared by the fixture: a test that counts frames sets it to
// 0 before it installs the callback.
int darkenings = 0;
// Zeroes just the bytes in use. In the scene's default 24-bit RGB a zero byte is black, so a
// picture made from the frame after this call is wholly black.
LRESULT darkenFrame(HWND, win::VIDEOHDR* header) {
    std::memset(header->lpData, 0, header->dwBytesUsed);
    ++darkenings;
    return 1;
}

// A file that can't be opened reads as empty, so a missing capture shows up as a failed
// comparison.
QByteArray readAll(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A capture window of the machine's registry in a shown host, connected to the test scene.
class SceneWindow : public ::testing::Test {
protected:
    // The order matters: the sink is set before the callback is installed, and the callback before
    // the connect, so that the connect's own status lines are recorded. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        statusSink = &status;
        host.resize(320, 240);
        host.show();
        window = capCreateCaptureWindowA("test", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240,
                                         win::handleFor(&host), 0);
        ASSERT_NE(window, win::NullWindow);
        send(WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(&recordStatus));
        const auto& entries = DriverRegistry::instance().entries();
        // Must hold before the next line: with no entries, size() - 1 would wrap round to a huge
        // index.
        ASSERT_FALSE(entries.empty());
        sceneIndex = static_cast<unsigned>(entries.size() - 1);
        ASSERT_EQ(entries.back().name, TestSceneDriver::Name);
        ASSERT_EQ(send(WM_CAP_DRIVER_CONNECT, sceneIndex, 0), win::TRUE);
        captureWindow = static_cast<CaptureWindow*>(win::widgetFor(window));
    }
    // The window goes while the host, the drive and the status list still exist. The sink is
    // cleared last, so a line sent during the destruction still lands in a living list.
    void TearDown() override {
        win::DestroyWindow(window);
        statusSink = nullptr;
    }

    LRESULT send(UINT message, WPARAM w, LPARAM l) {
        return win::SendMessage(window, message, w, l);
    }
    // Asks for the driver at each call, so a test that has reconnected gets the present one. The
    // cast is unchecked: call it only while the test scene is connected.
    TestSceneDriver& scene() { return *static_cast<TestSceneDriver*>(captureWindow->driver()); }
    LRESULT setCaptureFile(const char* name) {
        return send(WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(name));
    }
    // Asks twice: a null buffer of size 0 returns the bytes needed, then a buffer of that size is
    // filled and parsed. The size varies because an 8-bit format carries its colour table. Needs a
    // connected driver, since without one the size comes back as 0.
    VideoFormat currentFormat() {
        const auto size = static_cast<std::size_t>(send(WM_CAP_GET_VIDEOFORMAT, 0, 0));
        std::vector<std::uint8_t> buffer(size);
        send(WM_CAP_GET_VIDEOFORMAT, size, reinterpret_cast<LPARAM>(buffer.data()));
        VideoFormat f;
        EXPECT_TRUE(VideoFormat::fromPacked(buffer.data(), buffer.size(), f));
        return f;
    }
    bool sawStatus(int id) const {
        return std::any_of(status.begin(), status.end(),
                           [&](const StatusLine& s) { return s.id == id; });
    }

    // Declared first and so destroyed last, after the host widget. A file named c:\cx104.tmp in a
    // message is found at hostPath("cx104.tmp").
    ScratchDrive drive;
    std::vector<StatusLine> status;
    QWidget host;
    HWND window = win::NullWindow;
    CaptureWindow* captureWindow = nullptr;
    unsigned sceneIndex = 0;
};

} // namespace

TEST(DriverDescriptions, TestSceneComesAfterTheCamerasAndBuffersAreCut) {
    const auto& entries = DriverRegistry::instance().entries();
    ASSERT_FALSE(entries.empty());
    char name[80];
    char version[100];
    const auto last = static_cast<UINT>(entries.size() - 1);
    ASSERT_EQ(capGetDriverDescriptionA(last, name, sizeof name, version, sizeof version),
              win::TRUE);
    EXPECT_EQ(QString::fromLatin1(name), TestSceneDriver::Name);
    // Five bytes hold four characters and the closing zero, so the name is cut to "Kadr" and still
    // ends properly.
    char small[5];
    capGetDriverDescriptionA(last, small, sizeof small, version, sizeof version);
    EXPECT_STREQ(small, "Kadr");
    EXPECT_EQ(capGetDriverDescriptionA(last + 1, name, sizeof name, version, sizeof version),
              win::FALSE);
    EXPECT_EQ(capGetDriverDescriptionA(10, name, sizeof name, version, sizeof version), win::FALSE);
}

// The lines checked first come from the connect in SetUp, whose last report is the live line.
TEST_F(SceneWindow, ConnectReportsTheDriverAndItsFormat) {
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().id, IDS_CAP_STAT_LIVE);
    EXPECT_EQ(status.back().text, QStringLiteral("Kadrino Test Scene: 24-bit RGB 320 x 240"));
    // wParam is taken as 16 bits: 0x10000 + the index is the same index.
    EXPECT_EQ(send(WM_CAP_DRIVER_CONNECT, 0x10000u + sceneIndex, 0), win::TRUE);
}

TEST_F(SceneWindow, PreviewShowsTheMovingSceneScaledToTheWindow) {
    send(WM_CAP_SET_SCALE, 1, 0);
    scene().choose(SceneFormat::Rgb24, QSize(160, 120));
    // Called directly, so that exactly one frame is taken per call and the two grabs don't depend
    // on a timer.
    captureWindow->previewFrame();
    const QImage first = host.grab().toImage();
    captureWindow->previewFrame();
    const QImage second = host.grab().toImage();
    std::set<QRgb> colours;
    // One pixel in eight each way is enough to tell a picture from a blank: at a pixel ratio of 1
    // that is 40 x 30 = 1200 samples.
    for (int y = 0; y < first.height(); y += 8) {
        for (int x = 0; x < first.width(); x += 8) {
            colours.insert(first.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 4u) << "the picture is blank";
    EXPECT_NE(first, second) << "the scene does not move";
    // Scaled: the 160 x 120 frame fills the 320 x 240 window, so its lower right is painted.
    EXPECT_NE(first.pixel(310, 230), first.pixel(0, 0));
}

TEST_F(SceneWindow, FrameCallbackChangesShowInThePicture) {
    darkenings = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&darkenFrame));
    send(WM_CAP_SET_SCALE, 1, 0);
    // The callback is given the frame before the picture is made from it, so its zeroes must reach
    // the screen. Were the picture made first, the grab would show the scene's colours.
    captureWindow->previewFrame();
    EXPECT_EQ(darkenings, 1);
    const QImage shot = host.grab().toImage();
    for (int y = 0; y < shot.height(); y += 16) {
        for (int x = 0; x < shot.width(); x += 16) {
            ASSERT_EQ(qGray(shot.pixel(x, y)), 0) << x << "," << y;
        }
    }
}

TEST_F(SceneWindow, PreviewRunsAtThePreviewRate) {
    darkenings = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&darkenFrame));
    // The rate is a period in milliseconds: 50 means 20 frames a second.
    send(WM_CAP_SET_PREVIEWRATE, 50, 0);
    send(WM_CAP_SET_PREVIEW, 1, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return darkenings >= 2; }, 5000));
    send(WM_CAP_SET_PREVIEW, 0, 0);
    const int frames = darkenings;
    // Three periods of 50 ms, long enough for a timer still running to add a frame.
    QTest::qWait(150);
    EXPECT_EQ(darkenings, frames) << "preview off stops the frames";
}

// A period of a minute: no frame of the preview timer comes while these run, so a picture
// there came with the preview's start.
constexpr WPARAM OneMinute = 60000;

TEST_F(SceneWindow, FirstPictureComesAsThePreviewStartsNotAPeriodLater) {
    darkenings = 0;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&darkenFrame));
    send(WM_CAP_SET_PREVIEWRATE, OneMinute, 0);
    send(WM_CAP_SET_PREVIEW, 1, 0);
    // The first frame waits for the event loop. A client's callback must not be entered from
    // inside its own message that starts the preview.
    EXPECT_EQ(darkenings, 0) << "the frame callback ran before the preview's start returned";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !captureWindow->picture().isNull(); }, 5000));
    // Far less than the minute's period, so a second frame in this time could only come from the
    // start taking one twice.
    QTest::qWait(50);
    EXPECT_EQ(darkenings, 1) << "the next frame comes at the preview rate";
    // Started again within the period: the picture is fresh, no frame is taken for it.
    send(WM_CAP_SET_PREVIEW, 0, 0);
    send(WM_CAP_SET_PREVIEW, 1, 0);
    QTest::qWait(50);
    EXPECT_EQ(darkenings, 1);
}

TEST_F(SceneWindow, DriverConnectedWithThePreviewOnShowsItsPictureAtOnce) {
    send(WM_CAP_SET_PREVIEWRATE, OneMinute, 0);
    send(WM_CAP_SET_PREVIEW, 1, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !captureWindow->picture().isNull(); }, 5000));
    // The same index still counts as a new connect: the old picture is dropped and the preview
    // stays on. With a period of a minute, the picture awaited below can only come from the
    // connect.
    ASSERT_EQ(send(WM_CAP_DRIVER_CONNECT, sceneIndex, 0), win::TRUE);
    EXPECT_TRUE(captureWindow->picture().isNull()) << "the old driver's picture stayed";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !captureWindow->picture().isNull(); }, 5000));
}

TEST_F(SceneWindow, PreviewEndedBeforeItsFirstFrameTakesNone) {
    // Two ways to end a preview whose first frame is still waiting in the event loop: switching it
    // off, with wParam 0, and disconnecting the driver. The waiting frame must be given up in
    // both.
    for (const UINT end : {WM_CAP_SET_PREVIEW, WM_CAP_DRIVER_DISCONNECT}) {
        SCOPED_TRACE(end);
        // Gives each pass a new connect with no picture, so that the null picture checked at the
        // end belongs to this pass.
        ASSERT_EQ(send(WM_CAP_DRIVER_CONNECT, sceneIndex, 0), win::TRUE);
        darkenings = 0;
        send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&darkenFrame));
        send(WM_CAP_SET_PREVIEW, 1, 0);
        send(end, 0, 0);
        QTest::qWait(50);
        EXPECT_EQ(darkenings, 0);
        EXPECT_TRUE(captureWindow->picture().isNull());
    }
}

namespace {

// What ffprobe should report for a capture in one scene format. The MJPG case has a null
// pixelFormat and so names none.
struct FormatCase {
    SceneFormat kind;
    const char* codec;
    const char* pixelFormat;
};

// Answers the next modal dialog from the event loop.
template <typename Dialog, typename Answer> void answerDialog(Answer answer) {
    // Queue this before sending the message that opens the dialog: the message returns only once
    // the dialog closes, and the timer fires in the dialog's own event loop. The answer is
    // captured by copy because this function has returned by then.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

} // namespace

TEST_F(SceneWindow, SingleFrameCaptureInEveryFormatIsReadByFfmpeg) {
    const FormatCase cases[] = {
        {SceneFormat::Palette8, "rawvideo", "pal8"}, {SceneFormat::Rgb565, "rawvideo", "rgb565le"},
        {SceneFormat::Rgb24, "rawvideo", "bgr24"},   {SceneFormat::Rgb32, "rawvideo", "bgra"},
        {SceneFormat::Yuy2, "rawvideo", "yuyv422"},  {SceneFormat::Mjpg, "mjpeg", nullptr},
    };
    // Set once for the whole loop: each open starts the file afresh, which is why every pass finds
    // 2 frames and not a growing count.
    ASSERT_EQ(setCaptureFile("c:\\cx104.tmp"), win::TRUE);
    const QString file = drive.hostPath(QStringLiteral("cx104.tmp"));
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(sceneFormatName(c.kind).toStdString());
        scene().choose(c.kind, QSize(320, 240));
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE);
        EXPECT_EQ(status.back().text, QStringLiteral("2 frames captured to c:\\cx104.tmp"));
        testsupport::expectCaptureFile(file, {2, c.codec, 320, 240, c.pixelFormat});
    }
}

TEST_F(SceneWindow, ReopenedCaptureStartsAtTheSameOffsetAndGrowsByBlocks) {
    ASSERT_EQ(setCaptureFile("c:\\cx104.tmp"), win::TRUE);
    const QString file = drive.hostPath(QStringLiteral("cx104.tmp"));
    scene().choose(SceneFormat::Mjpg, QSize(320, 240)); // frames of differing sizes
    // The offset depends on the format, so it is worked out after the scene's format is chosen.
    const std::uint32_t first = CaptureFileWriter::firstFrameOffset(currentFormat());
    ASSERT_EQ(first % 512, 0u);
    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    send(WM_CAP_SINGLE_FRAME, 0, 0);
    send(WM_CAP_SINGLE_FRAME, 0, 0);
    send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
    const QByteArray whole = readAll(file);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(whole.constData());
    // The first frame's chunk tag stands right at the offset and the "movi" list tag in the four
    // bytes before it, so the padding up to a multiple of 512 must lie ahead of the list.
    EXPECT_EQ(whole.mid(static_cast<int>(first), 4), QByteArray("00db"));
    EXPECT_EQ(whole.mid(static_cast<int>(first) - 4, 4), QByteArray("movi"));
    // A RIFF size leaves out the tag and the size field themselves: a file of 102400 bytes stores
    // 102392.
    EXPECT_EQ(win::loadLE32(bytes + 4), static_cast<std::uint32_t>(whole.size() - 8));

    ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE);
    qint64 length = QFileInfo(file).size();
    // Opening cuts away the two earlier frames at once, leaving only the header part before the
    // first frame is written.
    EXPECT_EQ(length, first);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::TRUE);
        const qint64 grown = QFileInfo(file).size();
        EXPECT_GT(grown, length);
        // MJPG frames differ in length, yet the file grows by whole blocks: a chunk of 5000 bytes
        // would take 10 blocks, 5120 bytes.
        EXPECT_EQ(grown % 512, 0);
        if (i == 0) {
            EXPECT_EQ(readAll(file).mid(static_cast<int>(first), 4), QByteArray("00db"));
        }
        length = grown;
    }
    send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
    // 3 and not 5: the frames of the first capture are neither kept nor counted.
    EXPECT_EQ(testsupport::ffprobeFrameCount(file), 3);
}

TEST_F(SceneWindow, CompressionChosenInItsDialogMakesTheCaptureMjpg) {
    ASSERT_EQ(setCaptureFile("c:\\cx104.tmp"), win::TRUE);
    answerDialog<CompressionDialog>([](CompressionDialog& d) {
        // Picks the button by its place among the dialog's children, so a radio button added ahead
        // of it would change what this test chooses.
        d.findChildren<QRadioButton*>().at(1)->setChecked(true);
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOCOMPRESSION, 0, 0);
    EXPECT_EQ(currentFormat().header.biBitCount, 24); // the driver's own format is unchanged
    send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0);
    send(WM_CAP_SINGLE_FRAME, 0, 0);
    send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
    const QString file = drive.hostPath(QStringLiteral("cx104.tmp"));
    EXPECT_EQ(testsupport::ffprobeStreamField(file, QStringLiteral("codec_name")),
              QStringLiteral("mjpeg"));
    EXPECT_EQ(testsupport::ffprobeFrameCount(file), 1);
}

TEST_F(SceneWindow, FormatAndSourceDialogsChangeTheScene) {
    answerDialog<SceneFormatDialog>([](SceneFormatDialog& d) {
        // The boxes are told apart by order, format first and size second. A text that isn't
        // offered gives index -1, which leaves the box with nothing selected.
        auto combos = d.findChildren<QComboBox*>();
        combos.at(0)->setCurrentIndex(combos.at(0)->findText(QStringLiteral("YUY2")));
        combos.at(1)->setCurrentIndex(combos.at(1)->findText(QStringLiteral("640 x 480")));
        d.accept();
    });
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOFORMAT, 0, 0), win::TRUE);
    const VideoFormat f = currentFormat();
    EXPECT_EQ(f.header.biCompression, win::FourCC("YUY2"));
    EXPECT_EQ(f.header.biWidth, 640);
    EXPECT_EQ(status.back().text, QStringLiteral("Kadrino Test Scene: YUY2 640 x 480"));

    answerDialog<SceneSourceDialog>([](SceneSourceDialog& d) {
        d.findChild<QSlider*>(QStringLiteral("brightness"))->setValue(40);
        d.findChild<QSlider*>(QStringLiteral("speed"))->setValue(0);
        d.accept();
    });
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOSOURCE, 0, 0), win::TRUE);
    EXPECT_EQ(scene().settings().brightness, 40);
    EXPECT_EQ(scene().settings().speed, 0);
    EXPECT_EQ(send(WM_CAP_DLG_VIDEODISPLAY, 0, 0), win::FALSE); // the scene has none
    // Starts as zeroes, so the two flags expected to be true can only have been set by the
    // message.
    win::CAPDRIVERCAPS caps{};
    send(WM_CAP_DRIVER_GET_CAPS, sizeof caps, reinterpret_cast<LPARAM>(&caps));
    EXPECT_TRUE(caps.fHasDlgVideoFormat && caps.fHasDlgVideoSource);
    EXPECT_FALSE(caps.fHasDlgVideoDisplay);
}

// What the scene's dialogs were told is kept in the user's configuration and in use again at
// the next connect, as after a restart; a cancelled dialog keeps nothing.
TEST_F(SceneWindow, ChoicesOfItsDialogsComeBackAtTheNextConnect) {
    // The answer captures by copy because it runs later, from the dialog's event loop. With accept
    // false the boxes are still changed before the dialog is rejected, so a choice stored too
    // early would show.
    const auto chooseFormat = [this](const char* kind, const char* size, bool accept) {
        answerDialog<SceneFormatDialog>([=](SceneFormatDialog& d) {
            auto combos = d.findChildren<QComboBox*>();
            combos.at(0)->setCurrentIndex(combos.at(0)->findText(QString::fromLatin1(kind)));
            combos.at(1)->setCurrentIndex(combos.at(1)->findText(QString::fromLatin1(size)));
            accept ? d.accept() : d.reject();
        });
        send(WM_CAP_DLG_VIDEOFORMAT, 0, 0);
    };
    const auto reconnect = [this] {
        send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
        ASSERT_EQ(send(WM_CAP_DRIVER_CONNECT, sceneIndex, 0), win::TRUE);
    };
    chooseFormat("MJPG", "640 x 480", true);
    answerDialog<SceneSourceDialog>([](SceneSourceDialog& d) {
        d.findChild<QSlider*>(QStringLiteral("brightness"))->setValue(-30);
        d.findChild<QSlider*>(QStringLiteral("speed"))->setValue(7);
        d.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    // Cancelled after the accepted MJPG choice, so the reconnect must bring back MJPG 640 x 480
    // and not this.
    chooseFormat("YUY2", "160 x 120", false);
    reconnect();
    EXPECT_EQ(currentFormat().header.biCompression, win::FourCC("MJPG"));
    EXPECT_EQ(currentFormat().header.biWidth, 640);
    EXPECT_EQ(currentFormat().header.biHeight, 480);
    EXPECT_EQ(scene().settings().brightness, -30);
    EXPECT_EQ(scene().settings().speed, 7);
    EXPECT_EQ(status.back().text, QStringLiteral("Kadrino Test Scene: MJPG 640 x 480"));
    EXPECT_TRUE(QFile::exists(DriverChoicesFile()));
}

// A configuration file that was damaged or written by hand gives what it can and the defaults
// for the rest, never a format the scene does not have.
TEST_F(SceneWindow, KeptChoicesOutsideWhatTheSceneOffersAreLeftOut) {
    using namespace Qt::Literals::StringLiterals;
    // Keys missing from a map fall back to 24-bit RGB 320 x 240, brightness 0 and speed 2. An
    // unknown format or size drops the whole format: YUY2 at 123 x 45 doesn't become YUY2 at
    // another size. A number out of range is brought to the nearest limit, 900 to 100, while a
    // speed of "fast" is no number and gives the default 2.
    const struct {
        const char* name;
        QVariantMap kept;
        QString format;
        int brightness;
    } cases[] = {
        {"size not offered", {{u"Format"_s, u"YUY2"_s}, {u"Width"_s, 123}, {u"Height"_s, 45}},
         u"24-bit RGB 320 x 240"_s, 0},
        {"unknown format", {{u"Format"_s, u"H264"_s}, {u"Width"_s, 640}, {u"Height"_s, 480}},
         u"24-bit RGB 320 x 240"_s, 0},
        {"brightness out of range", {{u"Brightness"_s, 900}, {u"Speed"_s, u"fast"_s}},
         u"24-bit RGB 320 x 240"_s, 100},
        {"good", {{u"Format"_s, u"32-bit RGB"_s}, {u"Width"_s, 176}, {u"Height"_s, 144}},
         u"32-bit RGB 176 x 144"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved while the scene is still connected, so the disconnect that follows must not write
        // its own settings over these. Each save replaces the last one whole: the "good" case has
        // brightness 0 again after the 900 before it.
        ASSERT_TRUE(SaveDriverChoices(TestSceneDriver::Name, c.kept));
        send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
        ASSERT_EQ(send(WM_CAP_DRIVER_CONNECT, sceneIndex, 0), win::TRUE);
        EXPECT_EQ(status.back().text, QStringLiteral("Kadrino Test Scene: ") + c.format);
        EXPECT_EQ(scene().settings().brightness, c.brightness);
        EXPECT_EQ(scene().settings().speed, 2);
    }
}

TEST_F(SceneWindow, AutoPaletteBecomesTheColourTableOfEightBitFrames) {
    scene().choose(SceneFormat::Palette8, QSize(320, 240));
    // Builds a palette of at most 16 colours from 5 frames.
    ASSERT_EQ(send(WM_CAP_PAL_AUTOCREATE, 5, 16), win::TRUE);
    const VideoFormat f = currentFormat();
    ASSERT_EQ(f.colours.size(), 16u);
    EXPECT_EQ(f.header.biClrUsed, 16u);
    std::vector<std::uint8_t> frame;
    QString error;
    ASSERT_TRUE(scene().grabFrame(frame, error));
    // Each byte of the frame is an index, and 16 colours allow 0 to 15. Rows of 320 bytes are a
    // multiple of four already, so no padding bytes are mixed in.
    EXPECT_LT(*std::max_element(frame.begin(), frame.end()), 16) << "an index outside the palette";

    ASSERT_EQ(send(WM_CAP_PAL_SAVEA, 0, reinterpret_cast<LPARAM>("c:\\warm.pal")), win::TRUE);
    // Puts 256 colours in place of the 16, so that the comparison below can only succeed if the
    // file was really loaded.
    scene().setPalette(defaultPalette());
    ASSERT_EQ(currentFormat().colours.size(), 256u);
    ASSERT_EQ(send(WM_CAP_PAL_OPENA, 0, reinterpret_cast<LPARAM>("c:\\warm.pal")), win::TRUE);
    const VideoFormat back = currentFormat();
    ASSERT_EQ(back.colours.size(), 16u);
    // Compares 64 bytes, 16 entries of four, so the reserved byte of each entry must come back
    // too. The size check before it keeps the read inside the table.
    EXPECT_EQ(std::memcmp(back.colours.data(), f.colours.data(), 16 * sizeof(win::RGBQUAD)), 0);
}

TEST_F(SceneWindow, DamagedPaletteFileIsRefused) {
    QFile bad(drive.hostPath(QStringLiteral("bad.pal")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The sizes claim more than is there: the data chunk says 16 bytes but 4 follow, and its
    // colour count is 0x7FFF with no colours after it. A reader that believed them would run past
    // the end. The length 24 is given because the text has zero bytes inside, where a plain string
    // write would stop.
    bad.write("RIFF\xff\xff\xff\x7fPAL data\x10\x00\x00\x00\x00\x03\xff\x7f", 24);
    bad.close();
    status.clear();
    EXPECT_EQ(send(WM_CAP_PAL_OPENA, 0, reinterpret_cast<LPARAM>("c:\\bad.pal")), win::FALSE);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().id, IDS_CAP_ERR_PALETTE);
    EXPECT_EQ(send(WM_CAP_PAL_OPENA, 0, reinterpret_cast<LPARAM>("c:\\missing.pal")), win::FALSE);
}

TEST_F(SceneWindow, UnwritableCaptureFolderFailsCleanlyAtOpen) {
    ASSERT_EQ(setCaptureFile("c:\\cx104.tmp"), win::TRUE);
    // With the folder gone the open fails for root as well, whom permission bits would not stop.
    // The name was accepted earlier, so the failure belongs to the open.
    QDir(drive.folder()).removeRecursively();
    status.clear();
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::FALSE);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().id, IDS_CAP_ERR_FILE);
    EXPECT_TRUE(status.back().text.contains(QStringLiteral("cx104.tmp")))
        << status.back().text.toStdString();
    // A failed open leaves no capture under way, so both adding a frame and closing are refused.
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME, 0, 0), win::FALSE);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::FALSE);
}

TEST_F(SceneWindow, ReadOnlyCaptureFolderFailsCleanlyAtOpen) {
    testsupport::TmpfsMount readOnly(QStringLiteral("1m"), true);
    if (!readOnly.valid()) {
        GTEST_SKIP() << "mounting a read-only tmpfs needs root";
    }
    // Gives the read-only mount a drive letter of its own, so the scratch drive on c: stays as it
    // is.
    fs::DriveTable::instance().setDrive('r', readOnly.path());
    ASSERT_EQ(setCaptureFile("r:\\cx104.tmp"), win::TRUE);
    status.clear();
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::FALSE);
    ASSERT_FALSE(status.empty());
    // The system's own reason must reach the user's status line, not just a general failure.
    EXPECT_TRUE(status.back().text.contains(QStringLiteral("Read-only file system")))
        << status.back().text.toStdString();
}

TEST_F(SceneWindow, WithoutADriverMessagesFail) {
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    // The size query answers 0 bytes here, where the other messages answer FALSE.
    EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, 0, 0), 0);
    EXPECT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::FALSE);
    EXPECT_EQ(send(WM_CAP_DLG_VIDEOSOURCE, 0, 0), win::FALSE);
    EXPECT_EQ(send(WM_CAP_PAL_AUTOCREATE, 5, 16), win::FALSE);
    win::CAPTUREPARMS setup{};
    EXPECT_EQ(send(WM_CAP_GET_SEQUENCE_SETUP, sizeof setup, reinterpret_cast<LPARAM>(&setup)),
              win::FALSE);
    captureWindow->previewFrame(); // nothing to show, nothing breaks
    EXPECT_TRUE(captureWindow->picture().isNull());
}
