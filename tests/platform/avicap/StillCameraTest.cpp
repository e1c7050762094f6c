/*
 * Runs the still-camera driver inside a real capture window, with a scripted camera in the place
 * of libgphoto2. The fixture hands the driver registry an io that lists this camera, and the tests
 * then connect to it, grab frames and open dialogs by window messages. A test scripts a fault by
 * changing a field of the camera object, which the driver is using at the same time, and reads the
 * outcome from the window's status lines, the capture file and the camera's own records. A connect
 * has to come before the helpers that ask for the driver. The plain tests at the end need no
 * window: they check the scaling of a still, a damaged JPEG and the choice of manual settings.
 */
#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/gphoto/StillCameraDialogs.h"
#include "platform/avicap/gphoto/StillCameraDriver.h"
#include "platform/avicap/gphoto/StillCameras.h"
#include "platform/avicap/gphoto/StillFrame.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/vcm/JpegStill.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/MessageBox.h"
#include "support/CaptureWindowHarness.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedStillCamera.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace avicap;
using testsupport::answerDialog;
using testsupport::ScriptedStillCamera;
using testsupport::ScriptedStillIo;

namespace {

// A capture window whose registry lists one scripted still camera at index 0 (no V4L2 camera
// on this machine's test folder) and the test scene after it.
class StillCameraWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A connect writes kept settings back to the camera, so choices left by an earlier test
        // would add writes and sizes that this test did not ask for.
        QFile::remove(DriverChoicesFile());
        io->cameras.push_back(camera);
        DriverRegistry::instance().setStillCameraIo(io);
    }
    // The registry is a single instance that outlives the test, so it gets a fresh io here and
    // does not carry this test's camera into the next one.
    void TearDown() override {
        DriverRegistry::instance().setStillCameraIo(std::make_shared<ScriptedStillIo>());
    }

    bool connectCamera() { return harness.connect(0); }
    LRESULT send(UINT message, WPARAM w, LPARAM l) { return harness.send(message, w, l); }
    // The cast is unchecked: call this only while a still camera is connected, not after a
    // disconnect or with the test scene connected.
    StillCameraDriver& driver() {
        return *static_cast<StillCameraDriver*>(harness.widget()->driver());
    }
    // Turns the preview on and leaves it on, so the live view goes on running after the first
    // picture. The assertion ends this helper, not the test that called it.
    void waitForPicture() {
        send(WM_CAP_SET_PREVIEW, 1, 0);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !harness.widget()->picture().isNull(); }, 5000));
    }
    // Takes one still and adds it as one frame to the capture file, so open() goes first. False
    // means the grab was refused; the reason is then the last status line.
    bool grab() { return send(WM_CAP_SINGLE_FRAME, 0, 0) == win::TRUE; }
    // What the capture window holds of the last frame it wrote, handed over.
    std::vector<FrameOriginal> takeOriginals() {
        std::vector<FrameOriginal> got;
        // The window fills the vector through the pointer before send returns, so a local variable
        // lives long enough.
        send(WM_CAP_TAKE_ORIGINALS, 0, reinterpret_cast<LPARAM>(&got));
        return got;
    }
    // Starts the take that grab() adds frames to; close() ends it, and the tests read the capture
    // file only after that.
    void open() { ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_OPEN, 0, 0), win::TRUE); }
    void close() { ASSERT_EQ(send(WM_CAP_SINGLE_FRAME_CLOSE, 0, 0), win::TRUE); }
    QString captureFile() const { return drive.hostPath(QStringLiteral("cx104.tmp")); }
    // The frames of the capture file, as the capture window wrote them.
    std::vector<QByteArray> capturedFrames() {
        // The frames are read with the format the driver has now, so the camera must still be
        // connected and the movie size must be the one the take was made with.
        return testsupport::capturedFrames(captureFile(), driver().format());
    }
    QImage pictureOf(const QByteArray& frame) {
        return coder.decode(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                            static_cast<std::size_t>(frame.size()), driver().format());
    }
    // The grey level in the middle of a frame, and whether its top rows are the still's black
    // band or the middle of the still.
    int levelOf(const QImage& picture) {
        // The centre pixel lies well away from the black bands at top and bottom, so it gives the
        // grey by which one still is told from another.
        return qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
    }
    // Looks through the whole status history, for messages that others may have followed. Tests
    // that need the message to be the latest look at status.back() instead.
    bool said(const QString& part) const {
        return std::any_of(status.begin(), status.end(),
                           [&](const QString& s) { return s.contains(part); });
    }

    // The order of these members matters. The message box scope takes the address of the recorder
    // above it, and the harness comes after both, so it is destroyed while they still exist.
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    std::shared_ptr<ScriptedStillIo> io = std::make_shared<ScriptedStillIo>();
    // Shared with the io's list, so a field changed here is seen by the driver at its next call to
    // the camera.
    std::shared_ptr<ScriptedStillCamera> camera = std::make_shared<ScriptedStillCamera>();
    FrameCoder coder;
    testsupport::CaptureWindowHarness harness;
    // Bound to the harness's own list, so it must be declared after the harness.
    std::vector<QString>& status = harness.status;
};

TEST_F(StillCameraWindow, ListedBeforeTheTestSceneWithTheNetworkCamerasAdded) {
    EXPECT_FALSE(AddNetworkCamera(QStringLiteral("not an address!")));
    // An address already in the list is still answered with true, even with spaces around it, but
    // it adds no second entry.
    EXPECT_TRUE(AddNetworkCamera(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(AddNetworkCamera(QStringLiteral(" 127.0.0.1 "))); // once only
    EXPECT_TRUE(AddNetworkCamera(QStringLiteral("camera.local:15740")));
    DriverRegistry::instance().reset();
    const auto& entries = DriverRegistry::instance().entries();
    // One scripted camera, two network addresses in the order they were added, and the test scene
    // make four.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, camera->model);
    EXPECT_EQ(entries[0].version, StillCameraDriver::Version);
    EXPECT_EQ(entries[1].name, QStringLiteral("PTP/IP Camera at 127.0.0.1"));
    EXPECT_EQ(entries[2].name, QStringLiteral("PTP/IP Camera at camera.local:15740"));
    EXPECT_EQ(entries[3].name, QStringLiteral("Kadrino Test Scene"));
}

TEST_F(StillCameraWindow, NetworkCameraDialogListsTheAddressGivenAndAnswersItsIndex) {
    // This second camera stands at the address the dialog will be given. The registry lists it at
    // index 1, after the fixture's camera.
    auto network = std::make_shared<ScriptedStillCamera>();
    network->model = NetworkCameraModel;
    network->port = QStringLiteral("ptpip:127.0.0.1");
    io->cameras.push_back(network);
    ASSERT_TRUE(connectCamera());
    // The answer is prepared before the message is sent, because send returns only once the dialog
    // is closed.
    answerDialog<NetworkCameraDialog>([](NetworkCameraDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("address"))
            ->setText(QStringLiteral("127.0.0.1"));
        dialog.accept();
    });
    // The message answers the index plus one, so that 0 is left to mean that no camera was chosen:
    // 2 here is the camera at index 1.
    EXPECT_EQ(send(WM_CAP_DLG_NETWORKCAMERA, 0, 0), 2);
    EXPECT_EQ(NetworkCameraAddresses(), QStringList{QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(harness.connect(1));
    EXPECT_EQ(network->openNow, 1);
    EXPECT_EQ(driver().lastingName(), QStringLiteral("PTP/IP Camera at 127.0.0.1"));

    answerDialog<NetworkCameraDialog>([](NetworkCameraDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(send(WM_CAP_DLG_NETWORKCAMERA, 0, 0), 0);
    open();
    // No answer is prepared for this message, since no dialog is meant to open while a take is
    // running.
    EXPECT_EQ(send(WM_CAP_DLG_NETWORKCAMERA, 0, 0), 0) << "never during a take";
    close();
}

TEST_F(StillCameraWindow, LiveViewIsTheLivePictureInMjpgAtThePreviewsSize) {
    ASSERT_TRUE(connectCamera());
    waitForPicture();
    const VideoFormat live = driver().liveFormat();
    EXPECT_EQ(live.header.biCompression, FccMjpg);
    EXPECT_EQ(live.header.biWidth, camera->previewSize.width());
    EXPECT_EQ(live.header.biHeight, camera->previewSize.height());
    EXPECT_EQ(harness.widget()->picture().size(), camera->previewSize);
    // The movie takes the live view's size until the user chooses another.
    EXPECT_EQ(driver().movieSize(), camera->previewSize);
    // Counted from here on, so the pictures already fetched do not help: at least three more have
    // to come.
    const int previews = camera->previews;
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->previews > previews + 2; }, 5000))
        << "the live view goes on at the camera's rate";
}

TEST_F(StillCameraWindow, GrabIsAFullStillScaledToTheMovieSizeFromItsMiddle) {
    ASSERT_TRUE(connectCamera());
    // A 3:2 still that covers 1280 x 720 is about 1280 x 853, so some 133 rows are cut, half above
    // and half below. The still's black band is an eighth of 853, about 107 rows; 67 of them go,
    // and it ends near row 40 of the frame, where the pixel is tested below.
    driver().setMovieSize({1280, 720}); // 16:9 out of a 3:2 still
    open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(grab()) << status.back().toStdString();
    }
    close();
    const auto frames = capturedFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const QImage picture = pictureOf(frames[static_cast<std::size_t>(i)]);
        ASSERT_EQ(picture.size(), QSize(1280, 720));
        // Each still has a grey of its own by its number, so this also proves that the frames are
        // in order with none repeated. The 3 levels of tolerance allow for JPEG loss.
        EXPECT_NEAR(levelOf(picture), ScriptedStillCamera::levelOf(i + 1), 3);
        // The still's black bands (its top and bottom eighths) are cut off but for a sliver.
        EXPECT_GT(qGray(picture.pixel(640, 40)), 20);
    }
    // An outside program counts the frames too, so the file is not judged by the project's own
    // reader alone.
    EXPECT_EQ(testsupport::ffprobeFrameCount(captureFile()), 3);
    EXPECT_EQ(driver().stillSize(), camera->stillSize);
    EXPECT_TRUE(camera->removed.empty()) << "stills stay on the card unless the user says";
}

// One way of taking stills: with or without a raw file beside the JPEG, and with the files left on
// the card or deleted. The name becomes the last part of the test's name, so it may hold only
// letters and digits.
struct OriginalsCase {
    const char* name;
    bool raw;
    bool deleteFromCard;
};

class FrameOriginals : public StillCameraWindow,
                       public ::testing::WithParamInterface<OriginalsCase> {};

TEST_P(FrameOriginals, AreTheFilesAsTheCameraMadeThemAndLeaveTheCardOnlyIfChosen) {
    camera->raw = GetParam().raw;
    ASSERT_TRUE(connectCamera());
    // Set after the connect, because the choice belongs to the driver, which driver() can reach
    // only then.
    driver().setDeletesFromCard(GetParam().deleteFromCard);
    open();
    ASSERT_TRUE(grab());
    const std::vector<FrameOriginal> originals = takeOriginals();
    close();
    // With raw on, one release makes two files. The JPEG comes first and the raw file second,
    // under the same number, and both must match byte for byte what was fetched from the camera.
    ASSERT_EQ(originals.size(), GetParam().raw ? 2u : 1u);
    EXPECT_EQ(originals[0].name, QStringLiteral("DSC_0001.JPG"));
    EXPECT_EQ(originals[0].bytes, camera->fetched[0]);
    if (GetParam().raw) {
        EXPECT_EQ(originals[1].name, QStringLiteral("DSC_0001.NEF"));
        EXPECT_EQ(originals[1].bytes, camera->fetched[1]);
    }
    // Must be equal in both directions: the card is empty if deleting was chosen, and still holds
    // the files if it was not.
    EXPECT_EQ(camera->card.empty(), GetParam().deleteFromCard);
    EXPECT_TRUE(takeOriginals().empty()) << "handed over once";
}

// The deleting case has raw on as well, so it shows that both files of a still leave the card and
// not just the JPEG.
INSTANTIATE_TEST_SUITE_P(Files, FrameOriginals,
                         ::testing::Values(OriginalsCase{"Jpeg", false, false},
                                           OriginalsCase{"RawAndJpeg", true, false},
                                           OriginalsCase{"DeletedFromTheCard", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StillCameraWindow, CameraWithoutLiveViewShowsTheLastStillAndSaysSo) {
    camera->liveView = false;
    ASSERT_TRUE(connectCamera());
    // The preview is switched on directly, without waitForPicture(), because there is nothing to
    // show before the first still and the wait would time out.
    send(WM_CAP_SET_PREVIEW, 1, 0);
    EXPECT_TRUE(said(QStringLiteral("has no live view: the picture shown is the last still")));
    open();
    ASSERT_TRUE(grab());
    close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !harness.widget()->picture().isNull(); }, 5000));
    // The picture shown has the movie's size, not that of a live view, as it comes from the still
    // just grabbed.
    EXPECT_EQ(harness.widget()->picture().size(), driver().movieSize());
    EXPECT_NEAR(levelOf(harness.widget()->picture()), ScriptedStillCamera::levelOf(1), 3);
}

TEST_F(StillCameraWindow, BusyCameraSaysWhoHoldsItAndHowToFreeIt) {
    camera->busy = true;
    EXPECT_FALSE(connectCamera());
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(status.back().contains(QStringLiteral("in use by another program")));
    EXPECT_TRUE(status.back().contains(QStringLiteral("automounter")));
    EXPECT_TRUE(status.back().contains(QStringLiteral("gio mount -s gphoto2")));
    // A refused connect must leave nothing behind: once the camera is free, the same window
    // connects to it.
    camera->busy = false;
    EXPECT_TRUE(connectCamera());
}

// A grab that fails adds nothing to the capture file, and the next one goes on.
struct FaultCase {
    const char* name;
    // Run on the camera between a good grab and the one that must fail. The test mends the fault
    // by resetting the fields known to it, so a case that sets another field needs its reset added
    // there.
    std::function<void(ScriptedStillCamera&)> fault;
    // A part of the last status line after the refused grab, compared with its case and
    // punctuation.
    const char* message;
};

class StillFaults : public StillCameraWindow, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StillFaults, SayWhatHappenedAndLoseNoFrameNorWriteHalfOfOne) {
    ASSERT_TRUE(connectCamera());
    waitForPicture();
    open();
    // A good frame goes in first, so that the test can show it survives the fault that follows.
    ASSERT_TRUE(grab());
    GetParam().fault(*camera);
    EXPECT_FALSE(grab());
    EXPECT_TRUE(status.back().contains(QString::fromLatin1(GetParam().message)))
        << status.back().toStdString();
    EXPECT_TRUE(takeOriginals().empty()) << "a frame refused keeps no original";
    // The fault mended: the take goes on with the next still.
    camera->plugged = true;
    // The fields are reset whichever of them the case had set, so one body serves all the cases.
    camera->captureFault = StillFault::None;
    camera->damagedStill = false;
    ASSERT_TRUE(grab()) << status.back().toStdString();
    close();
    const auto frames = capturedFrames();
    // Three grabs, two frames: the refused one left neither a whole frame nor a part of one
    // between its neighbours.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(levelOf(pictureOf(frames[0])), ScriptedStillCamera::levelOf(1), 3);
    EXPECT_FALSE(pictureOf(frames[1]).isNull());
    EXPECT_EQ(testsupport::ffprobeFrameCount(captureFile()), 2);
}

// The cases fail a grab at different points: the capture itself refused or timed out, a file that
// arrives but cannot be decoded, and a camera that no longer answers.
INSTANTIATE_TEST_SUITE_P(
    Grab, StillFaults,
    ::testing::Values(
        FaultCase{"CardFull", [](ScriptedStillCamera& c) { c.captureFault = StillFault::CardFull; },
                  "memory card is full"},
        FaultCase{"Timeout", [](ScriptedStillCamera& c) { c.captureFault = StillFault::Timeout; },
                  "took no picture in time (the camera's answer). No frame was added; the take "
                  "goes on"},
        FaultCase{"DamagedStill", [](ScriptedStillCamera& c) { c.damagedStill = true; },
                  "cannot be read as a JPEG"},
        FaultCase{"Unplugged", [](ScriptedStillCamera& c) { c.plugged = false; },
                  "camera unplugged or switched off"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(StillCameraWindow, UnpluggedMidTakeComesBackOnAnotherPortAtTheNextGrab) {
    ASSERT_TRUE(connectCamera());
    waitForPicture();
    open();
    ASSERT_TRUE(grab());
    camera->plugged = false;
    // No grab is made here. The running live view has to notice the loss, which is why the preview
    // was turned on before the take.
    ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 0; }, 5000))
        << "the live view finds it gone and lets it go";
    EXPECT_TRUE(said(QStringLiteral("The frames grabbed are kept")));
    EXPECT_FALSE(grab()) << "still gone";
    camera->plugged = true;
    // The camera comes back under another port, so a driver that only tried its old port again
    // would not find it. No connect message is sent either: the grab itself has to reopen the
    // camera.
    camera->port = QStringLiteral("usb:001,009");
    ASSERT_TRUE(grab()) << status.back().toStdString();
    close();
    EXPECT_EQ(capturedFrames().size(), 2u);
    // Exactly one open connection: the lost one was let go, and the grab opened one new one.
    EXPECT_EQ(camera->openNow, 1);
}

TEST_F(StillCameraWindow, LiveViewThatStopsSaysSoOnceKeepsThePictureAndComesBack) {
    ASSERT_TRUE(connectCamera());
    waitForPicture();
    camera->previewStops = true;
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return said(QStringLiteral("the live view stopped")); }, 5000));
    // Time for the live view to fail again, so that a message repeated at each attempt would be
    // counted below.
    QTest::qWait(200);
    // Counts the status lines by the word "stopped", so no other message in this test may contain
    // it.
    EXPECT_EQ(std::count_if(status.begin(), status.end(),
                            [](const QString& s) { return s.contains(QStringLiteral("stopped")); }),
              1);
    EXPECT_FALSE(harness.widget()->picture().isNull());
    open();
    EXPECT_TRUE(grab()) << "a still is taken without live view";
    close();
    EXPECT_EQ(capturedFrames().size(), 1u);
    camera->previewStops = false;
    const int previews = camera->previews;
    // The live view resumes by itself, with no connect and no new preview message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->previews > previews; }, 5000));
}

TEST_F(StillCameraWindow, SourceDialogListsEverySettingWithItsChoicesAndSetsTheCamera) {
    ASSERT_TRUE(connectCamera());
    answerDialog<StillSourceDialog>([this](StillSourceDialog& dialog) {
        for (const CameraSetting& s : camera->settings) {
            // The dialog names each editor after the path of its setting, and that is how the
            // tests find them.
            auto* editor = dialog.findChild<QWidget*>(s.path);
            ASSERT_NE(editor, nullptr) << s.path.toStdString();
            EXPECT_EQ(editor->isEnabled(), !s.readOnly);
            if (auto* combo = qobject_cast<QComboBox*>(editor)) {
                QStringList offered;
                for (int i = 0; i < combo->count(); ++i) {
                    offered << combo->itemText(i);
                }
                EXPECT_EQ(offered, s.choices);
                EXPECT_EQ(combo->currentText(), s.value);
            }
        }
        auto* iso = dialog.findChild<QComboBox*>(QStringLiteral("/main/imgsettings/iso"));
        iso->setCurrentIndex(2);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it by hand to reach the dialog's handler.
        Q_EMIT iso->activated(2);
        dialog.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    // One write in all: opening the dialog and accepting it must not write back the settings that
    // were left alone.
    ASSERT_EQ(camera->writes.size(), 1u);
    EXPECT_EQ(camera->writes[0],
              std::pair(QStringLiteral("/main/imgsettings/iso"), QStringLiteral("200")));

    // Kept for this camera: another program changed it meanwhile, the next connect puts the
    // user's setting back, and nothing else.
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    // Fresh settings play the part of the other program's change, and the writes are cleared so
    // that only those of the next connect are counted.
    camera->settings = testsupport::dslrSettings();
    camera->writes.clear();
    ASSERT_TRUE(connectCamera());
    ASSERT_EQ(camera->writes.size(), 1u);
    EXPECT_EQ(camera->writes[0].second, QStringLiteral("200"));
}

// A focus drive or a shutter release acts when it is written: the user's click reaches the
// camera, but no connect replays it, not even from a kept file that names it.
TEST_F(StillCameraWindow, TheCamerasActionsAreNeverKeptNorWrittenBack) {
    const QString focusDrive = QStringLiteral("/main/actions/manualfocusdrive");
    ASSERT_TRUE(connectCamera());
    answerDialog<StillSourceDialog>([&](StillSourceDialog& dialog) {
        auto* action = dialog.findChild<QComboBox*>(focusDrive);
        ASSERT_NE(action, nullptr);
        action->setCurrentIndex(1);
        Q_EMIT action->activated(1);
        dialog.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    // The click itself does reach the camera, once. What must not happen is that it is remembered.
    ASSERT_EQ(camera->writes.size(), 1u);
    EXPECT_EQ(camera->writes[0].first, focusDrive);
    QVariantMap kept = LoadDriverChoices(camera->model);
    // The settings are an inner map from path to value. This is a copy of it, so the changed map
    // has to be put back into the outer one before saving.
    QVariantMap settings = kept.value(QStringLiteral("Settings")).toMap();
    EXPECT_FALSE(settings.contains(focusDrive));
    settings.insert(focusDrive, QStringLiteral("Far 1")); // a kept file that names it anyway
    kept.insert(QStringLiteral("Settings"), settings);
    ASSERT_TRUE(SaveDriverChoices(camera->model, kept));
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    camera->settings = testsupport::dslrSettings();
    camera->writes.clear();
    ASSERT_TRUE(connectCamera());
    // Nothing at all is written: the action named in the kept file is passed over, and the user
    // had changed no other setting.
    EXPECT_TRUE(camera->writes.empty());
}

// A live view as large as a still is no live view: refused before it is decoded. A camera the
// first live-view picture finds gone is not connected.
TEST_F(StillCameraWindow, AConnectRefusesAHugeLiveViewAndACameraAlreadyGone) {
    camera->previewSize = {5000, 4000};
    ASSERT_TRUE(connectCamera());
    // The connect itself succeeds. Only the oversized picture is refused, so the live format does
    // not take its width.
    EXPECT_NE(driver().liveFormat().header.biWidth, 5000);
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    // Back to an ordinary size, so that the loss of the camera is the one reason left for the next
    // connect to fail.
    camera->previewSize = {640, 426};
    camera->goneAtPreview = true;
    EXPECT_FALSE(connectCamera());
}

TEST_F(StillCameraWindow, CancelPutsBackWhatTheDialogChangedAndKeepsNothing) {
    ASSERT_TRUE(connectCamera());
    answerDialog<StillSourceDialog>([](StillSourceDialog& dialog) {
        auto* wb = dialog.findChild<QComboBox*>(QStringLiteral("/main/imgsettings/whitebalance"));
        // The signal alone makes the dialog apply the third choice to the camera at once, before
        // accept or reject, so the reject has something to undo.
        Q_EMIT wb->activated(2);
        dialog.reject();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    EXPECT_EQ(camera->setting(QStringLiteral("/main/imgsettings/whitebalance"))->value,
              QStringLiteral("Auto"));
    // Nothing may be kept for this path either, or the next connect would write the cancelled
    // choice to the camera.
    EXPECT_FALSE(LoadDriverChoices(camera->model)
                     .value(QStringLiteral("Settings"))
                     .toMap()
                     .contains(QStringLiteral("/main/imgsettings/whitebalance")));
}

TEST_F(StillCameraWindow, ManualButtonHoldsExposureFocusAndWhiteBalanceAndATakeChangesNothing) {
    ASSERT_TRUE(connectCamera());
    answerDialog<StillSourceDialog>([](StillSourceDialog& dialog) {
        dialog.findChild<QPushButton*>(QStringLiteral("hold"))->click();
        dialog.accept();
    });
    send(WM_CAP_DLG_VIDEOSOURCE, 0, 0);
    EXPECT_EQ(camera->setting(QStringLiteral("/main/capturesettings/autoexposuremode"))->value,
              QStringLiteral("Manual"));
    EXPECT_EQ(camera->setting(QStringLiteral("/main/capturesettings/focusmode"))->value,
              QStringLiteral("Manual"));
    // White balance is held by a fixed preset in place of Auto, while exposure and focus go to a
    // choice called Manual.
    EXPECT_EQ(camera->setting(QStringLiteral("/main/imgsettings/whitebalance"))->value,
              QStringLiteral("Daylight"));
    // Three writes for three settings: the button leaves the others, such as ISO, alone.
    EXPECT_EQ(camera->writes.size(), 3u);
    // Cleared after the dialog, so that any write found at the end came from the live view or the
    // take.
    camera->writes.clear();
    waitForPicture();
    open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(grab());
    }
    close();
    EXPECT_TRUE(camera->writes.empty()) << "no setting changes during a take";
}

TEST_F(StillCameraWindow, FormatDialogChoosesTheMovieSizeUpToTheStillsAndKeepsIt) {
    ASSERT_TRUE(connectCamera());
    // A still is grabbed before the dialog opens, so the driver has seen a real one. Its 1800 x
    // 1200 is the limit the offered sizes are held to below.
    open();
    ASSERT_TRUE(grab());
    close();
    answerDialog<StillFormatDialog>([](StillFormatDialog& dialog) {
        auto* sizes = dialog.findChild<QComboBox*>(QStringLiteral("size"));
        for (int i = 0; i < sizes->count(); ++i) {
            const QSize s = sizes->itemData(i).toSize();
            EXPECT_LE(s.width(), 1800);
            EXPECT_LE(s.height(), 1200);
        }
        const int hd = sizes->findData(QSize(1280, 720));
        // findData answers -1 for a size that is not offered, which would otherwise clear the
        // selection without a word.
        ASSERT_GE(hd, 0);
        sizes->setCurrentIndex(hd);
        dialog.findChild<QCheckBox*>(QStringLiteral("delete"))->setChecked(true);
        dialog.accept();
    });
    send(WM_CAP_DLG_VIDEOFORMAT, 0, 0);
    EXPECT_EQ(driver().format().header.biWidth, 1280);
    // Reconnecting shows that the size and the delete choice were stored for this camera and did
    // not live only in the connected driver.
    send(WM_CAP_DRIVER_DISCONNECT, 0, 0);
    ASSERT_TRUE(connectCamera());
    EXPECT_EQ(driver().movieSize(), QSize(1280, 720));
    EXPECT_TRUE(driver().deletesFromCard());
}

// The scale is the larger of the two ratios, so neither side falls short of the movie. For 6000 x
// 4000 into 1920 x 1080 they are 0.32 and 0.27, and 0.32 gives 1920 x 1280. For the wide 4096 x
// 1024 into 1280 x 720 the height decides: 720 / 1024 gives 2880 x 720.
TEST(StillFrame, CoverSizeKeepsTheStillsShapeAndCoversTheMovie) {
    EXPECT_EQ(vcm::CoverSize({6000, 4000}, {1920, 1080}), QSize(1920, 1280));
    EXPECT_EQ(vcm::CoverSize({4000, 6000}, {1920, 1080}), QSize(1920, 2880));
    EXPECT_EQ(vcm::CoverSize({1920, 1080}, {1920, 1080}), QSize(1920, 1080));
    EXPECT_EQ(vcm::CoverSize({4096, 1024}, {1280, 720}), QSize(2880, 720));
}

TEST(StillFrame, ADamagedStillLeavesTheFrameAsItWas) {
    std::vector<std::uint8_t> jpeg = ScriptedStillCamera::jpegOf({640, 480}, 100);
    // Half the bytes are gone, so the JPEG begins properly but its picture data ends too early.
    jpeg.resize(jpeg.size() / 2);
    StillFrameMaker maker;
    // Not a real frame, just three bytes that would show any write or resize made before the
    // failure was found.
    std::vector<std::uint8_t> frame{1, 2, 3};
    QSize still;
    EXPECT_FALSE(
        maker.make(jpeg.data(), jpeg.size(), stillMovieFormat({320, 240}), 90, frame, still));
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ManualChoices, NamesOfOtherMakersAndSettingsAlreadyManual) {
    // Builds a setting as the camera would report it: a path, the value it has now and the choices
    // it offers.
    auto choice = [](const char* path, const char* value, QStringList choices) {
        CameraSetting s;
        s.path = QString::fromLatin1(path);
        s.kind = CameraSetting::Kind::Choice;
        s.value = QString::fromLatin1(value);
        s.choices = std::move(choices);
        return s;
    };
    const std::vector<CameraSetting> nikon{
        choice("/main/capturesettings/expprogram", "P",
               {QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("M")}),
        choice("/main/capturesettings/focusmode", "MF",
               {QStringLiteral("AF-S"), QStringLiteral("MF")}),
        choice("/main/imgsettings/whitebalance", "Auto",
               {QStringLiteral("Auto"), QStringLiteral("Auto (warm)"), QStringLiteral("Shade")}),
        choice("/main/imgsettings/iso", "Auto", {QStringLiteral("Auto"), QStringLiteral("100")})};
    const auto changes = manualChoices(nikon);
    // Two changes out of four settings. Program mode goes from P to M, and white balance goes to
    // Shade, the first choice that is not some kind of Auto. Focus is already at MF and needs no
    // write, and ISO is left on Auto because it is not one of the settings held.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0],
              std::pair(QStringLiteral("/main/capturesettings/expprogram"), QStringLiteral("M")));
    EXPECT_EQ(changes[1],
              std::pair(QStringLiteral("/main/imgsettings/whitebalance"), QStringLiteral("Shade")));
}

} // namespace
