// libFuzzer target of the edit journal. A take's movie with retired chunks, of one part or gone
// on past it, lies beside a journal that the input makes: raw bytes, the take's own journal with
// bytes overwritten, or an edit built from the input's numbers with sound checksums (and, past
// the first part, the parts its copies begin), left unended. The rescue and the take's reload
// must neither crash nor throw, and the rescued movie must be complete, every frame it plays one
// of the take's chunks with its bytes. A damaged journal changes no chunk at all; a forged one,
// whose checksums are sound, may rename chunks and drop the retired ones at the end.

#include "movie/EditJournal.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/PartedTake.h"
#include "movie/PlayFileAssembly.h"
#include "movie/TakeEdits.h"
#include "movie/UnfinishedMovie.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "support/FuzzSandbox.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cstdint>
#include <cstdlib>

namespace {

const QDateTime Crash(QDate(2026, 12, 21), QTime(10, 0, 0));

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

QByteArray readAll(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& host, const QByteArray& bytes) {
    QFile f(host);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
}

struct Take {
    QByteArray movie;
    QByteArray journal;
    movie::Chunks chunks;            // every chunk, live or retired
    std::vector<std::int64_t> parts; // each AVIX part's "RIFF" and the end of the file
};

struct Fixture {
    Take onePart;
    Take parted;
};

// The frames of a complete movie of ours, of one part or gone on past it.
std::optional<movie::Chunks> completeFrames(const QString& path) {
    fs::File file = fs::File::OpenRead(path);
    const auto header = movie::FindMovieHeader(file);
    if (!header) {
        return std::nullopt;
    }
    if (header->superIndex > 0) {
        const auto parted = movie::ReadPartedMovie(file, *header);
        return parted && parted->complete ? std::optional(parted->frames) : std::nullopt;
    }
    const auto frames = movie::CompleteMovieFrames(file, header->movi);
    if (!frames) {
        return std::nullopt;
    }
    const auto index = file.Length() - movie::IndexBytes(*frames);
    return movie::Idx1Frames(file, header->movi, index, *frames);
}

// Its first three frames widened into parts of three, five frames more, then an edit that left
// out frames 1 and 4 and moved 6 and 7 to the end: their copies fill the last part and begin
// one more. Its journal holds that edit.
Take partedTake(const QByteArray& movie, const movie::Chunks& taken) {
    movietest::PartedTake t(movie, taken, 3);
    Take p;
    movietest::applyWrites(p.movie, t.widening);
    for (int i = 0; i < 5; ++i) {
        t.grabInto(p.movie, QByteArray(900 + 77 * i, static_cast<char>(0xC0 | i)));
    }
    movie::EditRecord e;
    e.beforeEnd = t.end;
    e.before = movie::RunsOf(t.frames);
    const movie::Chunks sources{t.frames[6], t.frames[7]};
    e.copies = movie::RunsOf(sources);
    for (const take::FrameIndexEntry& s : sources) {
        t.grabInto(p.movie, p.movie.mid(s.offset + 8, s.size));
    }
    e.newParts = {{t.parts.back(), 3}};
    e.afterEnd = t.end;
    p.chunks = t.frames;
    static constexpr std::size_t LeftOut[] = {1, 4, 6, 7};
    movietest::applyWrites(p.movie, t.retire(LeftOut));
    e.after = movie::RunsOf(t.frames);
    p.journal = movie::JournalHeader(movie::PartedJournal) +
                movie::IntentBytes(e, movie::PartedJournal) + movie::DoneBytes();
    p.parts = t.parts;
    p.parts.push_back(t.end);
    return p;
}

// Six frames, one deleted, two moved to the front, the move undone; and the parted take.
Fixture makeFixture(const QString& folder) {
    fs::DriveTable::instance().setDrive('c', folder);
    take::TakeState take;
    take.PlayFile = fs::DrivePath('c', QStringLiteral("cx103.avi"));
    take.CaptureFile = fs::DrivePath('c', QStringLiteral("cx104.tmp"));
    avicap::VideoFormat format;
    format.header = win::bitmapHeader(16, 16, 24, win::BI_RGB, 768);
    avicap::CaptureFileWriter writer;
    std::uint8_t next = 0;
    movie::SingleFrameCapture capture{
        [&] { writer.open(take.CaptureFile, format, 66667); },
        [&] {
            std::vector<std::uint8_t> data(700 + 77 * next, static_cast<std::uint8_t>(0x80 | next));
            ++next;
            writer.appendFrame(data.data(), data.size());
        },
        [&] { writer.close(); }};
    movie::PlayFileAssembly assembly(take, capture, {});
    assembly.PrepareFiles();
    capture.open();
    take.FrameCount = 0;
    QByteArray threeFrames;
    for (int i = 0; i < 6; ++i) {
        capture.capture();
        ++take.FrameCount;
        assembly.CopyFrame();
        if (i == 2) {
            threeFrames = readAll(fs::HostPath(take.PlayFile));
        }
    }
    const movie::Chunks taken(take.FrameIndex.begin(), take.FrameIndex.begin() + 3);
    capture.close();
    {
        movie::TakeEdits edits(take, assembly);
        edits.DeleteFrames(1, 1);
        edits.MoveFrames(3, 4, 0);
        edits.Undo();
    }
    assembly.CloseWorkingFiles();
    Fixture f;
    Take& one = f.onePart;
    one.movie = readAll(fs::HostPath(take.PlayFile));
    one.journal = readAll(fs::HostPath(movie::JournalFileFor(take.PlayFile)));
    take::TakeState loaded;
    one.chunks =
        movie::LoadEditedTake(take.PlayFile, movie::JournalFileFor(take.PlayFile), loaded).chunks;
    check(one.chunks.size() == 9); // six grabbed, three copied by the move
    f.parted = partedTake(threeFrames, taken);
    writeAll(fs::HostPath(take.PlayFile), f.parted.movie);
    // Eight grabbed, four left out, two copied.
    check(completeFrames(take.PlayFile).value_or(movie::Chunks{}).size() == 6);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return f;
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t u32() {
        return u8() | u8() << 8 | std::uint32_t{u8()} << 16 | std::uint32_t{u8()} << 24;
    }
    bool more() const { return at_ < size_; }
    QByteArray rest() {
        const QByteArray r(reinterpret_cast<const char*>(data_ + at_),
                           static_cast<qsizetype>(size_ - at_));
        at_ = size_;
        return r;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// An offset near one of the take's chunks or ends, or any at all.
std::int64_t offset(Input& in, const Take& t) {
    const std::uint8_t how = in.u8();
    const auto& c = t.chunks[how % t.chunks.size()];
    switch (how >> 6) {
    case 0:
        return c.offset;
    case 1:
        return movie::ChunkBlocksEnd(c);
    case 2:
        return c.offset + static_cast<std::int8_t>(in.u8()) * 4;
    default:
        return in.u32() & 0x7FFFFFFF;
    }
}

movie::Runs runs(Input& in, const Take& t) {
    movie::Runs r(in.u8() % 5);
    for (movie::Run& run : r) {
        run.offset = offset(in, t);
        run.count = 1 + in.u8() % 8;
    }
    return r;
}

// Parts that copies begin: at a part's start or the file's end, near one, or anywhere.
std::vector<movie::NewPart> newParts(Input& in, const Take& t) {
    std::vector<movie::NewPart> parts(t.parts.empty() ? 0 : in.u8() % 3);
    for (movie::NewPart& p : parts) {
        const std::uint8_t how = in.u8();
        const std::int64_t at = t.parts[how % t.parts.size()];
        p.riff = how >> 7 ? offset(in, t)
                          : std::max<std::int64_t>(0, at + static_cast<std::int8_t>(in.u8()) * 512);
        p.capacity = 1 + in.u8() % 4;
    }
    return parts;
}

QByteArray journalFrom(Input& in, int mode, const Take& t, bool& forged) {
    const std::uint32_t version = t.parts.empty() ? movie::OnePartJournal : movie::PartedJournal;
    forged = mode == 2;
    switch (mode) {
    case 0:
        return movie::JournalHeader(version) + in.rest();
    case 1: {
        QByteArray j = t.journal;
        while (in.more()) {
            const std::uint32_t at = in.u32() % static_cast<std::uint32_t>(j.size() + 1);
            if (at < j.size()) {
                j[at] = static_cast<char>(in.u8());
            } else {
                j.truncate(in.u8() % (j.size() + 1));
            }
        }
        return j;
    }
    default: {
        movie::EditRecord e;
        e.kind = static_cast<movie::EditRecord::Kind>(1 + in.u8() % 3);
        e.beforeEnd = offset(in, t);
        e.afterEnd = offset(in, t);
        e.before = runs(in, t);
        e.after = runs(in, t);
        e.copies = runs(in, t);
        e.newParts = newParts(in, t);
        const bool history = in.u8() & 1;
        return (history ? t.journal : movie::JournalHeader(version)) +
               movie::IntentBytes(e, version);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& box = fuzzsupport::SandboxOf("journal_fuzz", makeFixture);
    fs::DriveTable::instance().setDrive('c', box.scratch);
    Input in(data, size);
    // The first byte: how the journal is made (its rest by 3), and of which take (3 to 5: the
    // take past its first part).
    const std::uint8_t first = in.u8();
    const Take& t = first / 3 % 2 ? box.fixture.parted : box.fixture.onePart;
    bool forged = false;
    const QByteArray journal = journalFrom(in, first % 3, t, forged);
    writeAll(fs::HostPath(QStringLiteral("c:\\cx103.avi")), t.movie);
    writeAll(fs::HostPath(QStringLiteral("c:\\cx105.jnl")), journal);

    std::optional<movie::RescuedMovie> rescued;
    try {
        rescued = movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
    } catch (const std::exception&) {
        std::abort();
    }
    check(rescued && !rescued->movedTo.isEmpty());
    const QByteArray out = readAll(fs::HostPath(rescued->movedTo));
    const auto frames = completeFrames(rescued->movedTo);
    check(frames.has_value());
    for (const take::FrameIndexEntry& frame : *frames) {
        check(std::any_of(t.chunks.begin(), t.chunks.end(), [&](const auto& c) {
            return c.offset == frame.offset &&
                   out.mid(c.offset + 4, 4 + c.size) == t.movie.mid(c.offset + 4, 4 + c.size);
        }));
    }
    for (const auto& c : t.chunks) {
        const qsizetype n = movie::ChunkBlocksEnd(c) - c.offset - 4;
        check(forged || out.mid(c.offset + 4, n) == t.movie.mid(c.offset + 4, n));
    }
    if (!rescued->journal.isEmpty()) {
        take::TakeState take;
        try {
            movie::LoadEditedTake(rescued->movedTo, rescued->journal, take);
        } catch (const std::exception&) {
            std::abort();
        }
        QFile::remove(fs::HostPath(rescued->journal));
    }
    QFile::remove(fs::HostPath(rescued->movedTo));
    const QStringList left = QDir(box.scratch).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString& name : left) {
        QFile::remove(box.scratch + QLatin1Char('/') + name);
    }
    return 0;
}
