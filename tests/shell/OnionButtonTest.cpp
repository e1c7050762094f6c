/*
 * Runs the whole program on its built-in test scene and checks what the onion button does to live
 * frames. A test starts the program with a take, works the real widgets, then hands a frame to the
 * capture driver's callback, which changes it in the same buffer. The expected bytes come from the
 * reference blend over frames read back from the play file. start() has to come before the helpers
 * that reach through the program, and a ghost being built has to be awaited before a frame is
 * passed.
 */
#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "onion/OnionBlend.h"
#include "onion/OnionGhost.h"
#include "onion/OnionSkin.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/avifile/AviFile.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TrackBar.h"
#include "platform/vcm/Vcm.h"
#include "platform/win/GlobalMemory.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/Markers.h"
#include "playback/PlaybackDevice.h"
#include "playback/Transport.h"
#include "preferences/HotKeys.h"
#include "shell/EditCommands.h"
#include "shell/OnionKeys.h"
#include "shell/Program.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The program's windows with the built-in test scene, and a take of three frames when asked.
class OnionButton : public ::testing::Test {
protected:
    // The program goes first, while the modules it uses still hold their state. The modules and
    // the driver registry outlive a test, so they are reset here or the next test would inherit
    // them. A second run is harmless: the program pointer is null by then.
    void TearDown() override {
        program.reset();
        playback::ResetPlaybackDeviceModule();
        capture::ResetCaptureDriverModule();
        avicap::DriverRegistry::instance().reset();
    }

    void start(int frames) {
        program = std::make_unique<shell::Program>();
        program->VideoWindow.resize(322, 242);
        program->VideoWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->VideoWindow));
        QCoreApplication::processEvents();
        if (frames > 0) {
            // One click grabs GrabFrames frames, so the count is raised to get the whole take at
            // once. It goes back to 1 because later clicks must add a single frame.
            w().take().GrabFrames = frames;
            QTest::mouseClick(w().OpenButton, Qt::LeftButton);
            ASSERT_EQ(w().take().FrameCount, frames);
            w().take().GrabFrames = 1;
        }
    }

    shell::TZozuRazuva& w() { return program->ZozuRazuva; }
    void clickOnion() { QTest::mouseClick(w().OnionButton, Qt::LeftButton); }
    // The ghost's build, which a change started, run to its end by the event loop.
    void awaitGhost() {
        // Comes back at once when nothing is being built, and gives up after five seconds. The
        // wait keeps events running, which the build needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w().onionSkin().GhostBuilding(); }, 5000));
    }
    // The expected ghost, worked out apart from the onion skin's own build. Positions run from the
    // newest frame back, and the weights follow that order: {2, 1, 0} puts the first weight on
    // frame 2. At least one position is needed, as the first frame gives the ghost its size.
    Bytes ghostOf(const std::vector<int>& positions, int fade) {
        std::vector<Bytes> frames;
        std::vector<const win::BYTE*> pixels;
        for (const int at : positions) {
            frames.push_back(storedFrame(at));
        }
        for (const Bytes& f : frames) {
            pixels.push_back(f.data());
        }
        Bytes ghost(frames[0].size());
        onion::GhostPixels(onion::ReferenceBlend(), captureFormat().biBitCount, ghost.data(),
                           pixels, onion::GhostWeights(static_cast<int>(pixels.size()), fade),
                           ghost.size() / onion::BlendBytesPerPixel(captureFormat().biBitCount));
        return ghost;
    }
    bool live() { return win::widgetFor(capture::CaptureWindow())->isVisible(); }

    win::BITMAPINFOHEADER captureFormat() {
        win::BITMAPINFOHEADER h{};
        capture::capGetVideoFormat(capture::CaptureWindow(), &h, sizeof h);
        return h;
    }

    // A live frame through the capture driver's frame callback, as the preview hands each
    // frame on, in a buffer of the format's size; what the callback left in it.
    Bytes passFrame(Bytes frame) {
        // A compressed frame is shorter than the format's size. The buffer grows to that size to
        // give the callback room for a longer result, while dwBytesUsed keeps the real length.
        const std::size_t used = frame.size();
        frame.resize(std::max<std::size_t>(used, captureFormat().biSizeImage));
        win::VIDEOHDR header{};
        header.lpData = frame.data();
        header.dwBufferLength = static_cast<win::DWORD>(frame.size());
        header.dwBytesUsed = static_cast<win::DWORD>(used);
        capture::CaptureFrameCallback(capture::CaptureWindow(), &header);
        return frame;
    }
    Bytes passFrame(std::uint8_t grey) {
        return passFrame(Bytes(captureFormat().biSizeImage, grey));
    }

    // A frame of the capture format decoded by the codec manager to its default bitmap.
    Bytes decoded(const Bytes& frame) {
        win::BITMAPINFO in{};
        in.bmiHeader = captureFormat();
        in.bmiHeader.biSizeImage = static_cast<win::DWORD>(frame.size());
        vcm::HIC codec =
            vcm::ICOpen(vcm::ICTYPE_VIDEO, in.bmiHeader.biCompression, vcm::ICMODE_DECOMPRESS);
        win::HGLOBAL dib = vcm::ICImageDecompress(codec, 0, &in, frame.data(), nullptr);
        vcm::ICClose(codec);
        // The block is a header followed by the pixels, which are copied before it is unlocked and
        // freed. Without a block the result stays empty.
        const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(dib));
        Bytes pixels;
        if (base) {
            pixels.assign(base + sizeof(win::BITMAPINFOHEADER), base + win::GlobalSize(dib));
        }
        win::GlobalUnlock(dib);
        win::GlobalFree(dib);
        return pixels;
    }

    // The stored frame's pixels, read from the play file.
    Bytes storedFrame(int position) {
        using namespace avifile;
        AVIFileInit();
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        Bytes pixels;
        const QByteArray name = drive.hostPath(QStringLiteral("cx103.avi")).toLocal8Bit();
        if (AVIFileOpenA(&file, name.constData(), OF_READ, nullptr) == AVIERR_OK &&
            AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK) {
            PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
            if (const auto* dib =
                    static_cast<const std::uint8_t*>(AVIStreamGetFrame(getter, position))) {
                // The header is copied out because a byte pointer need not be aligned for it. The
                // pixels are copied before the getter is closed, since the frame's memory belongs
                // to the getter.
                win::BITMAPINFOHEADER h;
                std::memcpy(&h, dib, sizeof h);
                pixels.assign(dib + h.biSize, dib + h.biSize + h.biSizeImage);
            }
            AVIStreamGetFrameClose(getter);
        }
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        AVIFileExit();
        return pixels;
    }

    // Blends into its own copy of the frame, so the caller's bytes stay as they were. The depth is
    // an argument of its own because decoded pixels can differ from the capture format.
    Bytes blended(Bytes frame, const Bytes& stored, unsigned beta, win::WORD bits) {
        const win::BITMAPINFOHEADER f = captureFormat();
        onion::BlendPixels(onion::ReferenceBlend(), bits, frame.data(), stored.data(),
                           static_cast<std::size_t>(f.biWidth) * f.biHeight, beta);
        return frame;
    }
    Bytes blended(std::uint8_t grey, const Bytes& stored, unsigned beta) {
        return blended(Bytes(stored.size(), grey), stored, beta, captureFormat().biBitCount);
    }

    // Members are destroyed from last to first, so the order matters: the program goes before the
    // services, each service scope before the recorder it points to, and the drive with the play
    // file last.
    testsupport::ScratchDrive drive;
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    std::unique_ptr<shell::Program> program;
};

} // namespace

// The click puts the playback device on the Out frame yet leaves the live view showing, since the
// blend needs both. Frames count from 0, so the newest of three is 2.
TEST_F(OnionButton, DownBlendsTheOutFrameIntoEveryLiveFrameUntilReleased) {
    start(3);
    const std::int32_t out = w().take().OutPoint;
    ASSERT_EQ(out, 2); // the Out marker trails the newest frame
    clickOnion();
    EXPECT_TRUE(w().OnionButton->isChecked());
    EXPECT_TRUE(w().take().DeviceOpen);
    EXPECT_TRUE(live());
    EXPECT_EQ(playback::GetPosition(), out);
    const Bytes stored = storedFrame(out);
    ASSERT_EQ(stored.size(), captureFormat().biSizeImage);
    EXPECT_EQ(passFrame(200), blended(200, stored, 128));
    w().BetaBar->setValue(0); // read afresh for the next frame
    EXPECT_EQ(passFrame(200), blended(200, stored, 0));
    clickOnion();
    EXPECT_FALSE(w().OnionButton->isChecked());
    EXPECT_TRUE(live());
    EXPECT_EQ(passFrame(200), Bytes(stored.size(), 200));
}

// The first check proves that the blend was on, so an unchanged frame after the grab means the
// grab ended it. The grab adds frame 2 after frames 0 and 1.
TEST_F(OnionButton, GrabSwitchesTheOnionOffUntilItIsPressedAgain) {
    start(2);
    clickOnion();
    ASSERT_NE(passFrame(200), Bytes(captureFormat().biSizeImage, 200));
    QTest::mouseClick(w().NextButton, Qt::LeftButton);
    EXPECT_FALSE(w().OnionButton->isChecked());
    EXPECT_TRUE(w().OnionButton->isEnabled());
    EXPECT_EQ(passFrame(200), Bytes(captureFormat().biSizeImage, 200));
    clickOnion(); // the new frame is the Out frame now
    EXPECT_EQ(playback::GetPosition(), 2);
    EXPECT_EQ(passFrame(200), blended(200, storedFrame(2), 128));
}

// The button says whether a blend can happen: a play that ends with looping off closes the
// device, and the button comes up with it; a click brings the Out frame back.
TEST_F(OnionButton, ComesUpWhenAPlayEndsAndTheDeviceCloses) {
    start(3);
    clickOnion();
    ASSERT_TRUE(w().OnionButton->isChecked());
    QTest::mouseClick(w().MciPlayButton, Qt::LeftButton);
    // The capture window showing again marks the end of the play, so the device and the button are
    // checked after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_FALSE(w().OnionButton->isChecked());
    EXPECT_EQ(passFrame(200), Bytes(captureFormat().biSizeImage, 200));
    clickOnion();
    EXPECT_TRUE(w().OnionButton->isChecked());
    EXPECT_EQ(passFrame(200), blended(200, storedFrame(2), 128));
}

// An edit and Done close the device too, and with it the blend: the button comes up.
TEST_F(OnionButton, ComesUpWhenAnEditOrDoneClosesTheDevice) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a delete",
         [this] {
             w().editCommands().DeleteRange({1, 1});
         }},
        {"Done", [this] {
             // With no name queued the save dialog would count as cancelled. The ASSERT below
             // leaves just the lambda, and the loop's checks still run.
             dialogs.queueAnswer(drive.hostPath(QStringLiteral("kept.avi")));
             QTest::mouseClick(w().CloseButton, Qt::LeftButton);
             ASSERT_FALSE(w().CloseButton->isEnabled());
         }}};
    for (const auto& [what, act] : cases) {
        start(4);
        clickOnion();
        ASSERT_TRUE(w().OnionButton->isChecked()) << what;
        ASSERT_TRUE(w().take().DeviceOpen) << what;
        act();
        EXPECT_FALSE(w().take().DeviceOpen) << what;
        EXPECT_FALSE(w().OnionButton->isChecked()) << what;
        EXPECT_EQ(passFrame(200), Bytes(captureFormat().biSizeImage, 200)) << what;
        // Each case needs a fresh program and a take of four frames. The fixture runs the same
        // steps once more after the test.
        TearDown();
    }
}

// Two takes of the same length: the second one's onion is the ghost of its own frames.
TEST_F(OnionButton, ANewTakeGetsAGhostOfItsOwnFrames) {
    // Both takes end at frame 2, so positions 2, 1, 0 fit either one. A ghost kept by position
    // alone would pass the first comparison and fail the last.
    start(3);
    w().OnionFramesEdit->setValue(3);
    w().OnionFadeEdit->setValue(100);
    clickOnion();
    awaitGhost();
    // Worked out now, because the play file will hold the second take's frames later.
    const Bytes first = ghostOf({2, 1, 0}, 100);
    ASSERT_EQ(passFrame(200), blended(200, first, 128));
    dialogs.queueAnswer(drive.hostPath(QStringLiteral("first.avi")));
    QTest::mouseClick(w().CloseButton, Qt::LeftButton);
    QTest::qWait(300); // the scene moves on
    w().take().GrabFrames = 3;
    QTest::mouseClick(w().OpenButton, Qt::LeftButton);
    ASSERT_EQ(w().take().FrameCount, 3);
    // A click toggles the button, so it is clicked just when the new take has left it up.
    if (!w().OnionButton->isChecked()) {
        clickOnion();
    }
    awaitGhost();
    const Bytes second = ghostOf({2, 1, 0}, 100);
    ASSERT_NE(second, first) << "the scene moved between the takes";
    EXPECT_EQ(passFrame(200), blended(200, second, 128));
}

TEST_F(OnionButton, StaysDownAndBlendsBetweenTheLoopsPlays) {
    start(3);
    clickOnion();
    QTest::mouseClick(w().LoopButton, Qt::LeftButton);
    ASSERT_TRUE(w().take().LoopOn);
    QTest::mouseClick(w().MciPlayButton, Qt::LeftButton);
    // Between two plays of a loop the live view shows while the device stays open, unlike the end
    // of a single play, so the blend still has a frame to use.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 5000));
    EXPECT_TRUE(w().take().DeviceOpen);
    EXPECT_TRUE(w().OnionButton->isChecked());
    EXPECT_EQ(passFrame(200), blended(200, storedFrame(playback::GetPosition()), 128));
    QTest::mouseClick(w().LoopButton, Qt::LeftButton);
}

// Three frames, K = 3 at even weights: the live frame takes the ghost of the whole take.
TEST_F(OnionButton, TheFrameCountMakesAGhostOfTheFramesBeforeTheOutFrame) {
    start(3);
    w().OnionFramesEdit->setValue(3);
    w().OnionFadeEdit->setValue(100);
    clickOnion();
    EXPECT_TRUE(w().onionSkin().GhostBuilding()) << "the click started the build";
    awaitGhost();
    const Bytes ghost = ghostOf({2, 1, 0}, 100);
    EXPECT_EQ(passFrame(200), blended(200, ghost, 128));
    w().OnionViewBox->setCurrentIndex(1); // the difference
    // The ghost itself is passed as the live frame, so each byte differs from the ghost by zero.
    // The reference writes over its first buffer, hence the copy.
    Bytes difference = ghost;
    onion::DifferencePixels(captureFormat().biBitCount, difference.data(), ghost.data(),
                            ghost.size() / onion::BlendBytesPerPixel(captureFormat().biBitCount),
                            onion::DifferenceGain);
    EXPECT_EQ(passFrame(ghost), difference);
}

// Pinned, the onion ends at the # frame wherever the cursor goes, and follows the marker; the
// N key unpins it.
TEST_F(OnionButton, APinnedOnionEndsAtTheNumberFrame) {
    start(4);
    // The cursor is moved to frame 1 first because the mark takes # from the cursor. Two frames
    // ending there are 1 and 0, at the panel's first fade of 50.
    w().TrackBar->SetPosition(1);
    w().transport().TrackBarChange();
    w().markers().MarkasNumPoint->trigger();
    ASSERT_EQ(w().take().NumPoint, 1);
    w().OnionFramesEdit->setValue(2);
    QTest::mouseClick(w().OnionPinBox, Qt::LeftButton);
    ASSERT_TRUE(w().OnionPinBox->isChecked());
    clickOnion(); // the cursor on the Out frame, 3
    ASSERT_EQ(playback::GetPosition(), 3);
    awaitGhost();
    EXPECT_EQ(passFrame(200), blended(200, ghostOf({1, 0}, 50), 128));
    // The step goes from 3 to 2. An onion that followed the cursor would now need frames 2 and 1;
    // pinned, it keeps 1 and 0.
    QTest::mouseClick(w().MciStepPreviousButton, Qt::LeftButton);
    EXPECT_FALSE(w().onionSkin().GhostBuilding()) << "a move of the cursor builds nothing";
    EXPECT_EQ(passFrame(200), blended(200, ghostOf({1, 0}, 50), 128));
    w().markers().MarkasNumPoint->trigger(); // # to the cursor's frame, 2
    ASSERT_EQ(w().take().NumPoint, 2);
    EXPECT_TRUE(w().onionSkin().GhostBuilding());
    awaitGhost();
    EXPECT_EQ(passFrame(200), blended(200, ghostOf({2, 1}, 50), 128));
    // The cursor steps to 1 while the pin still holds frames 2 and 1. Once unpinned the ghost must
    // be 1 and 0, so the last check fails if the pin stayed in force.
    QTest::mouseClick(w().MciStepPreviousButton, Qt::LeftButton);
    QTest::keyClick(&w(), Qt::Key_N);
    EXPECT_FALSE(w().OnionPinBox->isChecked());
    awaitGhost();
    EXPECT_EQ(passFrame(200), blended(200, ghostOf({1, 0}, 50), 128)) << "the cursor's again";
}

// The panel's hot-key commands come after the Edit menu, on keys none of the 16 has.
TEST_F(OnionButton, HotKeysSetTheFramesTheViewAndTheFade) {
    start(0);
    const QList<QAction*> menus = w().menuBar()->actions();
    ASSERT_EQ(menus.back(), w().OnionKeys);
    ASSERT_EQ(menus[menus.size() - 2]->text(), QStringLiteral("&Edit"));
    const QList<QAction*> items = w().OnionKeys->menu()->actions();
    ASSERT_EQ(items.size(), shell::OnionKeyCount);
    for (int i = 0; i < shell::OnionKeyCount; ++i) {
        EXPECT_EQ(items[i]->text(),
                  QString::fromLatin1(shell::OnionKeyRows[static_cast<std::size_t>(i)].name));
        for (const QAction* design : w().HotKeys->menu()->actions()) {
            EXPECT_NE(design->shortcut(), items[i]->shortcut());
        }
    }
    struct Press {
        Qt::Key key;
        int frames;
        const char* view;
        int fade;
    };
    // The presses add up, each row starting from the one before. Frames go from 1 to 2 and 3, then
    // back to 2. V turns through Difference and Flip round to Blend. The fade moves by ten: 50,
    // 60, 50, 40. A row holds all three values, so a key that touched another setting would show.
    for (const Press p :
         {Press{Qt::Key_Equal, 2, "Blend", 50}, Press{Qt::Key_Equal, 3, "Blend", 50},
          Press{Qt::Key_Minus, 2, "Blend", 50}, Press{Qt::Key_V, 2, "Difference", 50},
          Press{Qt::Key_V, 2, "Flip", 50}, Press{Qt::Key_V, 2, "Blend", 50},
          Press{Qt::Key_Period, 2, "Blend", 60}, Press{Qt::Key_Comma, 2, "Blend", 50},
          Press{Qt::Key_Comma, 2, "Blend", 40}}) {
        QTest::keyClick(&w(), p.key);
        EXPECT_EQ(w().OnionFramesEdit->value(), p.frames) << p.key;
        EXPECT_EQ(w().OnionViewBox->currentText(), QString::fromLatin1(p.view)) << p.key;
        EXPECT_EQ(w().OnionFadeEdit->value(), p.fade) << p.key;
    }
}

// The button may go down with no take, but there is no frame to open, so the device stays closed
// and nothing is blended in.
TEST_F(OnionButton, DownWithoutAnyFrameLeavesLiveFramesUnchanged) {
    start(0);
    clickOnion();
    EXPECT_TRUE(w().OnionButton->isChecked());
    EXPECT_FALSE(w().take().DeviceOpen);
    EXPECT_EQ(passFrame(200), Bytes(captureFormat().biSizeImage, 200));
}

TEST_F(OnionButton, CodecHandlesAreOpenedForTheCaptureFormatWhenCaptureStarts) {
    start(0); // the test scene's own 24-bit format
    EXPECT_EQ(w().onionSkin().codecs().DecompressorHandle(), nullptr);
    EXPECT_EQ(w().onionSkin().codecs().CompressorHandle(), nullptr);
    program.reset();
    capture::ResetCaptureDriverModule();
    // Of the ten entries just the first names a driver, one that delivers MJPG at 320 by 240. The
    // program has to start again to connect to it.
    std::vector<avicap::DriverEntry> entries(10);
    entries[0] = {avicap::TestSceneDriver::Name, avicap::TestSceneDriver::Version, [] {
                      auto d = std::make_unique<avicap::TestSceneDriver>();
                      d->choose(avicap::SceneFormat::Mjpg, {320, 240});
                      return d;
                  }};
    avicap::DriverRegistry::instance().replace(std::move(entries));
    start(2);
    EXPECT_NE(w().onionSkin().codecs().DecompressorHandle(), nullptr);
    EXPECT_NE(w().onionSkin().codecs().CompressorHandle(), nullptr);
    clickOnion();
    avicap::FrameCoder coder;
    QImage grey(320, 240, QImage::Format_RGB32);
    grey.fill(QColor(200, 200, 200));
    avicap::VideoFormat format;
    format.header = captureFormat();
    const Bytes jpeg = coder.encode(grey, format, 90);
    // Two frames were taken, so the Out frame is 1. The blend comes after decoding, in 24 bits,
    // because the reference works on pixels and not on JPEG data.
    const Bytes expected = blended(decoded(jpeg), storedFrame(1), 128, 24);
    const Bytes shown = decoded(passFrame(jpeg));
    ASSERT_EQ(shown.size(), expected.size());
    // Encoding the blended picture again changes its bytes a little, so the mean difference per
    // byte is tested and not equality.
    double error = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        error += std::abs(int(shown[i]) - int(expected[i]));
    }
    EXPECT_LT(error / static_cast<double>(shown.size()), 4.0); // the codec's own loss
}
