// One grab's copy into the play file: a 640 x 480 24-bit frame (921,600 data bytes) or a
// 1280 x 720 MJPG frame (50,000 bytes) added to a take that already holds 1, 1,000 or 31,999
// frames, with the flush the program makes and without it, and with and without giving the
// frame's space in the capture file back once it is copied (give_back 0 is the grab as it was
// before the capture file gave anything back). x_layout compares it with the least
// the play file's layout asks of that grab: one write() of the bytes it must write (the frame's
// blocks and the whole new index), then as many fdatasync calls as the grab makes, timed by turns
// with the grab on the same folder; syscalls counts the file layer's calls into the kernel in
// one grab. The earlier frames are a pretence: their index entries all name the first frame, so
// the play file stays small while the index that every grab rewrites has its full length.
//
// BuildIndex times the index alone against a memcpy of its bytes.
//
// EditTake times an edit of a 1,000-frame take of 160 x 120 24-bit frames (57,600 bytes): a delete
// of one frame, an insert of the newest frame at the start (which copies the 999 others
// forward) and a compaction after 100 frames were deleted. x_write compares it with one write()
// of the bytes the edit must write (renamed ids and the new index; the copied frames' blocks and
// the index; the whole compacted movie), followed by as many fdatasync calls as the edit makes.
//
// GrabInPart times the last 300 grabs, in an AVIX part, of a take of 100,000 or 1,000,000 frames
// of 16 x 16 (two blocks each; 51 MB and 512 MB of movie), the others grabbed without flushes and
// then resumed as Continue Take resumes it, by an assembly that flushes as the program does.
// x_layout compares it with one write() of the frame's blocks and as many fdatasync calls as the
// grab makes, timed by turns; it should stay flat as the take grows.
//
// The files go to $KADRINO_BENCH_DIR, or else the current folder: a tmpfs would make the flush
// free.

#include "SameRun.h"
#include "movie/EditJournal.h"
#include "movie/MovieIo.h"
#include "movie/PlayFileAssembly.h"
#include "movie/TakeEdits.h"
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
#include <string>
#include <vector>

namespace {

enum class Grab { Rgb24Vga, Mjpg720p };

avicap::VideoFormat formatOf(Grab grab) {
    avicap::VideoFormat f;
    f.header = grab == Grab::Rgb24Vga
                   ? win::bitmapHeader(640, 480, 24, win::BI_RGB, 640 * 480 * 3)
                   : win::bitmapHeader(1280, 720, 24, win::FourCC("MJPG"), 1280 * 720 * 3);
    return f;
}

std::size_t frameBytesOf(Grab grab) {
    return grab == Grab::Rgb24Vga ? formatOf(grab).frameBytes() : 50000;
}

QString benchFolder() {
    const char* chosen = std::getenv("KADRINO_BENCH_DIR");
    return chosen ? QString::fromLocal8Bit(chosen) : QDir::currentPath();
}

// A take of `frames` frames whose next frame waits in the capture file.
struct TakeOnDisk {
    TakeOnDisk(Grab grab, std::int32_t frames, movie::FrameFlush flush, movie::CaptureSpace space)
        : dir(benchFolder() + QStringLiteral("/movie-bench-XXXXXX")), format(formatOf(grab)),
          frame(frameBytesOf(grab)) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
        }
        take->PlayFile = dir.filePath(QStringLiteral("cx103.avi"));
        take->CaptureFile = dir.filePath(QStringLiteral("cx104.tmp"));
        assembly = std::make_unique<movie::PlayFileAssembly>(
            *take,
            movie::SingleFrameCapture{[this] {
                                          if (!rewinding) {
                                              writer.open(take->CaptureFile, format, 66667);
                                          }
                                      },
                                      [this] { writer.appendFrame(frame.data(), frame.size()); },
                                      [this] { writer.close(); }},
            movie::LogLine(), flush, space);
        assembly->PrepareFiles();
        writer.open(take->CaptureFile, format, 66667);
        writer.appendFrame(frame.data(), frame.size());
        take->FrameCount = 1;
        assembly->CopyFrame();
        const take::FrameIndexEntry first = take->FrameIndex[0];
        take->FrameIndex.assign(static_cast<std::size_t>(frames), first);
        take->FrameCount = frames;
        assembly->RewriteHeader();
        assembly->WriteIndex();
        writer.appendFrame(frame.data(), frame.size());
        framesBefore = frames;
        frameStart = take->PlayWriteOffset;
        readStart = take->CaptureReadOffset;
        fs::File capture = fs::File::OpenRead(take->CaptureFile);
        frameBlocks = capture.Length() - readStart;
        captured.resize(static_cast<std::size_t>(frameBlocks));
        capture.ReadExactAt(readStart, {captured});
    }

    // Back to the moment before the grab: the frame's blocks and the new index gone again, the
    // old index where the last grab left it, and the frame in the capture file as the driver
    // wrote it, its space taken again.
    void rewind() {
        fs::File play = fs::File::OpenReadWrite(take->PlayFile);
        play.Truncate(frameStart);
        play.Close();
        take->FrameCount = framesBefore;
        take->PlayWriteOffset = frameStart;
        assembly->WriteIndex();
        take->FrameCount = framesBefore + 1;
        take->CaptureReadOffset = readStart;
        fs::File capture = fs::File::OpenReadWrite(take->CaptureFile);
        capture.WriteAt(readStart, {captured});
        capture.Close();
        rewinding = true; // the capture stays open: this only starts the give-back at the frame
        assembly->OpenSingleFrameCapture();
        rewinding = false;
    }

    std::int64_t bytesWritten() const { return frameBlocks + 8 + 16 * (framesBefore + 1); }

    QTemporaryDir dir;
    avicap::VideoFormat format;
    std::vector<std::uint8_t> frame;
    std::unique_ptr<take::TakeState> take = std::make_unique<take::TakeState>();
    avicap::CaptureFileWriter writer;
    std::unique_ptr<movie::PlayFileAssembly> assembly;
    std::int32_t framesBefore = 0;
    std::int64_t frameStart = 0;
    std::int64_t readStart = 0;
    std::int64_t frameBlocks = 0;
    std::vector<std::uint8_t> captured; // the frame's blocks in the capture file
    bool rewinding = false;
};

// The least the layout asks of a grab: one write() of its bytes at the start of an emptied file,
// then the grab's number of flushes.
struct OneWrite {
    OneWrite(const QString& path, std::int64_t n, int flushCount)
        : file(fs::File::Create(path)), bytes(static_cast<std::size_t>(n), 0x5A),
          flushes(flushCount) {}

    void reset() { file.Truncate(0); }

    void operator()() {
        file.WriteAt(0, {bytes});
        for (int i = 0; i < flushes; ++i) {
            file.Flush();
        }
    }

    fs::File file;
    std::vector<std::uint8_t> bytes;
    int flushes;
};

// The flushes one grab makes, counted in a grab left out of the timing.
int flushesOfOneGrab(TakeOnDisk& disk) {
    int flushes = 0;
    fs::SetEventObserver([&flushes](const fs::FileEvent& event) {
        flushes += event.kind == fs::FileEvent::Kind::DataSync ? 1 : 0;
    });
    disk.rewind();
    disk.assembly->CopyFrame();
    fs::SetEventObserver({});
    return flushes;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The grab and its anchor by turns, each after its own untimed reset.
void copyFrameOf(benchmark::State& state, Grab grab) {
    const auto framesBefore = static_cast<std::int32_t>(state.range(0));
    const bool flush = state.range(1) != 0;
    const bool giveBack = state.range(2) != 0;
    TakeOnDisk disk(grab, framesBefore, flush ? movie::FrameFlush::On : movie::FrameFlush::Off,
                    giveBack ? movie::CaptureSpace::GivenBack : movie::CaptureSpace::Kept);
    OneWrite anchor(disk.dir.filePath(QStringLiteral("one-write.bin")), disk.bytesWritten(),
                    flushesOfOneGrab(disk));
    std::vector<double> grabTimes;
    std::vector<double> anchorTimes;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        disk.rewind();
        const std::uint64_t callsBefore = fs::KernelCalls();
        auto t = std::chrono::steady_clock::now();
        // The look at the capture file's name comes before the driver's write, the copy after.
        disk.assembly->EnsureCaptureFile();
        disk.assembly->CopyFrame();
        const double grabTime = seconds(t);
        calls = fs::KernelCalls() - callsBefore;
        anchor.reset();
        t = std::chrono::steady_clock::now();
        anchor();
        anchorTimes.push_back(seconds(t));
        grabTimes.push_back(grabTime);
        state.SetIterationTime(grabTime);
    }
    const double median = bench::median(grabTimes);
    const double layout = bench::median(anchorTimes);
    state.counters["x_layout"] = layout > 0 ? median / layout : 0;
    state.counters["layout_ms"] = layout * 1e3;
    // Calls into the kernel that the file layer made during the last grab.
    state.counters["syscalls"] = static_cast<double>(calls);
    state.SetBytesProcessed(state.iterations() * disk.bytesWritten());
    state.SetLabel(std::string(grab == Grab::Rgb24Vga ? "640x480 24-bit" : "1280x720 MJPG") +
                   (flush ? ", flush" : ", no flush") +
                   (giveBack ? ", space given back" : ", space kept"));
}

void CopyFrame(benchmark::State& state) { copyFrameOf(state, Grab::Rgb24Vga); }
void CopyMjpgFrame(benchmark::State& state) { copyFrameOf(state, Grab::Mjpg720p); }

// The idx1 index of a largest first part built alone, against a memcpy of as many bytes into a
// buffer of the same size: the build should cost little more than moving its bytes.
void BuildIndex(benchmark::State& state) {
    std::vector<take::FrameIndexEntry> frames(movie::FirstPartFrames);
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

enum class Edit { Delete, InsertFirst, Compact };

// A take of 1,000 small frames grabbed without flushes, then held by an assembly that flushes
// as the program does.
struct EditableTake {
    static constexpr std::int32_t Frames = 1000;

    EditableTake()
        : dir(benchFolder() + QStringLiteral("/edit-bench-XXXXXX")),
          frame(static_cast<std::size_t>(160 * 120 * 3)) {
        format.header = win::bitmapHeader(160, 120, 24, win::BI_RGB, 160 * 120 * 3);
        take.PlayFile = dir.filePath(QStringLiteral("cx103.avi"));
        take.CaptureFile = dir.filePath(QStringLiteral("cx104.tmp"));
        movie::PlayFileAssembly grabs(take,
                                      {[this] { writer.open(take.CaptureFile, format, 66667); },
                                       [this] { writer.appendFrame(frame.data(), frame.size()); },
                                       [this] { writer.close(); }},
                                      {}, movie::FrameFlush::Off);
        grabs.PrepareFiles();
        grabs.OpenSingleFrameCapture();
        take.FrameCount = 0;
        for (std::int32_t i = 0; i < Frames; ++i) {
            frame[0] = static_cast<std::uint8_t>(i);
            writer.appendFrame(frame.data(), frame.size());
            ++take.FrameCount;
            grabs.CopyFrame();
        }
        writer.close();
        grabs.CloseWorkingFiles();
        held.HoldMovie();
    }

    std::int64_t blocks() const { return take.FrameIndex[1].offset - take.FrameIndex[0].offset; }

    QTemporaryDir dir;
    avicap::VideoFormat format;
    std::vector<std::uint8_t> frame;
    take::TakeState take;
    avicap::CaptureFileWriter writer;
    movie::PlayFileAssembly held{take, {}, {}};
    movie::TakeEdits edits{take, held};
};

void EditTake(benchmark::State& state) {
    const auto edit = static_cast<Edit>(state.range(0));
    std::vector<double> editTimes;
    std::vector<double> writeTimes;
    using Clock = std::chrono::steady_clock;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto t = std::make_unique<EditableTake>();
        int flushes = 0;
        if (edit == Edit::Delete) {
            bytes = 4 + movie::IndexBytes(EditableTake::Frames - 1);
            flushes = 4; // the new journal, its folder, the intent; the movie; the intent's end
        } else if (edit == Edit::InsertFirst) {
            bytes =
                (EditableTake::Frames - 1) * t->blocks() + movie::IndexBytes(EditableTake::Frames);
            flushes = 5; // and the copies before the index
        } else {
            t->edits.DeleteFrames(0, 99);
            bytes = t->take.FrameIndex[0].offset - 100 * t->blocks() + 900 * t->blocks() +
                    movie::IndexBytes(900);
            flushes = 3; // the copy; the journal's folder; the movie's folder
        }
        const auto t0 = Clock::now();
        switch (edit) {
        case Edit::Delete:
            t->edits.DeleteFrames(500, 500);
            break;
        case Edit::InsertFirst:
            t->edits.InsertNewestBefore(0);
            break;
        case Edit::Compact:
            t->edits.Compact();
            break;
        }
        const auto t1 = Clock::now();
        OneWrite write(t->dir.filePath(QStringLiteral("one-write")), bytes, flushes);
        const auto t2 = Clock::now();
        write();
        const auto t3 = Clock::now();
        editTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
        writeTimes.push_back(std::chrono::duration<double>(t3 - t2).count());
        state.SetIterationTime(editTimes.back());
    }
    const double anchor = bench::median(writeTimes);
    state.counters["x_write"] = anchor > 0 ? bench::median(editTimes) / anchor : 0;
    state.counters["write_ms"] = anchor * 1e3;
    state.counters["moved_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetLabel(edit == Edit::Delete        ? "delete one of 1,000"
                   : edit == Edit::InsertFirst ? "insert at the start of 1,000"
                                               : "compact 900 of 1,000");
}

// A take of `frames` small frames past its first part, held again as Continue Take holds it.
struct LongTake {
    explicit LongTake(std::int32_t frames)
        : dir(benchFolder() + QStringLiteral("/long-bench-XXXXXX")), frame(16 * 16 * 3) {
        format.header = win::bitmapHeader(16, 16, 24, win::BI_RGB, 16 * 16 * 3);
        take.PlayFile = dir.filePath(QStringLiteral("cx103.avi"));
        take.CaptureFile = dir.filePath(QStringLiteral("cx104.tmp"));
        {
            movie::PlayFileAssembly fill(take, capture(), {}, movie::FrameFlush::Off);
            fill.PrepareFiles();
            fill.OpenSingleFrameCapture();
            take.FrameCount = 0;
            for (std::int32_t i = 0; i < frames; ++i) {
                grabbed();
                fill.CopyFrame();
            }
            fill.CloseWorkingFiles();
        }
        writer.close();
        // The frames grabbed without flushes go to the disk now, not during the timed grabs.
        fs::SyncFileSystemOf(take.PlayFile);
        movie::LoadEditedTake(take.PlayFile, movie::JournalFileFor(take.PlayFile), take);
        held = std::make_unique<movie::PlayFileAssembly>(take, capture(), movie::LogLine());
        held->PrepareCaptureFile();
        held->HoldMovie();
        held->OpenSingleFrameCapture();
    }
    movie::SingleFrameCapture capture() {
        return {[this] { writer.open(take.CaptureFile, format, 66667); },
                [this] { writer.appendFrame(frame.data(), frame.size()); },
                [this] { writer.close(); }};
    }
    // The driver's part of a grab: the frame in the capture file, and counted.
    void grabbed() {
        std::memcpy(frame.data(), &take.FrameCount, sizeof take.FrameCount);
        writer.appendFrame(frame.data(), frame.size());
        ++take.FrameCount;
    }

    QTemporaryDir dir;
    avicap::VideoFormat format;
    std::vector<std::uint8_t> frame;
    take::TakeState take;
    avicap::CaptureFileWriter writer;
    std::unique_ptr<movie::PlayFileAssembly> held;
};

// The timed grabs end at the row's frame count, the last at most a take holds.
constexpr std::int32_t PartGrabs = 300;

void GrabInPart(benchmark::State& state) {
    LongTake t(static_cast<std::int32_t>(state.range(0)) - PartGrabs - 1);
    if (!t.held->PastFirstPart()) {
        state.SkipWithError("the take did not go on past its first part");
        return;
    }
    int flushes = 0;
    fs::SetEventObserver([&flushes](const fs::FileEvent& event) {
        flushes += event.kind == fs::FileEvent::Kind::DataSync ? 1 : 0;
    });
    t.grabbed();
    t.held->EnsureCaptureFile();
    t.held->CopyFrame();
    fs::SetEventObserver({});
    const std::int64_t blocks = 2 * 512;
    OneWrite anchor(t.dir.filePath(QStringLiteral("one-write.bin")), blocks, flushes);
    std::vector<double> grabTimes;
    std::vector<double> anchorTimes;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        t.grabbed();
        const std::uint64_t callsBefore = fs::KernelCalls();
        auto at = std::chrono::steady_clock::now();
        t.held->EnsureCaptureFile();
        t.held->CopyFrame();
        const double grabTime = seconds(at);
        calls = fs::KernelCalls() - callsBefore;
        anchor.reset();
        at = std::chrono::steady_clock::now();
        anchor();
        anchorTimes.push_back(seconds(at));
        grabTimes.push_back(grabTime);
        state.SetIterationTime(grabTime);
    }
    const double layout = bench::median(anchorTimes);
    state.counters["x_layout"] = layout > 0 ? bench::median(grabTimes) / layout : 0;
    state.counters["layout_ms"] = layout * 1e3;
    state.counters["flushes"] = flushes;
    state.counters["syscalls"] = static_cast<double>(calls);
    state.SetLabel("16x16 24-bit in an AVIX part, flush");
}

} // namespace

BENCHMARK(GrabInPart)
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("frames")
    ->Iterations(PartGrabs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(EditTake)
    ->DenseRange(0, 2)
    ->ArgName("edit")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BuildIndex)->Unit(benchmark::kMicrosecond)->UseManualTime();

BENCHMARK(CopyFrame)
    ->ArgsProduct({{1, 1000, 31999}, {1, 0}, {1, 0}})
    ->ArgNames({"frames_before", "flush", "give_back"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(CopyMjpgFrame)
    ->ArgsProduct({{1, 1000, 31999}, {1, 0}, {1, 0}})
    ->ArgNames({"frames_before", "flush", "give_back"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
