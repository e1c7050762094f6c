// libFuzzer target of the edit journal. A take's movie with retired chunks lies beside a journal
// that the input makes: raw bytes, the take's own journal with bytes overwritten, or an edit
// built from the input's numbers with sound checksums, left unended. The rescue and the take's
// reload must neither crash nor throw, and the rescued movie must be complete, every frame it
// plays one of the take's chunks with its bytes. A damaged journal changes no chunk at all; a
// forged one, whose checksums are sound, may rename chunks and drop the retired ones at the end.

#include "movie/EditJournal.h"
#include "movie/MovieScan.h"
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

struct Fixture {
    QByteArray movie;
    QByteArray journal;
    movie::Chunks chunks; // every chunk, live or retired
};

// Six frames, one deleted, two moved to the front, the move undone.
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
    for (int i = 0; i < 6; ++i) {
        capture.capture();
        ++take.FrameCount;
        assembly.CopyFrame();
    }
    capture.close();
    {
        movie::TakeEdits edits(take, assembly);
        edits.DeleteFrames(1, 1);
        edits.MoveFrames(3, 4, 0);
        edits.Undo();
    }
    assembly.CloseWorkingFiles();
    Fixture f;
    f.movie = readAll(fs::HostPath(take.PlayFile));
    f.journal = readAll(fs::HostPath(movie::JournalFileFor(take.PlayFile)));
    take::TakeState loaded;
    f.chunks =
        movie::LoadEditedTake(take.PlayFile, movie::JournalFileFor(take.PlayFile), loaded).chunks;
    check(f.chunks.size() == 9); // six grabbed, three copied by the move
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
std::int64_t offset(Input& in, const Fixture& f) {
    const std::uint8_t how = in.u8();
    const auto& c = f.chunks[how % f.chunks.size()];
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

movie::Runs runs(Input& in, const Fixture& f) {
    movie::Runs r(in.u8() % 5);
    for (movie::Run& run : r) {
        run.offset = offset(in, f);
        run.count = 1 + in.u8() % 8;
    }
    return r;
}

QByteArray journalFrom(Input& in, const Fixture& f, bool& forged) {
    const std::uint8_t mode = in.u8() % 3;
    forged = mode == 2;
    switch (mode) {
    case 0:
        return movie::JournalHeader() + in.rest();
    case 1: {
        QByteArray j = f.journal;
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
        e.beforeEnd = offset(in, f);
        e.afterEnd = offset(in, f);
        e.before = runs(in, f);
        e.after = runs(in, f);
        e.copies = runs(in, f);
        const bool history = in.u8() & 1;
        return (history ? f.journal : movie::JournalHeader()) + movie::IntentBytes(e);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& box = fuzzsupport::SandboxOf("journal_fuzz", makeFixture);
    const Fixture& f = box.fixture;
    fs::DriveTable::instance().setDrive('c', box.scratch);
    Input in(data, size);
    bool forged = false;
    const QByteArray journal = journalFrom(in, f, forged);
    writeAll(fs::HostPath(QStringLiteral("c:\\cx103.avi")), f.movie);
    writeAll(fs::HostPath(QStringLiteral("c:\\cx105.jnl")), journal);

    std::optional<movie::RescuedMovie> rescued;
    try {
        rescued = movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
    } catch (const std::exception&) {
        std::abort();
    }
    check(rescued && !rescued->movedTo.isEmpty());
    const QByteArray out = readAll(fs::HostPath(rescued->movedTo));
    {
        fs::File file = fs::File::OpenRead(rescued->movedTo);
        const auto movi = movie::FindMovieList(file);
        check(movi && movie::CompleteMovieFrames(file, *movi));
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.constData());
    const std::uint32_t frames = win::loadLE32(p + 48);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto* e = p + out.size() - 16 * qsizetype{frames} + 16 * qsizetype{i};
        const auto offset = static_cast<std::int32_t>(win::loadLE32(e + 8));
        check(std::any_of(f.chunks.begin(), f.chunks.end(), [&](const auto& c) {
            return c.offset == offset &&
                   out.mid(offset + 4, 4 + c.size) == f.movie.mid(offset + 4, 4 + c.size);
        }));
    }
    for (const auto& c : f.chunks) {
        const qsizetype n = movie::ChunkBlocksEnd(c) - c.offset - 4;
        check(forged || out.mid(c.offset + 4, n) == f.movie.mid(c.offset + 4, n));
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
