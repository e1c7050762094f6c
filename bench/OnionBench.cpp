// The onion skin per live frame. BlendPerFrame: the blend of one frame in each version, with
// x_rrw its time over a pass that reads the live and the stored pixels and writes the live
// ones, timed over the same buffers in the same loop. OnionPathMjpg: the whole path for a
// live MJPG frame (fetch of the stored frame, decode, blend, encode, copy back), with
// x_codecs its time over the three codec calls it makes (decode of the stored and of the live
// frame, encode of the blended one), timed in the same loop. OnionPathStillCamera: the same
// for a still camera's 1024x680 live view with a movie of 1920x1080, whose stored frame
// covers the part of the live picture a grab keeps (scaled once, then compared with the frame
// fetched for each live frame), over the same three codec calls at those sizes.
// StoredFrameFetch: the fetch of
// one frame from a play file of the most frames a take holds, with x_reread the time when its
// header and index must be read again (the file just changed) over the time when it has not
// changed since the last fetch, and x_own the fetch right after a change through the take's
// own index (the program's own play file) over that same unchanged fetch.
// LiveFrameOfGhost: a live 24-bit 1280x720 frame through the onion skin with K frames in the
// onion, the ghost built, with x_anchor its time over today's one-frame blend (the stored
// frame fetched and blended) by turns in the same loop. GhostBuild: the sum of K = 10 frames
// into the ghost, with x_read its time over a pass that reads the K frames' bytes, and
// GhostRebuild the whole rebuild from the play file (ten fetches and the sum, all its steps)
// over that pass. LiveFrameAcrossRebuild: at 1280x720, K = 10, a seek to the other of two
// frames and live frames through the skin, one between every two steps of the ghost's build
// until it is whole; the row's time is the slowest of those live frames, x_anchor its time
// over the slowest of as many live frames right after, with the ghost whole and no build, and
// step_ms the slowest step of the build, what a live frame can wait behind.

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "onion/OnionBlend.h"
#include "onion/OnionGhost.h"
#include "onion/OnionSkin.h"
#include "onion/PlayFileFrame.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestScene.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/avifile/AviFile.h"
#include "platform/vcm/Vcm.h"
#include "platform/win/GlobalMemory.h"
#include "playback/PlaybackDevice.h"
#include "SameRun.h"
#include "support/OwnIndex.h"
#include "support/ScriptedStillCamera.h"
#include "take/TakeState.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Reads both buffers and writes the live one at the widest vectors the processor has, the
// floor for any blend of the two.
#if defined(__x86_64__)
__attribute__((target("avx2"), noinline)) void
readReadWriteAvx2(std::uint8_t* live, const std::uint8_t* stored, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(live + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stored + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(live + i), _mm256_xor_si256(l, s));
    }
    for (; i < bytes; ++i) {
        live[i] ^= stored[i];
    }
}
#endif

__attribute__((noinline)) void readReadWritePlain(std::uint8_t* live, const std::uint8_t* stored,
                                                  std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        live[i] ^= stored[i];
    }
}

void readReadWrite(std::uint8_t* live, const std::uint8_t* stored, std::size_t bytes) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        readReadWriteAvx2(live, stored, bytes);
        return;
    }
#endif
    readReadWritePlain(live, stored, bytes);
}

const onion::BlendKernels* version(int index) {
    if (index == 0) {
        return &onion::ReferenceBlend();
    }
    const auto fast = onion::FastBlends();
    return static_cast<std::size_t>(index) <= fast.size() ? fast[index - 1] : nullptr;
}

void BlendPerFrame(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    const auto bits = static_cast<win::WORD>(state.range(2));
    const onion::BlendKernels* kernels = version(static_cast<int>(state.range(3)));
    if (!kernels) {
        state.SkipWithError("this processor does not run that version");
        return;
    }
    const std::size_t pixels = width * height;
    const std::size_t bytes = pixels * bits / 8;
    Bytes live(bytes), stored(bytes);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < bytes; ++i) {
        live[i] = static_cast<std::uint8_t>(random());
        stored[i] = static_cast<std::uint8_t>(random());
    }
    double blend = 0;
    double pass = 0;
    unsigned beta = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        onion::BlendPixels(*kernels, bits, live.data(), stored.data(), pixels, beta++ & 255);
        benchmark::ClobberMemory();
        const double took = nanosecondsSince(start);
        blend += took;
        start = Clock::now();
        readReadWrite(live.data(), stored.data(), bytes);
        benchmark::ClobberMemory();
        pass += nanosecondsSince(start);
        state.SetIterationTime(took / 1e9);
    }
    state.counters["x_rrw"] = blend / pass;
    state.SetLabel(kernels->name);
}

constexpr int PathWidth = 1280;
constexpr int PathHeight = 720;
constexpr int StoredFrames = 10;
// A movie's first part of frames, which AVI 1.0 readers play alone.
constexpr int OnionFrames = 32000;

// The test scene as a camera at 1280x720 (MJPG unless asked), and a play file of it open in
// the playback device, as the program has them once some frames are grabbed.
class LiveMjpg {
public:
    explicit LiveMjpg(avicap::SceneFormat kind = avicap::SceneFormat::Mjpg) {
        std::vector<avicap::DriverEntry> entries(10);
        entries[0] = {avicap::TestSceneDriver::Name, avicap::TestSceneDriver::Version, [kind] {
                          auto d = std::make_unique<avicap::TestSceneDriver>();
                          d->choose(kind, {PathWidth, PathHeight});
                          return d;
                      }};
        avicap::DriverRegistry::instance().replace(std::move(entries));
        format_ = avicap::makeVideoFormat(kind, PathWidth, PathHeight, {});
        host_.resize(PathWidth, PathHeight);
        host_.show();
        capture::SetCaptureHost(&host_);
        capture::SetCaptureFileName(dir_.filePath(QStringLiteral("cx104.tmp")));
        const QString play = dir_.filePath(QStringLiteral("cx103.avi"));
        writePlayFile(play);
        // A file is taken as unchanged once it has been still for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        ok_ = capture::OpenCaptureDriver();
        playback::SetPlaybackHost(&host_);
        playback::SetPlaybackFileName(play);
        playback::OpenDevice();
        playback::SeekTo(StoredFrames - 1);
        ok_ = ok_ && playback::DeviceOk();
    }
    ~LiveMjpg() {
        playback::ResetPlaybackDeviceModule();
        capture::ResetCaptureDriverModule();
        avicap::DriverRegistry::instance().reset();
    }

    bool ok() const { return ok_ && !live_.empty(); }
    const avicap::VideoFormat& format() const { return format_; }
    const Bytes& live() const { return live_; }
    const Bytes& stored() const { return stored_; }

private:
    QImage scene(std::uint32_t frame) {
        return avicap::TestScene().render(frame, {PathWidth, PathHeight}, {},
                                          QDateTime::fromSecsSinceEpoch(0));
    }
    void writePlayFile(const QString& path) {
        avicap::CaptureFileWriter writer;
        writer.open(path, format_, 66666);
        for (std::uint32_t i = 0; i < StoredFrames; ++i) {
            stored_ = coder_.encode(scene(i), format_, 90);
            writer.appendFrame(stored_.data(), stored_.size());
        }
        writer.close();
        live_ = coder_.encode(scene(StoredFrames + 3), format_, 90);
    }

    QTemporaryDir dir_;
    QWidget host_;
    avicap::FrameCoder coder_;
    avicap::VideoFormat format_;
    Bytes stored_; // the last frame of the play file, where the cursor stands
    Bytes live_;
    bool ok_ = false;
};

// The codec calls the path makes, made directly: decode the stored and the live frame, encode
// the decoded live picture back into the live format.
void codecCalls(vcm::HIC dec, vcm::HIC enc, const win::BITMAPINFO& storedFormat,
                const win::BITMAPINFO& liveFormat, const Bytes& stored, const Bytes& live) {
    win::BITMAPINFO in = storedFormat;
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(stored.size());
    win::GlobalFree(vcm::ICImageDecompress(dec, 0, &in, stored.data(), nullptr));
    in = liveFormat;
    in.bmiHeader.biSizeImage = static_cast<win::DWORD>(live.size());
    win::HGLOBAL decoded = vcm::ICImageDecompress(dec, 0, &in, live.data(), nullptr);
    auto* base = static_cast<win::BYTE*>(win::GlobalLock(decoded));
    win::BITMAPINFO working{};
    std::memcpy(&working.bmiHeader, base, sizeof working.bmiHeader);
    win::GlobalFree(vcm::ICImageCompress(enc, 0, &working, base + sizeof working.bmiHeader,
                                         &liveFormat, 0, nullptr));
    win::GlobalUnlock(decoded);
    win::GlobalFree(decoded);
}

// The skin's path for one live MJPG frame against the codec calls it makes, by turns, with the
// play file open at the stored frame; false when the live frame was not blended.
bool timeMjpgPath(benchmark::State& state, const win::BITMAPINFO& storedFormat,
                  const win::BITMAPINFO& liveFormat, const Bytes& stored, const Bytes& live) {
    onion::OnionSkin skin({[] { return true; }, [] { return true; }, [] { return 128; },
                           playback::GetPosition, playback::PlaybackFileName, {}});
    skin.OpenOnionCodecs();
    vcm::HIC dec = vcm::ICOpen(vcm::ICTYPE_VIDEO, win::FourCC("MJPG"), vcm::ICMODE_FASTDECOMPRESS);
    vcm::HIC enc = vcm::ICOpen(vcm::ICTYPE_VIDEO, win::FourCC("MJPG"), vcm::ICMODE_FASTCOMPRESS);
    Bytes buffer(liveFormat.bmiHeader.biSizeImage); // room for the frame encoded again
    double path = 0;
    double codecs = 0;
    for (auto _ : state) {
        std::memcpy(buffer.data(), live.data(), live.size());
        win::VIDEOHDR header{};
        header.lpData = buffer.data();
        header.dwBufferLength = static_cast<win::DWORD>(buffer.size());
        header.dwBytesUsed = static_cast<win::DWORD>(live.size());
        auto start = Clock::now();
        skin.CapFrame(nullptr, &header);
        path += nanosecondsSince(start);
        start = Clock::now();
        codecCalls(dec, enc, storedFormat, liveFormat, stored, live);
        codecs += nanosecondsSince(start);
    }
    state.counters["x_codecs"] = path / codecs;
    vcm::ICClose(dec);
    vcm::ICClose(enc);
    return std::memcmp(buffer.data(), live.data(), live.size()) != 0;
}

void OnionPathMjpg(benchmark::State& state) {
    LiveMjpg scene;
    if (!scene.ok()) {
        state.SkipWithError("the capture driver or the play file did not open");
        return;
    }
    const win::BITMAPINFO format{scene.format().header, {}};
    if (!timeMjpgPath(state, format, format, scene.stored(), scene.live())) {
        state.SkipWithError("the live frame was not blended");
    }
}

constexpr QSize StillLive{1024, 680};
constexpr QSize StillMovie{1920, 1080};

// A scripted still camera with a live view of StillLive and a movie of StillMovie, and a play
// file of one movie frame open in the playback device.
class StillCameraLive {
public:
    StillCameraLive() {
        camera_->previewSize = StillLive;
        const avicap::VideoFormat live = avicap::makeVideoFormat(
            avicap::SceneFormat::Mjpg, StillLive.width(), StillLive.height(), {});
        live_ = coder_.encode(scene(StillLive, 3), live, 90);
        camera_->previewJpeg = live_;
        io_->cameras.push_back(camera_);
        avicap::DriverRegistry::instance().setDeviceFolder(QStringLiteral("/nonexistent"));
        avicap::DriverRegistry::instance().setStillCameraIo(io_);
        movie_ = avicap::makeVideoFormat(avicap::SceneFormat::Mjpg, StillMovie.width(),
                                         StillMovie.height(), {});
        host_.resize(StillLive.width(), StillLive.height());
        host_.show();
        capture::SetCaptureHost(&host_);
        capture::SetCaptureFileName(dir_.filePath(QStringLiteral("cx104.tmp")));
        const QString play = dir_.filePath(QStringLiteral("cx103.avi"));
        stored_ = coder_.encode(scene(StillMovie, 0), movie_, 90);
        avicap::CaptureFileWriter writer;
        writer.open(play, movie_, 66666);
        writer.appendFrame(stored_.data(), stored_.size());
        writer.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        ok_ = capture::OpenCaptureDriver() && capture::SetCaptureVideoFormat(movie_.packed()) &&
              liveViewShown();
        playback::SetPlaybackHost(&host_);
        playback::SetPlaybackFileName(play);
        playback::OpenDevice();
        ok_ = ok_ && playback::DeviceOk();
    }
    ~StillCameraLive() {
        playback::ResetPlaybackDeviceModule();
        capture::ResetCaptureDriverModule();
        avicap::DriverRegistry::instance().setStillCameraIo({});
    }

    bool ok() const { return ok_; }
    win::BITMAPINFO movieFormat() const { return {movie_.header, {}}; }
    win::BITMAPINFO liveFormat() const {
        return {avicap::makeVideoFormat(avicap::SceneFormat::Mjpg, StillLive.width(),
                                        StillLive.height(), {})
                    .header,
                {}};
    }
    const Bytes& live() const { return live_; }
    const Bytes& stored() const { return stored_; }

private:
    static QImage scene(QSize size, std::uint32_t frame) {
        return avicap::TestScene().render(frame, size, {}, QDateTime::fromSecsSinceEpoch(0));
    }
    // Waits for the camera's first live-view picture, which makes the live format its own.
    static bool liveViewShown() {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            win::BITMAPINFOHEADER h{};
            capture::capGetLiveFormat(capture::CaptureWindow(), &h, sizeof h);
            if (h.biWidth == StillLive.width()) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<testsupport::ScriptedStillIo> io_ =
        std::make_shared<testsupport::ScriptedStillIo>();
    std::shared_ptr<testsupport::ScriptedStillCamera> camera_ =
        std::make_shared<testsupport::ScriptedStillCamera>();
    QTemporaryDir dir_;
    QWidget host_;
    avicap::FrameCoder coder_;
    avicap::VideoFormat movie_;
    Bytes stored_;
    Bytes live_;
    bool ok_ = false;
};

void OnionPathStillCamera(benchmark::State& state) {
    StillCameraLive camera;
    if (!camera.ok()) {
        state.SkipWithError("the still camera's live view or the play file did not open");
        return;
    }
    if (!timeMjpgPath(state, camera.movieFormat(), camera.liveFormat(), camera.stored(),
                      camera.live())) {
        state.SkipWithError("the live frame was not blended");
    }
}

onion::OnionSkin skinOf(int frames) {
    return onion::OnionSkin({[] { return true; }, [] { return true; }, [] { return 128; },
                             playback::GetPosition, playback::PlaybackFileName, {},
                             [frames] { return frames; }});
}

void passLive(onion::OnionSkin& skin, Bytes& buffer) {
    win::VIDEOHDR header{};
    header.lpData = buffer.data();
    header.dwBufferLength = static_cast<win::DWORD>(buffer.size());
    header.dwBytesUsed = static_cast<win::DWORD>(buffer.size());
    skin.CapFrame(nullptr, &header);
}

// Runs the ghost's build to its end; its slowest step in seconds.
double buildWhole(onion::OnionSkin& skin) {
    double slowest = 0;
    while (skin.GhostBuilding()) {
        const auto start = Clock::now();
        skin.BuildGhostStep();
        slowest = std::max(slowest, nanosecondsSince(start) / 1e9);
    }
    return slowest;
}

void LiveFrameOfGhost(benchmark::State& state) {
    LiveMjpg scene(avicap::SceneFormat::Rgb24);
    if (!scene.ok()) {
        state.SkipWithError("the capture driver or the play file did not open");
        return;
    }
    onion::OnionSkin ghost = skinOf(static_cast<int>(state.range(0)));
    onion::OnionSkin today = skinOf(1);
    Bytes a = scene.live();
    Bytes b = scene.live();
    ghost.RefreshGhost();
    buildWhole(ghost);
    passLive(ghost, a);
    if (a == scene.live()) {
        state.SkipWithError("the live frame was not blended");
        return;
    }
    bench::againstAnchor(state, [&] { passLive(ghost, a); }, [&] { passLive(today, b); });
}

// Reads every byte of the frames, the floor for any sum of them.
__attribute__((noinline)) std::uint64_t readFrames(const std::vector<const win::BYTE*>& frames,
                                                   std::size_t bytes) {
    std::uint64_t sum = 0;
    for (const win::BYTE* f : frames) {
        const auto* words = reinterpret_cast<const std::uint64_t*>(f);
        for (std::size_t i = 0; i < bytes / 8; ++i) {
            sum ^= words[i];
        }
    }
    return sum;
}

void GhostBuild(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    constexpr int k = 10;
    const std::size_t bytes = width * height * 3;
    std::vector<Bytes> frames(k, Bytes(bytes));
    std::vector<const win::BYTE*> pointers;
    std::mt19937 random(1);
    for (Bytes& f : frames) {
        for (auto& b : f) {
            b = static_cast<std::uint8_t>(random());
        }
        pointers.push_back(f.data());
    }
    Bytes ghost(bytes);
    const std::vector<unsigned> weights = onion::GhostWeights(k, onion::DefaultFade);
    double build = 0;
    double read = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        onion::GhostPixels(onion::ChosenBlend(), 24, ghost.data(), pointers, weights,
                           width * height);
        benchmark::ClobberMemory();
        const double took = nanosecondsSince(start);
        build += took;
        start = Clock::now();
        benchmark::DoNotOptimize(readFrames(pointers, bytes));
        read += nanosecondsSince(start);
        state.SetIterationTime(took / 1e9);
    }
    state.counters["x_read"] = build / read;
    state.SetLabel(onion::ChosenBlend().name);
}

// The whole rebuild at 1280x720: the ten frames fetched from the play file and summed.
void GhostRebuild(benchmark::State& state) {
    LiveMjpg scene(avicap::SceneFormat::Rgb24);
    if (!scene.ok()) {
        state.SkipWithError("the capture driver or the play file did not open");
        return;
    }
    onion::OnionSkin skin = skinOf(10);
    Bytes live = scene.live();
    std::vector<Bytes> frames(10, Bytes(live.size(), 1));
    std::vector<const win::BYTE*> pointers;
    for (const Bytes& f : frames) {
        pointers.push_back(f.data());
    }
    bench::againstAnchor(
        state,
        [&] {
            skin.ForgetGhost();
            buildWhole(skin);
        },
        [&] { benchmark::DoNotOptimize(readFrames(pointers, live.size())); });
}

void LiveFrameAcrossRebuild(benchmark::State& state) {
    LiveMjpg scene(avicap::SceneFormat::Rgb24);
    if (!scene.ok()) {
        state.SkipWithError("the capture driver or the play file did not open");
        return;
    }
    onion::OnionSkin skin = skinOf(10);
    Bytes live = scene.live();
    skin.RefreshGhost();
    buildWhole(skin);
    std::vector<double> worst;
    std::vector<double> plain;
    std::vector<double> steps;
    std::int32_t at = StoredFrames - 1;
    for (auto _ : state) {
        at = at == StoredFrames - 1 ? StoredFrames - 2 : StoredFrames - 1;
        playback::SeekTo(at);
        double slowest = 0;
        double slowestStep = 0;
        int frames = 0;
        do {
            ++frames;
            auto start = Clock::now();
            passLive(skin, live);
            slowest = std::max(slowest, nanosecondsSince(start) / 1e9);
            start = Clock::now();
            skin.BuildGhostStep();
            slowestStep = std::max(slowestStep, nanosecondsSince(start) / 1e9);
        } while (skin.GhostBuilding());
        double slowestPlain = 0;
        for (int i = 0; i < frames; ++i) {
            const auto start = Clock::now();
            passLive(skin, live);
            slowestPlain = std::max(slowestPlain, nanosecondsSince(start) / 1e9);
        }
        plain.push_back(slowestPlain);
        worst.push_back(slowest);
        steps.push_back(slowestStep);
        state.SetIterationTime(slowest);
    }
    const double anchor = bench::median(plain);
    state.counters["x_anchor"] = anchor > 0 ? bench::median(worst) / anchor : 0;
    state.counters["anchor_ms"] = anchor * 1e3;
    state.counters["step_ms"] = bench::median(steps) * 1e3;
}

// Opens the file, fetches one frame and lets go of everything, as the onion skin does.
bool fetchFrame(const QByteArray& path, avifile::LONG position) {
    using namespace avifile;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    bool ok = false;
    if (AVIFileOpenA(&file, path.constData(), OF_READ, nullptr) == AVIERR_OK &&
        AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK) {
        PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
        ok = AVIStreamGetFrame(getter, position) != nullptr;
        AVIStreamGetFrameClose(getter);
    }
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    return ok;
}

void StoredFrameFetch(benchmark::State& state) {
    QTemporaryDir dir;
    avicap::VideoFormat format = avicap::makeVideoFormat(avicap::SceneFormat::Rgb24, 160, 120, {});
    format.header.biWidth = 16; // small frames: the index is what is measured
    format.header.biHeight = 16;
    format.header.biSizeImage = 16 * 16 * 3;
    const Bytes frame(format.header.biSizeImage, 0x80);
    const QString still = dir.filePath(QStringLiteral("still.avi"));
    const QString changed = dir.filePath(QStringLiteral("changed.avi"));
    for (const QString& path : {still, changed}) {
        avicap::CaptureFileWriter writer;
        writer.open(path, format, 66666);
        for (int i = 0; i < OnionFrames; ++i) {
            writer.appendFrame(frame.data(), frame.size());
        }
        writer.close();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const QByteArray stillName = still.toLocal8Bit();
    const QByteArray changedName = changed.toLocal8Bit();
    const auto ownTake = std::make_unique<take::TakeState>();
    if (!testsupport::readOwnIndex(changed, *ownTake)) {
        state.SkipWithError("the play file's index did not read");
        return;
    }
    double unchanged = 0;
    double reread = 0;
    double own = 0;
    avifile::LONG position = 0;
    for (auto _ : state) {
        position = (position + 7919) % OnionFrames;
        auto start = Clock::now();
        const bool a = fetchFrame(stillName, position);
        unchanged += nanosecondsSince(start);
        ::utimensat(AT_FDCWD, changedName.constData(), nullptr, 0); // a grab just now
        start = Clock::now();
        const bool b = fetchFrame(changedName, position);
        reread += nanosecondsSince(start);
        ::utimensat(AT_FDCWD, changedName.constData(), nullptr, 0);
        start = Clock::now();
        onion::StoredFrame stored;
        const bool c = onion::GetTakeFrame(*ownTake, position, stored);
        avifile::AVIStreamGetFrameClose(stored.getter);
        own += nanosecondsSince(start);
        if (!a || !b || !c) {
            state.SkipWithError("no frame");
            break;
        }
    }
    state.counters["x_reread"] = reread / unchanged;
    state.counters["x_own"] = own / unchanged;
    state.counters["unchanged_us"] = unchanged / 1e3 / static_cast<double>(state.iterations());
}

void frameSizes(benchmark::internal::Benchmark* b) {
    for (int v = 0; v <= 3; ++v) {
        for (int bits : {24, 32, 16}) {
            for (auto [w, h] : {std::pair{640, 480}, {1280, 720}, {1920, 1080}}) {
                b->Args({w, h, bits, v});
            }
        }
    }
    b->ArgNames({"w", "h", "bits", "version"})->Unit(benchmark::kMicrosecond)->UseManualTime();
}

} // namespace

BENCHMARK(BlendPerFrame)->Apply(frameSizes);
BENCHMARK(StoredFrameFetch)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(OnionPathMjpg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(OnionPathStillCamera)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(LiveFrameOfGhost)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->ArgName("K")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(300);
BENCHMARK(GhostBuild)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(GhostRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(LiveFrameAcrossRebuild)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(40);
