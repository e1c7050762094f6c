#include "movie/UnfinishedMovie.h"

#include "movie/AsideName.h"
#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include "platform/win/Types.h"

#include <algorithm>

namespace movie {
namespace {

using Outcome = RescuedMovie::Outcome;

struct Verdict {
    Outcome outcome;
    std::int32_t frames = 0;
    std::int64_t movi = 0;
    FrameScan scan{};
};

Verdict examine(fs::File& file) {
    const auto movi = FindMovieList(file);
    if (!movi) {
        return {IsTornHeader(file) ? Outcome::Deleted : Outcome::NotAMovie};
    }
    if (const auto frames = CompleteMovieFrames(file, *movi)) {
        return {*frames > 0 ? Outcome::Kept : Outcome::Deleted, *frames, *movi};
    }
    FrameScan scan = ScanFrames(file, *movi);
    const auto frames = static_cast<std::int32_t>(scan.frames.size());
    if (frames > 0) {
        return {Outcome::Repaired, frames, *movi, std::move(scan)};
    }
    return {scan.dataAfterHeader ? Outcome::NoWholeFrame : Outcome::Deleted};
}

// What lies between whole frames (a damaged chunk, a torn block) becomes JUNK that every
// reader skips, so that no reader takes it for a frame.
void junkTheGaps(fs::File& file, const Verdict& v) {
    std::int64_t at = v.movi + 4;
    for (const take::FrameIndexEntry& frame : v.scan.frames) {
        if (frame.offset - at >= ChunkHeaderBytes) {
            Write32At(file, at, win::FourCC("JUNK"));
            Write32At(file, at + 4,
                      static_cast<std::uint32_t>(frame.offset - at - ChunkHeaderBytes));
        }
        at = FrameBlocksEnd(frame.offset + ChunkHeaderBytes + frame.size + (frame.size & 1));
    }
}

// The layout a finished grab leaves: the frames, then the index, then nothing; the header's
// counts and sizes follow. Nothing before the end of the last whole frame is written but the
// header's numbers and, where the file ended inside that frame's padding, its JUNK header.
void rebuild(fs::File& file, const Verdict& v) {
    const std::int64_t end = v.scan.end;
    const std::int64_t frames = v.frames;
    junkTheGaps(file, v);
    if (v.scan.cutPadding > 0 && v.scan.cutPadding < end) {
        file.Truncate(end);
        Write32At(file, v.scan.cutPadding, win::FourCC("JUNK"));
        Write32At(file, v.scan.cutPadding + 4,
                  static_cast<std::uint32_t>(end - v.scan.cutPadding - ChunkHeaderBytes));
    }
    WriteIndexChunk(file, end, v.scan.frames);
    file.Truncate(end + IndexBytes(frames));
    Write32At(file, RiffSizeOffset, static_cast<std::uint32_t>(end + IndexEntryBytes * frames));
    Write32At(file, TotalFramesOffset, static_cast<std::uint32_t>(frames));
    Write32At(file, StreamLengthOffset, static_cast<std::uint32_t>(frames));
    Write32At(file, v.movi - 4, static_cast<std::uint32_t>(end - v.movi));
    file.Flush();
}

// Repairs the movie in place; a movie that cannot be opened for writing, or whose repair does
// not read back as a complete movie of its frames, stays unrepaired.
Verdict repair(const QString& playFile, Verdict v, QString& detail) {
    std::optional<fs::File> file;
    try {
        file = fs::File::OpenReadWrite(playFile);
    } catch (const fs::FileError& e) {
        if (!e.writeRefused()) {
            throw;
        }
        detail = QStringLiteral("it is read-only");
        return {Outcome::Unrepaired, v.frames, v.movi};
    }
    rebuild(*file, v);
    if (CompleteMovieFrames(*file, v.movi) != v.frames) {
        detail = QStringLiteral("the repair did not give a complete movie");
        return {Outcome::Unrepaired, v.frames, v.movi};
    }
    file->Close();
    return v;
}

QString moveAside(const QString& playFile, const QDateTime& now) {
    return PutBeside(playFile, QStringLiteral("unfinished"), now,
                     [&](const QString& aside) { fs::RenameFile(playFile, aside); });
}

} // namespace

std::optional<RescuedMovie> RescueUnfinishedMovie(const QString& playFile, const QDateTime& now) {
    const fs::EntryKind kind = fs::KindOf(playFile);
    if (kind == fs::EntryKind::None) {
        return std::nullopt;
    }
    if (kind != fs::EntryKind::Regular) {
        // Never opened: a link could lead anywhere, a pipe or a device could wait for ever.
        return RescuedMovie{Outcome::NotAFile, moveAside(playFile, now), 0, fs::KindText(kind)};
    }
    Verdict v = [&] {
        fs::File file = fs::File::OpenRead(playFile);
        return examine(file);
    }();
    if (v.outcome == Outcome::Deleted) {
        fs::DeleteFile(playFile);
        fs::SyncFolderOf(playFile);
        return RescuedMovie{Outcome::Deleted, QString(), 0, QString()};
    }
    QString detail;
    if (v.outcome == Outcome::Repaired) {
        v = repair(playFile, std::move(v), detail);
    }
    return RescuedMovie{v.outcome, moveAside(playFile, now), v.frames, detail};
}

} // namespace movie
