// libFuzzer target of the rescue of unfinished movies. A movie made by the play file assembly,
// or that movie widened and gone on in AVIX parts, is damaged as the input says (bytes
// overwritten, numbers changed, the file cut, the working name made a link to a file outside),
// then rescued. In a movie of one part every frame whose blocks the damage left whole must be in
// the rescued movie at its place with its bytes; in a movie of parts, every frame before which
// the damage changed nothing but counts the rescue rewrites. Nothing outside the scratch folder
// may change.

#include "movie/MovieIo.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/PartedTake.h"
#include "movie/PlayFileAssembly.h"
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
#include <span>
#include <vector>

namespace {

const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));

// Frames of data bytes with the high bit set, so no frame holds a chunk name; sizes that end on
// a block, leave a pad byte, or need a JUNK chunk.
const std::uint32_t FrameSizes[] = {1000, 1017, 504, 3000, 77, 2041};

// The same take widened, then seven frames more in AVIX parts of three; or that movie after an
// edit that left frames of every part out (EditedOut).
struct Parted {
    QByteArray movie;
    std::vector<take::FrameIndexEntry> frames;
    std::vector<std::int64_t> blocksEnd;
    // The bytes of counts that the rescue rewrites and never follows, as [from, to) ranges:
    // before frame i, the header's and those of frame i's own part.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> counts;
};

struct Fixture {
    QByteArray movie;
    std::vector<take::FrameIndexEntry> frames;
    std::int64_t index = 0;
    Parted parted;
    Parted edited;
};

constexpr std::int32_t PartRoom = 3;
constexpr std::size_t PartedGrabs = 7;
// Of the first part's six frames and the AVIX parts' 6-8, 9-11 and 12: a frame inside the first
// part, its last frame, the first of an AVIX part, all of the second.
const std::size_t EditedOut[] = {1, 5, 6, 9, 10, 11};

std::int64_t blocksEnd(const Fixture& f, std::size_t i) {
    return i + 1 < f.frames.size() ? f.frames[i + 1].offset : f.index;
}

QByteArray readAll(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& host, const QByteArray& bytes) {
    QFile f(host);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
}

std::vector<std::uint8_t> frameData(std::uint32_t size, std::size_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(0x80 | ((i * 31 + seed * 7) & 0x7F));
    }
    return data;
}

Parted makeParted(const Fixture& one, std::span<const std::size_t> retired) {
    movietest::PartedTake t(one.movie, one.frames, PartRoom);
    Parted p;
    movietest::applyWrites(p.movie, t.widening);
    for (std::size_t i = 0; i < PartedGrabs; ++i) {
        const std::uint32_t size = FrameSizes[i % std::size(FrameSizes)];
        const std::vector<std::uint8_t> data = frameData(size, 100 + i);
        t.grabInto(p.movie, QByteArray(reinterpret_cast<const char*>(data.data()),
                                       static_cast<qsizetype>(size)));
    }
    movietest::applyWrites(p.movie, t.retire(retired));
    p.frames = t.frames;
    const std::int64_t header[][2] = {
        {movie::StreamLengthOffset, movie::StreamLengthOffset + 4},
        {t.grandFrames, t.grandFrames + 4},
        {t.superIndex + 12, t.superIndex + 16},
        {t.superIndex + 48, t.superIndex + movie::SuperIndexChunkBytes}};
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;
    for (const auto& r : header) {
        counts.emplace_back(r[0], r[1]);
    }
    const auto firstLive = static_cast<std::size_t>(t.firstLive());
    for (std::size_t i = 0; i < p.frames.size(); ++i) {
        const take::FrameIndexEntry& f = p.frames[i];
        if (i < firstLive) {
            p.counts.push_back(counts);
            p.blocksEnd.push_back(i + 1 < firstLive ? p.frames[i + 1].offset : t.firstIndex);
            continue;
        }
        // Its part's counts, and the entries after its own.
        const auto part = static_cast<std::size_t>(
            std::upper_bound(t.parts.begin(), t.parts.end(), f.offset) - t.parts.begin() - 1);
        const std::int64_t riff = t.parts[part];
        const auto inPart = static_cast<std::int64_t>(
            std::count_if(p.frames.begin(), p.frames.begin() + static_cast<std::ptrdiff_t>(i),
                          [&](const auto& e) { return e.offset >= riff; }));
        auto own = counts;
        own.insert(own.end(),
                   {{riff + 4, riff + 8},
                    {riff + movie::PartMovieSizeAt, riff + movie::PartMovieSizeAt + 4},
                    {riff + movie::PartEntriesInUseAt, riff + movie::PartEntriesInUseAt + 4},
                    {riff + movie::PartEntriesAt + 8 * (inPart + 1),
                     riff + movie::PartEntriesAt + 8 * PartRoom}});
        p.counts.push_back(own);
        p.blocksEnd.push_back(movie::FrameBlocksEnd(f.offset + 8 + f.size + (f.size & 1)));
    }
    return p;
}

Fixture makeFixture(const QString& folder) {
    fs::DriveTable::instance().setDrive('c', folder);
    take::TakeState take;
    take.PlayFile = fs::DrivePath('c', QStringLiteral("cx103.avi"));
    take.CaptureFile = fs::DrivePath('c', QStringLiteral("cx104.tmp"));
    avicap::VideoFormat format;
    format.header = win::bitmapHeader(16, 16, 24, win::BI_RGB, 768);
    avicap::CaptureFileWriter writer;
    std::size_t next = 0;
    movie::SingleFrameCapture capture{[&] { writer.open(take.CaptureFile, format, 66667); },
                                      [&] {
                                          const std::uint32_t size =
                                              FrameSizes[next++ % std::size(FrameSizes)];
                                          const std::vector<std::uint8_t> data =
                                              frameData(size, next);
                                          writer.appendFrame(data.data(), data.size());
                                      },
                                      [&] { writer.close(); }};
    movie::PlayFileAssembly assembly(take, capture, {});
    assembly.PrepareFiles();
    next = 0;
    capture.open();
    take.FrameCount = 0;
    for (std::size_t i = 0; i < std::size(FrameSizes); ++i) {
        capture.capture();
        ++take.FrameCount;
        assembly.CopyFrame();
    }
    capture.close();
    Fixture f;
    f.movie = readAll(fs::HostPath(take.PlayFile));
    f.frames.assign(take.FrameIndex.begin(), take.FrameIndex.begin() + take.FrameCount);
    f.index = take.PlayWriteOffset;
    QFile::remove(fs::HostPath(take.PlayFile));
    QFile::remove(fs::HostPath(take.CaptureFile));
    f.parted = makeParted(f, {});
    f.edited = makeParted(f, EditedOut);
    return f;
}

// Reads the input as damage: each step is an operation byte and its arguments.
class Damage {
public:
    Damage(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool link = false;
    const Parted* parted = nullptr;

    void applyTo(QByteArray& file, const Fixture& f) {
        while (at_ < size_) {
            const std::uint8_t op = take8();
            const qsizetype where = static_cast<qsizetype>(take24()) % (file.size() + 1);
            switch (op % 6) {
            case 0: { // bytes overwritten
                const qsizetype n = std::min<qsizetype>(take8() % 32, file.size() - where);
                for (qsizetype i = 0; i < n; ++i) {
                    file[where + i] = static_cast<char>(take8());
                }
                break;
            }
            case 1: { // a number changed
                const qsizetype at = where / 4 * 4;
                if (at + 4 <= file.size()) {
                    win::storeLE32(reinterpret_cast<std::uint8_t*>(file.data()) + at, take32());
                }
                break;
            }
            case 2: // the file cut
                file.truncate(where);
                break;
            case 3: // a page never written back
                file.replace(
                    where / 4096 * 4096,
                    std::min<qsizetype>(4096, file.size() - where / 4096 * 4096),
                    QByteArray(std::min<qsizetype>(4096, file.size() - where / 4096 * 4096), '\0'));
                break;
            case 4:
                link = true;
                break;
            default: // the movie of parts, or that movie edited, undamaged so far
                parted = where % 2 == 0 ? &f.parted : &f.edited;
                file = parted->movie;
                break;
            }
        }
    }

private:
    std::uint8_t take8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t take24() { return take8() | take8() << 8 | std::uint32_t{take8()} << 16; }
    std::uint32_t take32() { return take24() | std::uint32_t{take8()} << 24; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A frame is whole when its blocks are as they were, or when the file ends inside its padding
// with all before the cut as it was.
std::vector<std::size_t> wholeFrames(const Fixture& f, const QByteArray& damaged) {
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        const std::int64_t start = f.frames[i].offset;
        const std::int64_t chunkEnd = start + 8 + f.frames[i].size;
        const std::int64_t end = std::min<std::int64_t>(blocksEnd(f, i), damaged.size());
        if (end >= chunkEnd && damaged.mid(start, end - start) == f.movie.mid(start, end - start)) {
            whole.push_back(i);
        }
    }
    return whole;
}

// A frame of the movie of parts must be kept when nothing before its blocks' end changed but
// the counts that the rescue rewrites.
std::vector<std::size_t> keptParts(const Parted& p, const QByteArray& damaged) {
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < p.frames.size(); ++i) {
        const std::int64_t end = p.blocksEnd[i];
        if (damaged.size() < end) {
            break;
        }
        QByteArray before = damaged.left(end);
        for (const auto& [from, to] : p.counts[i]) {
            if (from < end) {
                before.replace(from, std::min(to, end) - from,
                               p.movie.mid(from, std::min(to, end) - from));
            }
        }
        if (before != p.movie.left(end)) {
            break;
        }
        whole.push_back(i);
    }
    return whole;
}

std::vector<take::FrameIndexEntry> indexOf(const QByteArray& movie) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(movie.constData());
    const std::uint32_t frames = win::loadLE32(p + 48);
    const qsizetype index = movie.size() - 8 - 16 * qsizetype{frames};
    std::vector<take::FrameIndexEntry> entries;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto* e = p + index + 8 + 16 * i;
        entries.push_back({win::loadLE32(e + 8), win::loadLE32(e + 12)});
    }
    return entries;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A movie of one part rescued: complete, of the frames it says, the ones that must be kept in
// its index with their bytes.
void checkOnePart(const Fixture& f, const QString& movedTo, std::int32_t frames,
                  const std::vector<std::size_t>& whole, const QByteArray& out) {
    fs::File file = fs::File::OpenRead(movedTo);
    const auto movi = movie::FindMovieList(file);
    check(movi && movie::CompleteMovieFrames(file, *movi) == frames);
    const std::vector<take::FrameIndexEntry> index = indexOf(out);
    for (std::size_t i : whole) {
        const take::FrameIndexEntry& e = f.frames[i];
        check(std::find_if(index.begin(), index.end(), [&](const auto& x) {
                  return x.offset == e.offset && x.size == e.size;
              }) != index.end());
        check(out.mid(e.offset, 8 + e.size) == f.movie.mid(e.offset, 8 + e.size));
    }
}

// A movie of parts rescued: complete, of the frames it says, the ones that must be kept in it
// at their places with their bytes.
void checkParts(const Parted& p, const QString& movedTo, std::int32_t frames,
                const std::vector<std::size_t>& whole, const QByteArray& out) {
    fs::File file = fs::File::OpenRead(movedTo);
    const auto header = movie::FindMovieHeader(file);
    check(header && header->superIndex > 0);
    const auto read = movie::ReadPartedMovie(file, *header);
    check(read && read->complete && std::ssize(read->frames) == frames);
    for (std::size_t i : whole) {
        const take::FrameIndexEntry& e = p.frames[i];
        check(i < read->frames.size() && read->frames[i].offset == e.offset &&
              read->frames[i].size == e.size);
        check(out.mid(e.offset, 8 + e.size) == p.movie.mid(e.offset, 8 + e.size));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& box = fuzzsupport::SandboxOf("rescue_fuzz", makeFixture);
    const Fixture& f = box.fixture;
    fs::DriveTable::instance().setDrive('c', box.scratch);
    QByteArray damaged = f.movie;
    Damage damage(data, size);
    damage.applyTo(damaged, f);
    const QString play = fs::HostPath(QStringLiteral("c:\\cx103.avi"));
    writeAll(box.outside, damaged);
    if (damage.link) {
        check(QFile::link(box.outside, play));
    } else {
        writeAll(play, damaged);
    }

    std::optional<movie::RescuedMovie> rescued;
    try {
        rescued = movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
    } catch (const std::exception&) {
        std::abort(); // a file in a writable folder is always either rescued or moved aside
    }
    check(rescued.has_value());
    check(readAll(box.outside) == damaged); // nothing outside the scratch folder changes
    check(QDir(box.top.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() == 2);
    const QStringList left =
        QDir(box.scratch).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    check(!QFile::exists(play) && left.size() == (rescued->movedTo.isEmpty() ? 0 : 1));

    using Outcome = movie::RescuedMovie::Outcome;
    const std::vector<std::size_t> whole = damage.link     ? std::vector<std::size_t>{}
                                           : damage.parted ? keptParts(*damage.parted, damaged)
                                                           : wholeFrames(f, damaged);
    const QString aside = rescued->movedTo.isEmpty() ? QString() : fs::HostPath(rescued->movedTo);
    const QByteArray out = aside.isEmpty() ? QByteArray() : readAll(aside);
    switch (rescued->outcome) {
    case Outcome::Deleted:
        check(whole.empty());
        break;
    case Outcome::Repaired:
        damage.parted ? checkParts(*damage.parted, rescued->movedTo, rescued->frames, whole, out)
                      : checkOnePart(f, rescued->movedTo, rescued->frames, whole, out);
        break;
    case Outcome::NotAFile:
        check(damage.link);
        break;
    default: // kept as it was
        check(out == damaged);
        break;
    }
    if (!aside.isEmpty()) {
        QFile::remove(aside);
    }
    return 0;
}
