// Codec manager costs per frame at the capture sizes the onion skin sees. Each case also
// reports x_memcpy: its time per frame over the time of a plain memcpy of the same frame as
// packed 24-bit pixels, measured in this run (best of many), so figures compare across
// machines.

#include "platform/vcm/Vcm.h"
#include "platform/win/Dib.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Size of one packed 24-bit frame, rows rounded up to the DIB's four-byte boundary. At 640 by 480
// a row is 1920 bytes and the frame 921,600. The stride is dereferenced without a test, so callers
// pass sizes for which dibStride has an answer.
std::size_t rgbFrameBytes(int width, int height) {
    return *win::dibStride(width, 24) * static_cast<std::size_t>(height);
}

// Best of many copies of one uncompressed 24-bit frame, in nanoseconds.
double memcpyNanoseconds(int width, int height) {
    // Kept for the whole run, so cases of the same size divide by the same baseline and the 300
    // copies are timed once per size.
    static std::map<std::pair<int, int>, double> measured;
    auto [it, fresh] = measured.try_emplace({width, height}, 0.0);
    if (!fresh) {
        return it->second;
    }
    const std::size_t bytes = rgbFrameBytes(width, height);
    Bytes from(bytes, 0x5A), to(bytes, 0);
    double best = 1e30;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy being
        // timed.
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::nano> took = Clock::now() - start;
        // Interruptions can only add time, so the smallest reading is the nearest to the true cost
        // of the copy.
        best = std::min(best, took.count());
        // Alters one source byte outside the timed span, so successive copies differ; the modulo
        // keeps the index inside small frames.
        from[i % bytes] = static_cast<std::uint8_t>(i);
    }
    benchmark::DoNotOptimize(to.data());
    it->second = best;
    return best;
}

win::BITMAPINFO rgbFormat(int width, int height) {
    win::BITMAPINFO info{};
    info.bmiHeader = win::bitmapHeader(width, height, 24, win::BI_RGB, 0);
    return info;
}

// A camera-like picture: smooth ramps with a little sensor noise, bottom-up 24-bit rows.
Bytes cameraPicture(int width, int height) {
    const std::size_t stride = *win::dibStride(width, 24);
    Bytes bits(stride * height, 0);
    // The fixed seed gives the same noise in each run, so coded sizes and timings refer to the
    // same picture.
    std::mt19937 noise(1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &bits[y * stride + static_cast<std::size_t>(x) * 3];
            // The remainder 0 to 6 is shifted to a noise of -3 to 3, shared by the three channels
            // of the pixel.
            const int n = static_cast<int>(noise() % 7) - 3;
            px[0] = static_cast<std::uint8_t>(
                std::clamp(128 + int(90 * std::sin((x + y) * 0.01)) + n, 0, 255));
            // Integer arithmetic, multiplied before dividing: row 240 of 480 gives 40 + 90 = 130
            // before noise. Dividing first would make the ramp flat.
            px[1] = static_cast<std::uint8_t>(std::clamp(40 + 180 * y / height + n, 0, 255));
            px[2] = static_cast<std::uint8_t>(std::clamp(30 + 200 * x / width + n, 0, 255));
        }
    }
    return bits;
}

// A compressed picture split into the two parts ICImageDecompress takes separately: its header and
// its coded bytes.
struct EncodedFrame {
    win::BITMAPINFO format{};
    Bytes data;
};

// Compresses one camera picture as input for the decode cases. The codec's result is one memory
// block, header first and coded data right behind it, which is copied out before the block is
// freed. If the block cannot be locked, the frame comes back empty.
EncodedFrame encodeOnce(win::FOURCC handler, int width, int height) {
    vcm::HIC enc = vcm::ICOpen(vcm::ICTYPE_VIDEO, handler, vcm::ICMODE_COMPRESS);
    const win::BITMAPINFO in = rgbFormat(width, height);
    const Bytes bits = cameraPicture(width, height);
    EncodedFrame frame;
    win::HGLOBAL h = vcm::ICImageCompress(enc, 0, &in, bits.data(), nullptr, 0, nullptr);
    const auto* base = static_cast<const std::uint8_t*>(win::GlobalLock(h));
    if (base) {
        std::memcpy(&frame.format.bmiHeader, base, sizeof(win::BITMAPINFOHEADER));
        frame.data.assign(base + sizeof(win::BITMAPINFOHEADER),
                          base + sizeof(win::BITMAPINFOHEADER) +
                              frame.format.bmiHeader.biSizeImage);
    }
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    vcm::ICClose(enc);
    return frame;
}

// Times a body that returns a memory handle. The handle belongs to this loop, which frees it
// within the measured time; a null handle ends the case with an error.
template <typename Body> void runFrames(benchmark::State& state, int width, int height, Body body) {
    const auto start = Clock::now();
    for (auto _ : state) {
        win::HGLOBAL h = body();
        if (!h) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the codec refused the frame");
            break;
        }
        win::GlobalFree(h);
    }
    const std::chrono::duration<double, std::nano> took = Clock::now() - start;
    const double perFrame = took.count() / static_cast<double>(state.iterations());
    // The baseline is measured after the elapsed time was taken, so its copies do not count. A
    // frame of 2 ms against a copy of 0.1 ms reports 20.
    state.counters["x_memcpy"] = perFrame / memcpyNanoseconds(width, height);
    // Throughput counts uncompressed bytes for encoding and decoding alike, so the two can be
    // compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(rgbFrameBytes(width, height)));
}

void decodeCase(benchmark::State& state, win::FOURCC handler) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    // Encoding happens before runFrames starts its clock, so the case measures decoding alone.
    const EncodedFrame frame = encodeOnce(handler, w, h);
    vcm::HIC dec = vcm::ICOpen(vcm::ICTYPE_VIDEO, handler, vcm::ICMODE_FASTDECOMPRESS);
    state.counters["coded_bytes"] = static_cast<double>(frame.data.size());
    runFrames(state, w, h, [&] {
        return vcm::ICImageDecompress(dec, 0, &frame.format, frame.data.data(), nullptr);
    });
    vcm::ICClose(dec);
}

void encodeCase(benchmark::State& state, win::FOURCC handler) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const win::BITMAPINFO in = rgbFormat(w, h);
    const Bytes bits = cameraPicture(w, h);
    vcm::HIC enc = vcm::ICOpen(vcm::ICTYPE_VIDEO, handler, vcm::ICMODE_FASTCOMPRESS);
    runFrames(state, w, h,
              [&] { return vcm::ICImageCompress(enc, 0, &in, bits.data(), nullptr, 0, nullptr); });
    vcm::ICClose(enc);
}

void BM_MjpgDecode(benchmark::State& state) { decodeCase(state, win::FourCC("MJPG")); }
void BM_MjpgEncode(benchmark::State& state) { encodeCase(state, win::FourCC("MJPG")); }
void BM_Yuy2DecodeToRgb24(benchmark::State& state) { decodeCase(state, win::FourCC("YUY2")); }
void BM_Rgb24EncodeToYuy2(benchmark::State& state) { encodeCase(state, win::FourCC("YUY2")); }

// A copy into a fresh block, timed like the codec cases: the floor any result handle pays.
void BM_Memcpy24(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const std::size_t bytes = rgbFrameBytes(w, h);
    Bytes from(bytes, 0x5A);
    runFrames(state, w, h, [&] {
        // A moveable block has to be locked to get its address. Ownership passes to runFrames with
        // the returned handle.
        win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes);
        std::memcpy(win::GlobalLock(block), from.data(), bytes);
        win::GlobalUnlock(block);
        return block;
    });
}

void captureSizes(benchmark::internal::Benchmark* b) {
    // Real time bases the rates on elapsed time, not on the calling thread's CPU time, so work a
    // codec does on other threads is still counted.
    b->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_MjpgDecode)->Apply(captureSizes);
BENCHMARK(BM_MjpgEncode)->Apply(captureSizes);
BENCHMARK(BM_Yuy2DecodeToRgb24)->Apply(captureSizes);
BENCHMARK(BM_Rgb24EncodeToYuy2)->Apply(captureSizes);
BENCHMARK(BM_Memcpy24)->Apply(captureSizes);

} // namespace
