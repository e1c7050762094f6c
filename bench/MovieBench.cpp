// One grab's copy into the play file: a 640 x 480 24-bit frame (921,600 data bytes) added to a
// take that already holds 1, 1,000 or 31,999 frames, with and without the flush that ends it.
// x_write compares it with writing as many bytes (the frame's blocks and the new index) in one
// write() call, with as many flushes as the copy makes, timed by turns with the copy on the same
// folder; syscalls counts the file layer's calls into the kernel in one copy. The earlier frames
// are a pretence: their index entries all name the first frame, so the play file stays small while
// the index that every grab rewrites has its full length.
//
// BuildIndex times the index alone against a memcpy of its bytes.
//
// The files go to $KADRINO_BENCH_DIR, or else the current folder: a tmpfs would make the flush
// free.

#include "SameRun.h"
#include "movie/MovieIo.h"
#include "movie/PlayFileAssembly.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/fs/File.h"
#include "platform/win/Dib.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

avicap::VideoFormat vgaRgb24() {
    avicap::VideoFormat f;
    f.header = win::bitmapHeader(640, 480, 24, win::BI_RGB, 640 * 480 * 3);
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

// The least a grab can do with the same bytes: one write() of them at the start of an emptied
// file. With the flush it keeps the grab's order, so it makes as many flushes: everything but
// the first block, the flush, then that block and the flush.
struct OneWrite {
    OneWrite(const QString& path, std::int64_t n, bool flush)
        : file(fs::File::Create(path)), bytes(static_cast<std::size_t>(n), 0x5A), flushed(flush) {}

    void reset() { file.Truncate(0); }

    void operator()() {
        if (!flushed) {
            file.WriteAt(0, {bytes});
            return;
        }
        const std::span<const std::uint8_t> all(bytes);
        file.WriteAt(movie::MovieBlockSize, {all.subspan(movie::MovieBlockSize)});
        file.Flush();
        file.WriteAt(0, {all.first(movie::MovieBlockSize)});
        file.Flush();
    }

    fs::File file;
    std::vector<std::uint8_t> bytes;
    bool flushed;
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The grab and its anchor by turns, each after its own untimed reset.
void CopyFrame(benchmark::State& state) {
    const auto framesBefore = static_cast<std::int32_t>(state.range(0));
    const bool flush = state.range(1) != 0;
    TakeOnDisk disk(framesBefore, flush ? movie::FrameFlush::On : movie::FrameFlush::Off);
    OneWrite anchor(disk.dir.filePath(QStringLiteral("one-write.bin")), disk.bytesWritten(), flush);
    std::vector<double> grabTimes;
    std::vector<double> anchorTimes;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        disk.rewind();
        const std::uint64_t callsBefore = fs::KernelCalls();
        auto t = std::chrono::steady_clock::now();
        disk.assembly->CopyFrame();
        const double grab = seconds(t);
        calls = fs::KernelCalls() - callsBefore;
        anchor.reset();
        t = std::chrono::steady_clock::now();
        anchor();
        anchorTimes.push_back(seconds(t));
        grabTimes.push_back(grab);
        state.SetIterationTime(grab);
    }
    const double grab = bench::median(grabTimes);
    const double write = bench::median(anchorTimes);
    state.counters["x_write"] = write > 0 ? grab / write : 0;
    state.counters["write_ms"] = write * 1e3;
    // Calls into the kernel that the file layer made during the last grab.
    state.counters["syscalls"] = static_cast<double>(calls);
    state.SetBytesProcessed(state.iterations() * disk.bytesWritten());
    state.SetLabel(flush ? "flush" : "no flush");
}

// The index of a largest movie built alone, against a memcpy of as many bytes into a buffer of
// the same size: the build should cost little more than moving its bytes.
void BuildIndex(benchmark::State& state) {
    std::vector<take::FrameIndexEntry> frames(take::MaxFrames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = {static_cast<std::int32_t>(2048 + i * 923648), 921600};
    }
    std::vector<std::uint8_t> chunk;
    movie::BuildIndexChunk(chunk, frames);
    const std::vector<std::uint8_t> source(chunk.size(), 0x5A);
    std::vector<std::uint8_t> copy(chunk.size());
    bench::againstAnchor(
        state,
        [&] {
            movie::BuildIndexChunk(chunk, frames);
            benchmark::DoNotOptimize(chunk.data());
        },
        [&] {
            std::memcpy(copy.data(), source.data(), copy.size());
            benchmark::DoNotOptimize(copy.data());
        });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}

} // namespace

BENCHMARK(BuildIndex)->Unit(benchmark::kMicrosecond)->UseManualTime();

BENCHMARK(CopyFrame)
    ->ArgsProduct({{1, 1000, 31999}, {0, 1}})
    ->ArgNames({"frames_before", "flush"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
