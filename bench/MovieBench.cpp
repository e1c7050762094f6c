// One grab's copy into the play file: a 640 x 480 24-bit frame (921,600 data bytes) added to a
// take that already holds 1, 1,000 or 31,999 frames, with and without the flush that ends it.
// x_write compares it with writing as many bytes (the frame's blocks and the new index) in one
// write() call, with the flush when the copy has one, measured in the same run on the same
// folder. The earlier frames are a pretence: their index entries all name the first frame, so
// the play file stays small while the index that every grab rewrites has its full length.
//
// The files go to $KADRINO_BENCH_DIR, or else the current folder: a tmpfs would make the flush
// free.

#include "movie/PlayFileAssembly.h"
#include "platform/avicap/CaptureFileWriter.h"
#include "platform/fs/File.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

avicap::VideoFormat vgaRgb24() {
    avicap::VideoFormat f;
    f.header.biSize = sizeof(win::BITMAPINFOHEADER);
    f.header.biWidth = 640;
    f.header.biHeight = 480;
    f.header.biPlanes = 1;
    f.header.biBitCount = 24;
    f.header.biCompression = win::BI_RGB;
    f.header.biSizeImage = 640 * 480 * 3;
    return f;
}

QString benchFolder() {
    const char* chosen = std::getenv("KADRINO_BENCH_DIR");
    return chosen ? QString::fromLocal8Bit(chosen) : QDir::currentPath();
}

// A take of `frames` frames whose next frame waits in the capture file.
struct TakeOnDisk {
    TakeOnDisk(std::int32_t frames, movie::FrameFlush flush)
        : dir(benchFolder() + QStringLiteral("/movie-bench-XXXXXX")),
          frame(vgaRgb24().frameBytes()) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
        }
        take->PlayFile = dir.filePath(QStringLiteral("cx103.avi"));
        take->CaptureFile = dir.filePath(QStringLiteral("cx104.tmp"));
        assembly = std::make_unique<movie::PlayFileAssembly>(
            *take,
            movie::SingleFrameCapture{[this] { writer.open(take->CaptureFile, vgaRgb24(), 66667); },
                                      [this] { writer.appendFrame(frame.data(), frame.size()); },
                                      [this] { writer.close(); }},
            movie::LogLine(), flush);
        assembly->PrepareFiles();
        writer.open(take->CaptureFile, vgaRgb24(), 66667);
        writer.appendFrame(frame.data(), frame.size());
        take->FrameCount = 1;
        assembly->CopyFrame();
        std::fill(take->FrameIndex.begin() + 1, take->FrameIndex.begin() + frames,
                  take->FrameIndex[0]);
        take->FrameCount = frames;
        assembly->RewriteHeader();
        assembly->WriteIndex();
        writer.appendFrame(frame.data(), frame.size());
        framesBefore = frames;
        frameStart = take->PlayWriteOffset;
        readStart = take->CaptureReadOffset;
        frameBlocks = fs::File::OpenRead(take->CaptureFile).Length() - readStart;
    }

    // Back to the moment before the grab: the frame's blocks and the new index gone again.
    void rewind() {
        fs::File play = fs::File::OpenReadWrite(take->PlayFile);
        play.Truncate(frameStart);
        play.Close();
        take->FrameCount = framesBefore + 1;
        take->PlayWriteOffset = frameStart;
        take->CaptureReadOffset = readStart;
    }

    std::int64_t bytesWritten() const { return frameBlocks + 8 + 16 * (framesBefore + 1); }

    QTemporaryDir dir;
    std::vector<std::uint8_t> frame;
    std::unique_ptr<take::TakeState> take = std::make_unique<take::TakeState>();
    avicap::CaptureFileWriter writer;
    std::unique_ptr<movie::PlayFileAssembly> assembly;
    std::int32_t framesBefore = 0;
    std::int32_t frameStart = 0;
    std::int32_t readStart = 0;
    std::int64_t frameBlocks = 0;
};

// The median time of one write() of n bytes at the start of an emptied file, with the flush
// after it when asked.
double oneWriteSeconds(const QString& path, std::int64_t n, bool flush) {
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 0x5A);
    fs::File file = fs::File::Create(path);
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        file.Truncate(0);
        file.Seek(0);
        const auto begin = std::chrono::steady_clock::now();
        file.Write(bytes.data(), bytes.size());
        if (flush) {
            file.Flush();
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}

void CopyFrame(benchmark::State& state) {
    const auto framesBefore = static_cast<std::int32_t>(state.range(0));
    const bool flush = state.range(1) != 0;
    TakeOnDisk disk(framesBefore, flush ? movie::FrameFlush::On : movie::FrameFlush::Off);
    const double write = oneWriteSeconds(disk.dir.filePath(QStringLiteral("one-write.bin")),
                                         disk.bytesWritten(), flush);
    for (auto _ : state) {
        state.PauseTiming();
        disk.rewind();
        state.ResumeTiming();
        disk.assembly->CopyFrame();
    }
    // Time per copy over the time of one write: iterations times the write time, per second,
    // inverted.
    state.counters["x_write"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * write,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["write_ms"] = write * 1000.0;
    state.SetBytesProcessed(state.iterations() * disk.bytesWritten());
    state.SetLabel(flush ? "flush" : "no flush");
}

} // namespace

BENCHMARK(CopyFrame)
    ->ArgsProduct({{1, 1000, 31999}, {0, 1}})
    ->ArgNames({"frames_before", "flush"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
