/*
 * Runs the onion skin between a capture driver of fixed format and a play file written to a
 * scratch drive: a live frame goes in, the skin mixes the stored frame or a finished ghost into
 * the frame's own buffer, and the test reads that buffer back. The controls are plain members of
 * the fixture that the skin reads through callbacks, so a test steers it by assigning to them. The
 * usual order is connect, openPlayFile, then buildGhost where several frames are mixed, because a
 * live frame does not wait for a ghost. Two derived fixtures add a still camera whose live view
 * differs in size from the movie, and a take of six flat greys. TearDown compares open AVI files
 * and global memory blocks with the state before the test.
 */
#include "onion/OnionSkin.h"
#include "onion/PlayFileFrame.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/avifile/AviFile.h"
#include "platform/win/GlobalMemory.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "playback/PlaybackDevice.h"
#include "support/OwnIndex.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedStillCamera.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

using avicap::SceneFormat;
using avicap::VideoFormat;
using Bytes = std::vector<std::uint8_t>;

// At this width the rows of 8, 16, 24 and 32 bits are multiples of four bytes (24 bits: 480), so
// frames carry no padding and can be filled as one run of pixels.
constexpr int W = 160;
constexpr int H = 120;

// What the test's capture driver delivers: a format, and for the preview one fixed frame.
struct Scene {
    VideoFormat format;
    Bytes frame;
};

class FixedDriver : public avicap::VideoDriver {
public:
    explicit FixedDriver(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
    bool connect(QString&) override { return true; }
    VideoFormat format() const override { return scene_->format; }
    // The frame stays empty unless a test sets it, and a grab then succeeds with zero bytes.
    bool grabFrame(Bytes& out, QString&) override {
        out = scene_->frame;
        return true;
    }

private:
    // Shared with the fixture, so a format set there before opening is what the driver reports; it
    // is read at each call and not kept.
    std::shared_ptr<Scene> scene_;
};

VideoFormat formatOf(SceneFormat kind, int width = W, int height = H) {
    std::vector<win::RGBQUAD> palette;
    if (kind == SceneFormat::Palette8) {
        // A grey ramp: palette index and grey level are the same number, so mixing indices equals
        // mixing greys.
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<win::BYTE>(i);
            palette.push_back({v, v, v, 0});
        }
    }
    return avicap::makeVideoFormat(kind, width, height, palette);
}

Bytes filled(const Bytes& pixel, std::size_t bytes) {
    Bytes out;
    // Whole pixels are appended until the size is reached and the surplus is cut off. The pixel
    // must have at least one byte, or the loop would not end.
    while (out.size() < bytes) {
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    out.resize(bytes);
    return out;
}

QImage picture(int grey) {
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    return image;
}

// The grey level at the middle of a picture.
int greyAt(const QImage& image) {
    // The test pictures are grey, so one channel stands for the level; the middle is far from any
    // edge.
    return qGreen(image.pixel(image.width() / 2, image.height() / 2));
}

// A live frame in a buffer of the driver's size, as the capture window hands it out.
struct LiveFrame {
    LiveFrame(Bytes bytes, std::size_t bufferBytes) : data(std::move(bytes)) {
        used = data.size();
        // The buffer may be larger than the picture in it. A compressed frame is encoded again
        // into the same buffer, so this room decides whether the result can be stored.
        data.resize(std::max(used, bufferBytes));
        // The header points into this object's own vector; a copy of a LiveFrame would still point
        // at the bytes of the first.
        header.lpData = data.data();
        header.dwBufferLength = static_cast<win::DWORD>(data.size());
        header.dwBytesUsed = static_cast<win::DWORD>(used);
    }
    // Cut at the length the frame came in with, whatever the header says by now.
    Bytes bytes() const { return Bytes(data.begin(), data.begin() + static_cast<long>(used)); }

    Bytes data;
    std::size_t used;
    win::VIDEOHDR header{};
};

// A capture driver of a chosen format in a shown host, the play file in the playback device,
// and the onion skin between them with the controls in the test's hands.
class Onion : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<avicap::DriverEntry> entries(10);
        // The factory holds the Scene by shared pointer, so a driver made later still sees the
        // format that connect puts there.
        entries[0] = {QStringLiteral("Fixed"), QStringLiteral("1"),
                      [s = scene] { return std::make_unique<FixedDriver>(s); }};
        avicap::DriverRegistry::instance().replace(std::move(entries));
        host.resize(W, H);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        capture::SetCaptureHost(&host);
        capture::SetCaptureFileName(drive.hostPath(QStringLiteral("cx104.tmp")));
        playback::SetPlaybackHost(&host);
        // Counted once the host and modules are set up, so TearDown compares just what the test
        // itself allocates.
        blocksBefore = win::GlobalBlockCount();
    }
    void TearDown() override {
        // The skin is a member and outlives TearDown, so its codecs are closed by hand before the
        // counts below are taken.
        skin.codecs().Close();
        playback::ResetPlaybackDeviceModule();
        capture::ResetCaptureDriverModule();
        avicap::DriverRegistry::instance().reset();
        EXPECT_EQ(avifile::AVIFileUsers(), 0);
        EXPECT_EQ(win::GlobalBlockCount(), blocksBefore);
    }

    void connect(const VideoFormat& format) {
        // The format has to be in place before the driver is opened, and the driver open before
        // the codecs, which are chosen by the capture format.
        scene->format = format;
        ASSERT_TRUE(capture::OpenCaptureDriver());
        skin.OpenOnionCodecs();
    }

    // Writes the play file with these frames and opens it in the playback device at a frame.
    void openPlayFile(const VideoFormat& format, const std::vector<Bytes>& frames, int at) {
        const QString path = drive.hostPath(QStringLiteral("cx103.avi"));
        avicap::CaptureFileWriter writer;
        writer.open(path, format, 66666);
        for (const Bytes& f : frames) {
            writer.appendFrame(f.data(), f.size());
        }
        // The writer is closed first, so that the playback device opens a finished file.
        writer.close();
        playback::SetPlaybackFileName(path);
        playback::OpenDevice();
        ASSERT_TRUE(playback::DeviceOk());
        playback::SeekTo(at);
        // This flag is what the skin is told. Closing the playback device does not clear it; tests
        // that want it false set it themselves.
        deviceOpen = true;
    }

    Bytes encode(const QImage& image, const VideoFormat& format, int quality = 90) {
        return coder.encode(image, format, quality);
    }
    QImage decode(const LiveFrame& f, const VideoFormat& format) {
        // The decoder gets the whole buffer, not just the used part, because a frame encoded again
        // may be longer than the one it replaced.
        return coder.decode(f.data.data(), f.data.size(), format);
    }
    // Runs the ghost's build for what the controls say now to its end, as the event loop would
    // between live frames.
    void buildGhost() {
        // RefreshGhost compares the controls with the ghost at hand and starts a build if they
        // differ; a step then fetches one frame or makes the sum. Where the ghost already fits,
        // the loop does not run.
        skin.RefreshGhost();
        while (skin.GhostBuilding()) {
            skin.BuildGhostStep();
        }
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    testsupport::ScratchDrive drive;
    // Declared ahead of boxScope, which is given its address and is destroyed before it.
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    QWidget host;
    avicap::FrameCoder coder;
    bool deviceOpen = false;
    bool onionDown = true;
    // The live share in 256ths; the stored frame gets 255 - beta. At 128 a live 200 gives 100 and
    // a stored 200 gives 200 * 127 / 256 = 99, so even equal pictures come out one darker, at 199.
    int beta = 128;
    // The playback device tells the frame and the file, as the main window wires it.
    const take::TakeState* ownTake = nullptr;
    int ghostFrames = 1;
    onion::OnionView view = onion::OnionView::Blend;
    int fade = 50;
    int flips = 2;
    // Milliseconds for the flip view, set by the test so that no test has to wait for real time.
    std::int64_t clock = 0;
    bool pinned = false;
    int after = 0;
    // The callbacks are matched by position, so their order here must follow the skin's own list.
    // Declared after the controls they read, the skin is destroyed before them.
    onion::OnionSkin skin{
        {[this] { return deviceOpen; }, [this] { return onionDown; }, [this] { return beta; },
         playback::GetPosition, playback::PlaybackFileName, [this] { return ownTake; },
         [this] { return ghostFrames; }, [this] { return view; }, [this] { return fade; },
         [this] { return flips; }, [this] { return clock; }, [this] { return pinned; },
         [this] { return after; }}};
    std::size_t blocksBefore = 0;
};

struct DepthCase {
    const char* what;
    SceneFormat kind;
    int beta;
    Bytes live, stored, expected; // one pixel, repeated over the frame
};

TEST_F(Onion, BlendsTheStoredFrameIntoEveryUncompressedDepth) {
    // Both products are rounded down before they are added. At 16 bits and beta 255 the full
    // fields become 31 * 255 / 256 = 30 and 63 * 255 / 256 = 62, which is 0xF7DE. At 8 bits and
    // beta 0 the live 9 drops out and 255 * 255 / 256 leaves 254. At 32 bits the fourth byte stays
    // the live one.
    const DepthCase cases[] = {
        {"24-bit", SceneFormat::Rgb24, 128, {200, 200, 200}, {200, 200, 200}, {199, 199, 199}},
        {"32-bit",
         SceneFormat::Rgb32,
         128,
         {200, 200, 200, 200},
         {200, 200, 200, 7},
         {199, 199, 199, 200}},
        {"16-bit", SceneFormat::Rgb565, 255, {0xFF, 0xFF}, {0, 0}, {0xDE, 0xF7}},
        {"8-bit", SceneFormat::Palette8, 0, {9}, {255}, {254}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoFormat format = formatOf(c.kind);
        connect(format);
        // Uncompressed pixels are mixed in place, so no codec is opened for them.
        EXPECT_EQ(skin.codecs().DecompressorHandle(), nullptr);
        EXPECT_EQ(skin.codecs().CompressorHandle(), nullptr);
        const std::size_t bytes = format.frameBytes();
        openPlayFile(format, {filled(c.stored, bytes)}, 0);
        beta = c.beta;
        LiveFrame live(filled(c.live, bytes), bytes);
        skin.CapFrame(nullptr, &live.header);
        EXPECT_EQ(live.bytes(), filled(c.expected, bytes));
        EXPECT_EQ(live.header.dwBytesUsed, bytes);
        // Device and driver are closed between the cases, as the next one writes the same play
        // file and connects with another format.
        playback::CloseDevice();
        capture::CloseCaptureDriver();
    }
}

TEST_F(Onion, CursorAndBetaAreReadAfreshForEveryFrame) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    const std::size_t bytes = format.frameBytes();
    connect(format);
    openPlayFile(format, {Bytes(bytes, 40), Bytes(bytes, 200)}, 1);
    // A new live frame each time, because the blend overwrites the one it is given. Nothing is
    // reopened between the calls, so a position or beta remembered from an earlier frame would
    // show.
    const auto blendOnce = [&] {
        LiveFrame live(Bytes(bytes, 200), bytes);
        skin.CapFrame(nullptr, &live.header);
        return live.bytes();
    };
    EXPECT_EQ(blendOnce(), Bytes(bytes, 199)); // 100 + 99
    playback::SeekTo(0);
    EXPECT_EQ(blendOnce(), Bytes(bytes, 119)); // 100 + 19
    beta = 255;
    EXPECT_EQ(blendOnce(), Bytes(bytes, 199)); // 199 + 0
}

TEST_F(Onion, BlendsOnlyWhileTheDeviceIsOpenAndTheButtonDown) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    const std::size_t bytes = format.frameBytes();
    connect(format);
    openPlayFile(format, {Bytes(bytes, 0)}, 0);
    struct Gate {
        bool open, down, blends;
    };
    // The last gate follows one that blends: a stored frame kept from that moment would still be
    // mixed in. The stored frame is black, so a blend shows as 200 * 128 / 256 = 100.
    for (const Gate g :
         {Gate{false, true, false}, Gate{true, false, false}, Gate{false, false, false},
          Gate{true, true, true}, Gate{true, false, false}}) {
        deviceOpen = g.open;
        onionDown = g.down;
        LiveFrame live(Bytes(bytes, 200), bytes);
        skin.CapFrame(nullptr, &live.header);
        EXPECT_EQ(live.bytes(), Bytes(bytes, g.blends ? 100 : 200)) << g.open << g.down;
    }
}

TEST_F(Onion, OnionDownWithoutAnyPlayFileLeavesFramesUnchanged) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    connect(format);
    // The skin is told that a device is open and the button down, while the file it names does not
    // exist; the live frame must come through whole.
    playback::SetPlaybackFileName(drive.hostPath(QStringLiteral("cx103.avi"))); // not there
    deviceOpen = true;
    LiveFrame live(Bytes(format.frameBytes(), 200), format.frameBytes());
    skin.BlendOnionFrame(&live.header);
    EXPECT_EQ(live.bytes(), Bytes(format.frameBytes(), 200));
    onion::StoredFrame stored;
    EXPECT_FALSE(onion::GetPlayFileFrame(playback::PlaybackFileName(), 0, stored));
    // A failed read leaves the getter null, so the caller can tell that there is nothing to close.
    EXPECT_EQ(stored.getter, nullptr);
}

TEST_F(Onion, TheStoredFrameIsTheOneAtThePositionAndFileItIsGiven) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    const std::size_t bytes = format.frameBytes();
    const QString path = drive.hostPath(QStringLiteral("elsewhere.avi"));
    avicap::CaptureFileWriter writer;
    writer.open(path, format, 66666);
    for (const int grey : {40, 120, 200}) {
        writer.appendFrame(Bytes(bytes, static_cast<std::uint8_t>(grey)).data(), bytes);
    }
    writer.close();
    connect(format);
    // No playback device: the file and the frame come only from the skin's controls.
    std::int32_t at = 0;
    // The take's callback is empty and the later ones are left out. The skin must then do with one
    // stored frame, read through the file's own index.
    onion::OnionSkin own{{[] { return true; },
                          [] { return true; },
                          [] { return 0; },
                          [&] { return at; },
                          [&] { return path; },
                          {}}};
    struct Case {
        std::int32_t at;
        int blended; // 255 * stored / 256 at a blend of 0; the live 9 where nothing is stored
    };
    // The positions jump about, so reading the frames merely in sequence would fail. Positions 3
    // and -1 lie outside the three frames and are not moved to the nearest one: the live 9 stays.
    for (const Case c : {Case{2, 199}, Case{0, 39}, Case{1, 119}, Case{3, 9}, Case{-1, 9}}) {
        at = c.at;
        LiveFrame live(Bytes(bytes, 9), bytes);
        own.CapFrame(nullptr, &live.header);
        EXPECT_EQ(live.bytes(), Bytes(bytes, static_cast<std::uint8_t>(c.blended))) << c.at;
        onion::StoredFrame stored;
        // 9 can stand for "nothing stored", as the blends of the three greys give 39, 119 and 199.
        EXPECT_EQ(onion::GetPlayFileFrame(path, c.at, stored), c.blended != 9) << c.at;
        EXPECT_EQ(stored.getter != nullptr, c.blended != 9) << c.at;
        // The getter of a found frame belongs to the caller; left open, it would show in the file
        // users counted by TearDown.
        avifile::AVIStreamGetFrameClose(stored.getter);
    }
}

// The take's own play file is read through the take's index, every other file through its own:
// each case points the take's index somewhere the file's index does not.
TEST_F(Onion, TheTakesOwnPlayFileIsReadThroughTheTakesIndex) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    const std::size_t bytes = format.frameBytes();
    connect(format);
    openPlayFile(format, {Bytes(bytes, 40), Bytes(bytes, 120), Bytes(bytes, 200)}, 0);
    const auto own = std::make_unique<take::TakeState>();
    ASSERT_TRUE(testsupport::readOwnIndex(playback::PlaybackFileName(), *own));
    // A copy of the index as the file has it, so a case can point one entry at another frame's
    // chunk.
    const take::FrameIndexTable written = own->FrameIndex;
    beta = 0;
    struct Case {
        const char* what;
        std::function<void(take::TakeState&)> change;
        std::int32_t at;
        int blended; // 255 * stored / 256 at a blend of 0; the live 9 where nothing is stored
        bool readsFileIndex;
    };
    // Entry 2 leads to the chunk of grey 200. Where it is put in place of entry 1, frame 1 tells
    // which index was used: 255 * 200 / 256 = 199 through the take's, 255 * 120 / 256 = 119
    // through the file's.
    const Case cases[] = {
        {"as written", [](take::TakeState&) {}, 1, 119, false},
        {"the take's entry names another chunk",
         [&](take::TakeState& t) { t.FrameIndex[1] = written[2]; }, 1, 199, false},
        {"a dropped frame shows the one before it",
         [](take::TakeState& t) { t.FrameIndex[2].size = 0; }, 2, 119, false},
        {"a frame the take has not counted yet", [](take::TakeState& t) { t.FrameCount = 2; }, 2, 9,
         false},
        {"a count past the entries the index holds",
         [](take::TakeState& t) { t.FrameIndex.resize(2); }, 2, 9, false},
        {"an entry past the end of the file",
         [](take::TakeState& t) { t.FrameIndex[0].offset = 1 << 30; }, 0, 9, false},
        {"a take that has grabbed nothing yet",
         [&](take::TakeState& t) {
             // With a count of 0 the take's index is passed over, although its entry 1 leads
             // elsewhere, and the file's own index is read.
             t.FrameCount = 0;
             t.FrameIndex[1] = written[2];
         },
         1, 119, true},
        {"another movie in the playback device",
         [&](take::TakeState& t) {
             // The take's file name no longer matches the one in the device, so the take's index
             // does not apply to it.
             t.PlayFile = drive.hostPath(QStringLiteral("other.avi"));
             t.FrameIndex[1] = written[2];
         },
         1, 119, true},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so no change carries over. The copy lives until the end
        // of the round, as long as the skin may look at it.
        const auto take = std::make_unique<take::TakeState>(*own);
        c.change(*take);
        ownTake = take.get();
        playback::SeekTo(c.at);
        // Taken after the seek, so that reads made by the playback device itself do not count.
        const std::uint64_t readsBefore = avifile::AVIFileLayoutReads();
        // The file changed just now, as after a grab.
        ::utimensat(AT_FDCWD, QFile::encodeName(own->PlayFile).constData(), nullptr, 0);
        LiveFrame live(Bytes(bytes, 9), bytes);
        skin.CapFrame(nullptr, &live.header);
        EXPECT_EQ(live.bytes(), Bytes(bytes, static_cast<std::uint8_t>(c.blended))) << c.what;
        EXPECT_EQ(avifile::AVIFileLayoutReads() != readsBefore, c.readsFileIndex) << c.what;
    }
    // The take of the last round is already gone, so the pointer is cleared before TearDown runs.
    ownTake = nullptr;
}

// Each case changes one thing against a play file and live format that would blend.
struct SkipCase {
    const char* what;
    std::function<void(VideoFormat& capture, VideoFormat& stored)> change;
    // Bytes missing at the end of the live frame; a single one is enough to keep it from being
    // blended.
    std::size_t liveShortBy = 0;
};

TEST_F(Onion, FramesThatCannotBeBlendedPassUnchanged) {
    const SkipCase cases[] = {
        {"stored frame of another size",
         [](VideoFormat&, VideoFormat& s) { s = formatOf(SceneFormat::Rgb24, 320, 240); }},
        {"stored frame of another depth",
         [](VideoFormat&, VideoFormat& s) { s = formatOf(SceneFormat::Rgb32); }},
        {"top-down frames",
         [](VideoFormat& c, VideoFormat& s) {
             // Both formats are turned over alike, so they still agree with each other and the
             // negative height alone must stop the blend.
             c.header.biHeight = -H;
             s.header.biHeight = -H;
         }},
        {"run-length data",
         [](VideoFormat& c, VideoFormat&) { c.header.biCompression = win::BI_RLE8; }},
        {"compressed format without a codec",
         [](VideoFormat& c, VideoFormat&) { c.header.biCompression = win::FourCC("XVID"); }},
        {"live frame shorter than its format", [](VideoFormat&, VideoFormat&) {}, 1},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Left as they are, these two formats would blend: the stored black would turn 200 into
        // 100. An unchanged 200 therefore comes from the one thing the case alters.
        VideoFormat captureFormat = formatOf(SceneFormat::Rgb24);
        VideoFormat storedFormat = captureFormat;
        c.change(captureFormat, storedFormat);
        connect(captureFormat);
        EXPECT_EQ(skin.codecs().DecompressorHandle(), nullptr);
        openPlayFile(storedFormat, {Bytes(storedFormat.frameBytes(), 0)}, 0);
        // Sized by plain 24-bit, not by the altered format, whose compression or height would not
        // describe these bytes.
        const std::size_t bytes = formatOf(SceneFormat::Rgb24).frameBytes() - c.liveShortBy;
        LiveFrame live(Bytes(bytes, 200), bytes);
        skin.BlendOnionFrame(&live.header);
        EXPECT_EQ(live.bytes(), Bytes(bytes, 200));
        playback::CloseDevice();
        capture::CloseCaptureDriver();
    }
}

TEST_F(Onion, NoCaptureWindowMeansNoBlendAndNoCodecs) {
    const VideoFormat format = formatOf(SceneFormat::Mjpg);
    connect(format);
    ASSERT_NE(skin.codecs().DecompressorHandle(), nullptr);
    openPlayFile(formatOf(SceneFormat::Rgb24), {Bytes(W * H * 3, 0)}, 0);
    // The codecs are still open at this point and the play file is there; what is missing is the
    // window whose format tells how to read the live frame.
    capture::CloseCaptureDriver();
    const Bytes jpeg = encode(picture(200), format);
    LiveFrame live(jpeg, format.frameBytes());
    skin.BlendOnionFrame(&live.header);
    EXPECT_EQ(live.bytes(), jpeg);
    // Opening again without a window does not keep the old handles: both end up null.
    skin.OpenOnionCodecs();
    EXPECT_EQ(skin.codecs().DecompressorHandle(), nullptr);
    EXPECT_EQ(skin.codecs().CompressorHandle(), nullptr);
}

TEST_F(Onion, CodecHandlesFollowTheCaptureFormat) {
    struct Expect {
        VideoFormat format;
        bool open;
    };
    VideoFormat unknown = formatOf(SceneFormat::Rgb24);
    unknown.header.biCompression = win::FourCC("XVID");
    vcm::HIC previous = nullptr;
    for (const Expect& e :
         {Expect{formatOf(SceneFormat::Mjpg), true}, Expect{formatOf(SceneFormat::Yuy2), true},
          Expect{formatOf(SceneFormat::Rgb24), false}, Expect{formatOf(SceneFormat::Rgb565), false},
          Expect{unknown, false}}) {
        connect(e.format);
        EXPECT_EQ(skin.codecs().DecompressorHandle() != nullptr, e.open);
        EXPECT_EQ(skin.codecs().CompressorHandle() != nullptr, e.open);
        if (previous) { // the handles of the format before were closed
            // A second close fails with a bad handle, which shows that changing the format has
            // already closed it. After a format without a codec the handle is null and there is
            // nothing to test.
            EXPECT_EQ(vcm::ICClose(previous), vcm::ICERR_BADHANDLE);
        }
        previous = skin.codecs().DecompressorHandle();
        capture::CloseCaptureDriver();
    }
}

TEST_F(Onion, CompressedLiveFramesAreDecodedBlendedAndEncodedAgain) {
    for (SceneFormat kind : {SceneFormat::Mjpg, SceneFormat::Yuy2}) {
        SCOPED_TRACE(kind == SceneFormat::Mjpg ? "MJPG" : "YUY2");
        const VideoFormat format = formatOf(kind);
        connect(format);
        openPlayFile(format, {encode(picture(40), format)}, 0);
        LiveFrame live(encode(picture(200), format), format.frameBytes());
        skin.BlendOnionFrame(&live.header);
        // The codecs lose a little on the way, so the level may be off by 3.
        EXPECT_NEAR(greyAt(decode(live, format)), 119, 3); // 100 + 19
        // The header's byte count is expected to stay as the driver set it, although the newly
        // encoded picture may have another length.
        EXPECT_EQ(live.header.dwBytesUsed, live.used);
        playback::CloseDevice();
        capture::CloseCaptureDriver();
    }
}

// A still camera whose live view (640 x 480) is not of the movie's size: the stored frame, and
// the ghost, cover the part of the live picture that a grab keeps, the rest of it left alone.
class OnionOfAStillCamera : public Onion {
protected:
    void SetUp() override {
        // The base class goes first: it replaces the driver registry, and the scripted camera is
        // then added to that state.
        Onion::SetUp();
        camera->previewSize = Live;
        camera->previewJpeg = encode(greyPicture(Live, 200), liveFormat());
        io->cameras.push_back(camera);
        avicap::DriverRegistry::instance().setStillCameraIo(io);
    }
    void TearDown() override {
        // The driver is closed while its camera is still there; after that an empty script takes
        // its place, so the next test finds no camera.
        Onion::TearDown();
        avicap::DriverRegistry::instance().setStillCameraIo(
            std::make_shared<testsupport::ScriptedStillIo>());
    }

    static QImage greyPicture(QSize size, int grey) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(grey, grey, grey));
        return image;
    }
    static VideoFormat liveFormat() {
        return formatOf(SceneFormat::Mjpg, Live.width(), Live.height());
    }
    static QSize liveSize() {
        // Zeroed first, so without a format from the window the size reads 0 x 0 and cannot pass
        // for the live view.
        win::BITMAPINFOHEADER h{};
        capture::capGetLiveFormat(capture::CaptureWindow(), &h, sizeof h);
        return {h.biWidth, h.biHeight};
    }
    // The camera with this movie size, once its first live-view picture is there.
    void connectWithMovie(const VideoFormat& movie) {
        ASSERT_TRUE(capture::OpenCaptureDriver());
        ASSERT_TRUE(capture::SetCaptureVideoFormat(movie.packed()));
        // The live view arrives through the event loop, which this wait keeps running for up to 3
        // seconds. The codecs are opened afterwards, because they must fit the format of the live
        // view and not the movie's.
        ASSERT_TRUE(QTest::qWaitFor([] { return liveSize() == Live; }, 3000)) << "no live view";
        skin.OpenOnionCodecs();
    }
    // The camera's live picture through the skin, decoded as the capture window shows it.
    QImage blendedLive() {
        // A fresh copy of the camera's picture, so one blend does not build on the last.
        LiveFrame live(camera->previewJpeg, liveFormat().frameBytes());
        skin.BlendOnionFrame(&live.header);
        return decode(live, liveFormat());
    }
    // Every fourth pixel: inside the part the mixed grey, outside it the live one; those near
    // the part's edge, which the live picture's JPEG blurs, are not looked at.
    static void expectMixedOver(const QImage& shown, QRect part, int inside, const char* what) {
        int wrong = 0;
        QString first;
        for (int y = 0; y < shown.height(); y += 4) {
            for (int x = 0; x < shown.width(); x += 4) {
                const QPoint p(x, y);
                // Leaves out a band of 8 pixels, the side of a JPEG block, on both sides of the
                // edge. For a part that starts at x = 120 the columns 112 to 124 are skipped and
                // 128 is the first looked at inside.
                if (part.adjusted(-8, -8, 8, 8).contains(p) &&
                    !part.adjusted(8, 8, -8, -8).contains(p)) {
                    continue;
                }
                const int expected = part.contains(p) ? inside : 200;
                const int got = qGreen(shown.pixel(p));
                // The text is made for the first wrong pixel and the others are counted. One
                // failure with a count is easier to read than up to 160 * 120 = 19200 of them.
                if (std::abs(got - expected) > 3 && wrong++ == 0) {
                    first =
                        QStringLiteral("%1 at %2,%3, not %4").arg(got).arg(x).arg(y).arg(expected);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what << ": first " << first.toStdString();
    }

    static constexpr QSize Live{640, 480};
    std::shared_ptr<testsupport::ScriptedStillIo> io =
        std::make_shared<testsupport::ScriptedStillIo>();
    std::shared_ptr<testsupport::ScriptedStillCamera> camera =
        std::make_shared<testsupport::ScriptedStillCamera>();
};

TEST_F(OnionOfAStillCamera, TheStoredFrameCoversThePartOfTheLivePictureThatAGrabKeeps) {
    struct Case {
        const char* what;
        QSize movie;
        QRect part; // in the live picture
    };
    // The part is the largest area of the movie's shape that fits the live view, centred. 320 x
    // 180 doubles to 640 x 360 and leaves (480 - 360) / 2 = 60 rows above; 200 x 240 doubles to
    // 400 x 480 and leaves 120 columns on the left. A row of 1278 pixels has 3834 bytes at 24 bits
    // and is padded to 3836.
    const Case cases[] = {
        {"the live view's size", {640, 480}, {0, 0, 640, 480}},
        {"smaller, of the same shape", {320, 240}, {0, 0, 640, 480}},
        {"smaller and wider", {320, 180}, {0, 60, 640, 360}},
        {"smaller and narrower", {200, 240}, {120, 0, 400, 480}},
        {"larger and wider, its rows padded", {1278, 720}, {0, 60, 640, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoFormat movie = formatOf(SceneFormat::Mjpg, c.movie.width(), c.movie.height());
        connectWithMovie(movie);
        openPlayFile(
            movie,
            {encode(greyPicture(c.movie, 40), movie), encode(greyPicture(c.movie, 160), movie)}, 0);
        expectMixedOver(blendedLive(), c.part, 119, "frame 0"); // 100 + 19
        playback::SeekTo(1);
        expectMixedOver(blendedLive(), c.part, 179, "frame 1"); // 100 + 79
        // Two frames at a fade of 100 % weigh 128 each, so the ghost is (40 + 160) / 2 = 100. At
        // beta 128 it adds 100 * 127 / 256 = 49 to the live 100.
        ghostFrames = 2;
        fade = 100;
        // File name, position, count and fade can be the same as in the case before, so without
        // this call the skin could keep the ghost of the old pictures.
        skin.ForgetGhost(); // a new take in the same play file, as at Start
        buildGhost();
        expectMixedOver(blendedLive(), c.part, 149, "the ghost of both"); // 100 + 100 * 255 / 256
        // Back to one frame, so the next case starts with the plain blend. The fade may stay, as a
        // single frame weighs 256 at whatever fade.
        ghostFrames = 1;
        playback::CloseDevice();
        capture::CloseCaptureDriver();
    }
}

// A stored frame whose top-left quarter is dark keeps it on the top-left of the part it covers:
// flat frames would pass as well turned upside down or mirrored.
TEST_F(OnionOfAStillCamera, TheStoredFrameKeepsItsTopLeftOnThePartsTopLeft) {
    struct Case {
        const char* what;
        QSize movie;
        QRect part; // in the live picture
    };
    // The last shape does not divide evenly: 852 * 640 / 1278 is 426.67, taken as 427 rows. That
    // leaves 53, of which 26 lie above the part and 27 below.
    const Case cases[] = {
        {"smaller and wider", {320, 180}, {0, 60, 640, 360}},
        {"smaller and narrower", {200, 240}, {120, 0, 400, 480}},
        {"larger, odd margins", {1278, 852}, {0, 26, 640, 427}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoFormat movie = formatOf(SceneFormat::Mjpg, c.movie.width(), c.movie.height());
        connectWithMovie(movie);
        QImage quarter = greyPicture(c.movie, 160);
        // The painter is a temporary that ends with this statement, so the picture is finished and
        // free before it is encoded.
        QPainter(&quarter).fillRect(0, 0, c.movie.width() / 2, c.movie.height() / 2,
                                    QColor(40, 40, 40));
        openPlayFile(movie, {encode(quarter, movie)}, 0);
        const QImage shown = blendedLive();
        const QRect& p = c.part;
        // Quarters 1 and 3 are the centres of the four corner areas, far from the seams. In the
        // part at y = 60, 640 x 360, the point (1, 1) is x 160, y 150.
        const auto at = [&](int x4, int y4) { // in quarters of the part
            return QPoint(p.left() + x4 * p.width() / 4, p.top() + y4 * p.height() / 4);
        };
        EXPECT_NEAR(qGreen(shown.pixel(at(1, 1))), 119, 4) << "top left";  // 100 + 19
        EXPECT_NEAR(qGreen(shown.pixel(at(3, 1))), 179, 4) << "top right"; // 100 + 79
        EXPECT_NEAR(qGreen(shown.pixel(at(1, 3))), 179, 4) << "bottom left";
        EXPECT_NEAR(qGreen(shown.pixel(at(3, 3))), 179, 4) << "bottom right";
        // Where the part fills the full height there is no row above or below it to look at.
        if (p.top() > 4) {
            EXPECT_NEAR(qGreen(shown.pixel(p.center().x(), p.top() - 4)), 200, 4) << "above";
            EXPECT_NEAR(qGreen(shown.pixel(p.center().x(), p.bottom() + 4)), 200, 4) << "below";
        }
        playback::CloseDevice();
        capture::CloseCaptureDriver();
    }
}

// Six grey frames; the ghost of K frames ending at the cursor and of those after it, by the
// manual's formula: each grey times its weight, summed, divided by 256; then the one-frame
// blend with the live grey.
const int Greys[] = {10, 60, 90, 130, 170, 240};

// Serves as the expected value for the take tests. The weights come from the function that
// GhostTest.cpp checks, so what is tested here is the choice of frames and their order.
int ghostGrey(int cursor, int k, int fadePercent, int after = 0) {
    // Both ends are held to the take, frames 0 to 5. The number of weights follows from the frames
    // left, so a ghost near an end still adds up to 256.
    const int first = std::max(0, cursor - k + 1);
    const int last = std::min(5, cursor + after);
    const int older = cursor - first + 1;
    const std::vector<unsigned> w = onion::GhostWeights(older, fadePercent, last - cursor);
    unsigned sum = 0;
    for (int at = cursor; at >= first; --at) {
        // The first weight belongs to the cursor's frame and later ones to older frames. Cursor 5,
        // K 3 and fade 50 give 147 * 240 + 73 * 170 + 36 * 130 = 52370, and a 256th of that is
        // 204.
        sum += w[static_cast<std::size_t>(cursor - at)] * static_cast<unsigned>(Greys[at]);
    }
    // The newer frames follow the older ones in the list: with two frames up to the cursor, the
    // next one takes weight 2.
    for (int at = cursor + 1; at <= last; ++at) {
        sum +=
            w[static_cast<std::size_t>(older + at - cursor - 1)] * static_cast<unsigned>(Greys[at]);
    }
    return static_cast<int>(sum / 256);
}

// Two separate divisions, each rounded down, as in the blend itself. Live 200 over a ghost of 204
// at 128 is 100 + 101 = 201; dividing the sum once could give one more.
int blended(int live, int stored, int b) { return live * b / 256 + stored * (255 - b) / 256; }

class OnionOfATake : public Onion {
protected:
    void SetUp() override {
        Onion::SetUp();
        connect(format);
        std::vector<Bytes> take;
        for (const int g : Greys) {
            take.push_back(Bytes(bytes, static_cast<std::uint8_t>(g)));
        }
        // The cursor starts on the last of the six frames, so a ghost reaches back from there
        // unless a test seeks.
        openPlayFile(format, take, 5);
    }
    Bytes liveAfterBlend(int grey) {
        LiveFrame live(Bytes(bytes, static_cast<std::uint8_t>(grey)), bytes);
        // A live frame can start the build of a ghost but is not held up for it, so the result
        // depends on whether buildGhost ran before.
        skin.CapFrame(nullptr, &live.header);
        return live.bytes();
    }
    Bytes grey(int g) const { return Bytes(bytes, static_cast<std::uint8_t>(g)); }

    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    // Computed from format, which must stay declared above it, as members are set up in that
    // order.
    const std::size_t bytes = format.frameBytes();
};

TEST_F(OnionOfATake, BlendsTheGhostOfTheFramesEndingAtTheCursor) {
    struct Case {
        int cursor, k, fade, beta;
    };
    // K past the take's start takes the frames there are
    for (const Case c : {Case{5, 3, 50, 128}, Case{5, 10, 50, 128}, Case{4, 2, 100, 40},
                         Case{1, 5, 30, 200}, Case{0, 10, 10, 128}, Case{5, 6, 70, 0}}) {
        playback::SeekTo(c.cursor);
        ghostFrames = c.k;
        fade = c.fade;
        beta = c.beta;
        // The controls are set first and the ghost is built from them; without this step the live
        // frame would still show the ghost of the case before.
        buildGhost();
        const int expected = blended(200, ghostGrey(c.cursor, c.k, c.fade), c.beta);
        EXPECT_EQ(liveAfterBlend(200), grey(expected))
            << "cursor " << c.cursor << ", K " << c.k << ", fade " << c.fade;
    }
}

// The one-frame blend reads the stored frame for every live frame; a ghost is read once, and
// anew when its frames change.
TEST_F(OnionOfATake, TheGhostIsBuiltOnceForItsFrames) {
    ghostFrames = 3;
    buildGhost();
    const Bytes first = liveAfterBlend(200);
    EXPECT_EQ(first, grey(blended(200, ghostGrey(5, 3, 50), 128)));
    // With the file gone, whatever has to be read again fails and leaves the live 200, so the
    // results below tell a kept ghost from one read anew.
    ASSERT_TRUE(QFile::remove(playback::PlaybackFileName()));
    EXPECT_EQ(liveAfterBlend(200), first) << "the ghost is kept";
    ghostFrames = 1;
    EXPECT_EQ(liveAfterBlend(200), grey(200)) << "one frame is read again, and is gone";
    // The kept ghost also survives a spell of one-frame blending, since its frames, fade and file
    // are the same again.
    ghostFrames = 3;
    EXPECT_EQ(liveAfterBlend(200), first) << "the same frames: the ghost is kept";
    EXPECT_FALSE(skin.GhostBuilding());
    skin.ForgetGhost();
    EXPECT_TRUE(skin.GhostBuilding());
    EXPECT_EQ(liveAfterBlend(200), grey(200)) << "the frames changed: their ghost is gone";
    // A build that cannot read its frames must still come to an end, or this loop would hang; it
    // leaves no ghost behind.
    buildGhost();
    EXPECT_EQ(liveAfterBlend(200), grey(200)) << "forgotten, it is read again, and is gone";
}

TEST_F(OnionOfATake, AGhostIsBuiltAgainForASeekAFadeAndAGrab) {
    ghostFrames = 3;
    buildGhost();
    // A seek, a fade, a count, and a grab that moves the take's frame count: each ghost is
    // read again, the last ones from a file gone.
    take::TakeState own;
    own.PlayFile = playback::PlaybackFileName();
    struct Step {
        const char* what;
        std::function<void()> change;
        int expected;
    };
    // The steps build on each other, so an expected value holds the cursor, fade and count of the
    // steps before it. Removing the file alone changes nothing; the new frame count does make the
    // skin read again, and as that fails the live 200 is left.
    const Step steps[] = {
        {"a seek", [] { playback::SeekTo(2); }, blended(200, ghostGrey(2, 3, 50), 128)},
        {"a fade", [&] { fade = 100; }, blended(200, ghostGrey(2, 3, 100), 128)},
        {"a count", [&] { ghostFrames = 2; }, blended(200, ghostGrey(2, 2, 100), 128)},
        {"the own take",
         [&] {
             ghostFrames = 3;
             ownTake = &own;
         },
         blended(200, ghostGrey(2, 3, 100), 128)},
        {"the file gone", [&] { ASSERT_TRUE(QFile::remove(playback::PlaybackFileName())); },
         blended(200, ghostGrey(2, 3, 100), 128)},
        {"a grab", [&] { own.FrameCount = 1; }, 200},
    };
    for (const Step& step : steps) {
        step.change();
        buildGhost();
        EXPECT_EQ(liveAfterBlend(200), grey(step.expected)) << step.what;
    }
}

// Frames after the reference go in as far as the take goes; with one frame before, the blend
// takes the ghost too.
TEST_F(OnionOfATake, FramesAfterTheReferenceJoinTheGhostWhereThereAreAny) {
    struct Case {
        int cursor, k, after, fade;
    };
    // The cases cover room for both frames after, one frame before with one after, five asked for
    // where two exist, none left after the last frame, and a K that reaches past the start.
    for (const Case c : {Case{2, 2, 2, 50}, Case{0, 1, 1, 100}, Case{3, 3, 5, 30},
                         Case{5, 3, 2, 50}, Case{4, 10, 1, 70}}) {
        playback::SeekTo(c.cursor);
        ghostFrames = c.k;
        after = c.after;
        fade = c.fade;
        buildGhost();
        EXPECT_EQ(liveAfterBlend(200),
                  grey(blended(200, ghostGrey(c.cursor, c.k, c.fade, c.after), 128)))
            << "cursor " << c.cursor << ", K " << c.k << ", " << c.after << " after";
    }
    EXPECT_EQ(ghostGrey(5, 3, 50, 2), ghostGrey(5, 3, 50)) << "none after the last frame";
    // At cursor 2 the frames after are brighter: alone, 90 and 60 mix to 80; with 130 and 170 at
    // weights 56 and 28 the ghost rises to 100.
    EXPECT_NE(ghostGrey(2, 2, 50, 2), ghostGrey(2, 2, 50));
}

// A change of the ghost's frames shows in no live frame until the whole new ghost is: the live
// frames go on with the one before (or with nothing before the first), however many of them
// pass and at whichever step of the build.
TEST_F(OnionOfATake, LiveFramesNeverBuildAGhostNorShowAHalfOne) {
    ghostFrames = 3;
    EXPECT_EQ(liveAfterBlend(200), grey(200)) << "no ghost before the first is whole";
    EXPECT_TRUE(skin.GhostBuilding()) << "the live frame started the build";
    buildGhost();
    const Bytes atFive = grey(blended(200, ghostGrey(5, 3, 50), 128));
    EXPECT_EQ(liveAfterBlend(200), atFive);
    playback::SeekTo(3);
    ghostFrames = 10; // as far back as the take's start: four frames to fetch
    int steps = 0;
    // Three live frames pass before each step of the build and must still show the ghost of cursor
    // 5. The limit of ten steps keeps a build that does not finish from hanging the test.
    do {
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(liveAfterBlend(200), atFive) << "after step " << steps;
        }
        skin.BuildGhostStep();
        ++steps;
    } while (skin.GhostBuilding() && steps < 10);
    // Cursor 3 reaches back to frame 0, so four frames are fetched one by one, and a fifth step
    // sums them up.
    EXPECT_EQ(steps, 5) << "one step a frame, and the sum";
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(3, 10, 50), 128)));
}

// A build under way for frames that changed again is dropped: for others it starts afresh,
// and for the ghost shown it is not needed.
TEST_F(OnionOfATake, AChangeDuringABuildDropsIt) {
    ghostFrames = 3;
    buildGhost();
    playback::SeekTo(2);
    skin.RefreshGhost();
    // One of the three frames is fetched by now, so the seek back meets a build that is really
    // under way.
    skin.BuildGhostStep();
    playback::SeekTo(5);
    skin.RefreshGhost();
    EXPECT_FALSE(skin.GhostBuilding()) << "the ghost shown is the one wanted";
    playback::SeekTo(2);
    skin.RefreshGhost();
    skin.BuildGhostStep();
    // Two frames for cursor 2 are already fetched when the cursor moves on. If they were kept, the
    // greys 90 and 60 would stand in for 170 and 130; built afresh, the ghost is 147.
    skin.BuildGhostStep();
    playback::SeekTo(4);
    buildGhost();
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(4, 3, 50), 128)));
}

TEST_F(OnionOfATake, TheEventLoopBuildsTheGhostByItself) {
    ghostFrames = 4;
    skin.RefreshGhost();
    EXPECT_TRUE(skin.GhostBuilding());
    // Nobody calls BuildGhostStep here: the wait runs the event loop, and the build that
    // RefreshGhost started has to go forward by it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skin.GhostBuilding(); }, 3000));
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(5, 4, 50), 128)));
    // With the button up, a seek that would otherwise call for a new ghost must start no work.
    onionDown = false;
    playback::SeekTo(1);
    skin.RefreshGhost();
    EXPECT_FALSE(skin.GhostBuilding()) << "nothing is built while the skin is off";
}

// Pinned, the reference is the take's # frame wherever the cursor stands, for one frame as for
// a ghost; a move of # builds the ghost again, a move of the cursor does not.
TEST_F(OnionOfATake, APinnedGhostEndsAtTheNumberFrameAndFollowsIt) {
    const auto own = std::make_unique<take::TakeState>();
    ASSERT_TRUE(testsupport::readOwnIndex(playback::PlaybackFileName(), *own));
    // The number frame is read from the take, so pinning needs the take to be set. NumPoint counts
    // from 0: 2 is the third grey, 90.
    ownTake = own.get();
    pinned = true;
    own->NumPoint = 2;
    playback::SeekTo(5);
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, Greys[2], 128))) << "one frame";
    ghostFrames = 3;
    buildGhost();
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(2, 3, 50), 128)));
    for (const int cursor : {0, 4, 1}) {
        playback::SeekTo(cursor);
        skin.RefreshGhost();
        // The reference has not moved with the cursor, so the ghost at hand still fits and no
        // build may start.
        EXPECT_FALSE(skin.GhostBuilding()) << cursor;
        EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(2, 3, 50), 128))) << cursor;
    }
    own->NumPoint = 4;
    skin.RefreshGhost();
    EXPECT_TRUE(skin.GhostBuilding());
    buildGhost();
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(4, 3, 50), 128)));
    // The cursor was left at 1 by the loop above, so the unpinned ghost has just the frames 1 and
    // 0 to mix.
    pinned = false;
    buildGhost();
    EXPECT_EQ(liveAfterBlend(200), grey(blended(200, ghostGrey(1, 3, 50), 128)))
        << "unpinned: the cursor's";
    // The take is destroyed at the end of this test, before TearDown runs, so the skin must no
    // longer point to it.
    ownTake = nullptr;
}

TEST_F(OnionOfATake, TheDifferenceOfTheLivePictureAndAnEqualGhostIsBlack) {
    view = onion::OnionView::Difference;
    for (const int k : {1, 3}) {
        ghostFrames = k;
        buildGhost();
        const int ghost = ghostGrey(5, k, 50);
        // The live grey equals the ghost, and no share of beta enters in this view: 10 levels more
        // give 10 * 4 = 40. For K 3 the ghost is 204, so a live 255 gives 51 * 4 = 204.
        EXPECT_EQ(liveAfterBlend(ghost), grey(0)) << k;
        EXPECT_EQ(liveAfterBlend(ghost + 10), grey(40)) << k;
        EXPECT_EQ(liveAfterBlend(255), grey(std::min(255, (255 - ghost) * 4))) << k;
    }
}

TEST_F(OnionOfATake, TheFlipViewShowsLiveAndGhostInTurnAtTheSetRate) {
    view = onion::OnionView::Flip;
    ghostFrames = 3;
    buildGhost();
    // The flip view shows the ghost by itself, not mixed with the live picture, so the expected
    // grey is 204 and not a blend.
    const Bytes ghost = grey(ghostGrey(5, 3, 50));
    struct Case {
        int rate;
        std::int64_t ms;
        bool ghostShown;
    };
    for (const Case c :
         {Case{2, 0, false}, Case{2, 499, false}, Case{2, 500, true}, Case{2, 999, true},
          Case{2, 1000, false}, Case{5, 200, true}, Case{5, 400, false}, Case{5, 1100, true}}) {
        flips = c.rate;
        clock = c.ms;
        EXPECT_EQ(liveAfterBlend(200), c.ghostShown ? ghost : grey(200))
            << c.rate << "/s at " << c.ms << " ms";
    }
}

TEST_F(Onion, CompressedLiveFramesTakeTheGhostThroughTheCodec) {
    const VideoFormat format = formatOf(SceneFormat::Mjpg);
    connect(format);
    openPlayFile(format, {encode(picture(40), format), encode(picture(200), format)}, 1);
    ghostFrames = 2;
    fade = 100;
    buildGhost();
    LiveFrame live(encode(picture(200), format), format.frameBytes());
    skin.BlendOnionFrame(&live.header);
    // The two frames weigh 128 each and mix to 120; at beta 128 the ghost adds 120 * 127 / 256 =
    // 59 to the live 100.
    EXPECT_NEAR(greyAt(decode(live, format)), 159, 3); // 100 + ((40 + 200) / 2 * 255 / 256)
    view = onion::OnionView::Flip;
    // At two turns a second, 500 ms opens the first turn of the ghost, which then replaces the
    // live picture at its own grey of 120.
    clock = 500;
    // A second live frame, because the first one already holds the blend.
    LiveFrame flipped(encode(picture(200), format), format.frameBytes());
    skin.BlendOnionFrame(&flipped.header);
    EXPECT_NEAR(greyAt(decode(flipped, format)), 120, 3);
}

TEST_F(Onion, TopDownCompressedFramesAreEncodedAgainButNotBlended) {
    VideoFormat format = formatOf(SceneFormat::Mjpg);
    format.header.biHeight = -H;
    connect(format);
    openPlayFile(format, {encode(picture(40), formatOf(SceneFormat::Mjpg))}, 0);
    // Quality 20 differs from what the codec uses, so encoding again changes the bytes even though
    // the picture keeps its grey. A blend with the stored 40 would show as about 119.
    const Bytes jpeg = encode(picture(200), formatOf(SceneFormat::Mjpg), 20);
    LiveFrame live(jpeg, format.frameBytes());
    skin.BlendOnionFrame(&live.header);
    EXPECT_NE(live.bytes(), jpeg); // encoded again at the codec's own quality
    EXPECT_NEAR(greyAt(decode(live, formatOf(SceneFormat::Mjpg))), 200, 3);
}

TEST_F(Onion, AnEncodedFrameLargerThanTheDriversBufferIsNotCopied) {
    const VideoFormat format = formatOf(SceneFormat::Mjpg);
    connect(format);
    openPlayFile(format, {encode(picture(40), format)}, 0);
    QImage noise(W, H, QImage::Format_RGB32);
    // Noise compresses badly, so at the codec's higher quality the frame needs far more room than
    // its version at quality 1.
    std::mt19937 random(7);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            noise.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
        }
    }
    const Bytes small = encode(noise, format, 1);
    // The buffer ends where the small frame ends. The new frame does not fit, so the buffer must
    // stay untouched, not be filled in part.
    LiveFrame tight(small, small.size());
    skin.BlendOnionFrame(&tight.header);
    EXPECT_EQ(tight.data, small);
    // Shows that the lack of room was the reason: the same frame in a larger buffer does get
    // replaced.
    LiveFrame roomy(small, format.frameBytes()); // the same frame with room to spare
    skin.BlendOnionFrame(&roomy.header);
    EXPECT_NE(Bytes(roomy.data.begin(), roomy.data.begin() + small.size()), small);
}

TEST_F(Onion, ThePreviewShowsTheBlendedPicture) {
    const VideoFormat format = formatOf(SceneFormat::Rgb24);
    // Set before the driver is opened, so the preview has its picture from the first grab.
    scene->frame = Bytes(format.frameBytes(), 200);
    connect(format);
    // The preview now hands its frames to the skin before they are shown, which is how the blend
    // reaches the window.
    capture::SetFrameNotify(
        [this](QObject* sender, win::VIDEOHDR* header) { skin.CapFrame(sender, header); });
    openPlayFile(format, {Bytes(format.frameBytes(), 40)}, 0);
    capture::ShowCaptureWindow();
    capture::StartPreview();
    QWidget* window = win::widgetFor(capture::CaptureWindow());
    ASSERT_NE(window, nullptr);
    const auto greyShown = [&] { return greyAt(window->grab().toImage()); };
    // The preview runs on the event loop, so the test looks at the painted window again and again
    // until the blend of 100 + 19 is there, for at most 3 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return greyShown() == 119; }, 3000)) << greyShown();
    onionDown = false; // released: the next frame is the live one
    EXPECT_TRUE(QTest::qWaitFor([&] { return greyShown() == 200; }, 3000)) << greyShown();
    // The callback points to this fixture, so it is taken away before the fixture is torn down.
    capture::SetFrameNotify({});
}

} // namespace
