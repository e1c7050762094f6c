#include "movie/UnfinishedMovie.h"

#include "movie/AsideName.h"
#include "movie/EditCommit.h"
#include "movie/EditJournal.h"
#include "movie/MovieIo.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include "platform/win/LittleEndian.h"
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
    std::optional<PartedMovie> parted{}; // a movie past its first part
    QString detail{};
};

// Past the frames that edits left out, kept whole as JUNK chunks for the take's undo history.
std::int64_t pastLeftOutFrames(fs::File& file, std::int64_t movi, std::int64_t at,
                               std::int64_t limit) {
    while (at % MovieBlockSize == 0) {
        std::uint8_t head[ChunkHeaderBytes];
        if (!ReadAt(file, at, head, sizeof head) || win::loadLE32(head) != win::FourCC("JUNK")) {
            break;
        }
        const std::int64_t end = ChunkBlocksEnd({at, win::loadLE32(head + 4)});
        if (end > limit || ChunkSizeAt(file, movi, at, limit) == std::nullopt) {
            break;
        }
        at = end;
    }
    return at;
}

// The first part of a movie past it was whole on the disk before the movie went on; one that
// does not agree with its own index was damaged since, and no count of it can be trusted.
Verdict examineParts(fs::File& file, const MovieHeader& header) {
    auto parted = ReadPartedMovie(file, header);
    if (!parted) {
        return {
            Outcome::Unrepaired, 0,
            header.movi,         {},
            std::nullopt,        QStringLiteral("its first part does not agree with its index")};
    }
    const auto frames = static_cast<std::int32_t>(parted->frames.size());
    const Outcome outcome = parted->complete ? Outcome::Kept : Outcome::Repaired;
    return {outcome, frames, header.movi, {}, std::move(parted)};
}

Verdict examine(fs::File& file) {
    const auto header = FindMovieHeader(file);
    if (!header) {
        return {IsTornHeader(file) ? Outcome::Deleted : Outcome::NotAMovie};
    }
    if (header->superIndex > 0) {
        return examineParts(file, *header);
    }
    const std::int64_t movi = header->movi;
    if (const auto frames = CompleteMovieFrames(file, movi)) {
        return {*frames > 0 ? Outcome::Kept : Outcome::Deleted, *frames, movi};
    }
    FrameScan scan = ScanFrames(file, movi);
    if (scan.cutPadding == 0 && !scan.frames.empty()) {
        scan.end =
            pastLeftOutFrames(file, movi, scan.end, std::min(file.Length(), MaxOnePartBytes));
    }
    const auto frames = static_cast<std::int32_t>(scan.frames.size());
    if (frames > 0) {
        return {Outcome::Repaired, frames, movi, std::move(scan)};
    }
    return {scan.dataAfterHeader ? Outcome::NoWholeFrame : Outcome::Deleted};
}

// What lies between whole frames (a damaged chunk, a torn block) becomes JUNK that every
// reader skips, so that no reader takes it for a frame.
void junkTheGaps(fs::File& file, const Verdict& v) {
    std::int64_t at = v.movi + 4;
    for (const take::FrameIndexEntry& frame : v.scan.frames) {
        at = pastLeftOutFrames(file, v.movi, at, frame.offset);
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
    junkTheGaps(file, v);
    if (v.scan.cutPadding > 0 && v.scan.cutPadding < end) {
        file.Truncate(end);
        Write32At(file, v.scan.cutPadding, win::FourCC("JUNK"));
        Write32At(file, v.scan.cutPadding + 4,
                  static_cast<std::uint32_t>(end - v.scan.cutPadding - ChunkHeaderBytes));
    }
    WriteIndexAndCounts(file, v.movi, end, v.scan.frames);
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
    if (v.parted) {
        WritePartCounts(*file, *v.parted);
        file->Flush();
        const auto again = ReadPartedMovie(*file, v.parted->header);
        if (!again || !again->complete || std::ssize(again->frames) != v.frames) {
            detail = QStringLiteral("the repair did not give a complete movie");
            return {Outcome::Unrepaired, v.frames, v.movi};
        }
        file->Close();
        return v;
    }
    rebuild(*file, v);
    if (CompleteMovieFrames(*file, v.movi) != v.frames) {
        detail = QStringLiteral("the repair did not give a complete movie");
        return {Outcome::Unrepaired, v.frames, v.movi};
    }
    file->Close();
    return v;
}

// The edit that the journal says was under way is finished or undone in the movie, and ended in
// the journal, both on the disk. A journal that is damaged or does not fit the movie changes
// nothing; the movie is then rescued as any other.
void endInterruptedEdit(const QString& playFile, const QString& journal) {
    const auto bytes = ReadJournalFile(journal);
    const auto contents = bytes ? ParseJournal(*bytes) : std::nullopt;
    if (!contents || !contents->pending) {
        return;
    }
    std::optional<fs::File> movie;
    try {
        movie = fs::File::OpenReadWrite(playFile);
    } catch (const fs::FileError& e) {
        if (!e.writeRefused()) {
            throw;
        }
        return;
    }
    // The widening deleted the journal of the movie of one part: the journal of a movie past its
    // first part begins after it, in the version that names its parts.
    const auto header = FindMovieHeader(*movie);
    const bool parted = header && header->superIndex > 0;
    const auto resolution =
        !header || contents->version != (parted ? PartedJournal : OnePartJournal) ? std::nullopt
        : parted ? ResolvePartedEdit(*movie, *contents->pending)
                 : ResolveEdit(*movie, header->movi, *contents->pending);
    if (!resolution) {
        return;
    }
    movie->Close();
    const QByteArray end = *resolution == Resolution::Finished ? DoneBytes() : AbandonedBytes();
    fs::File file = fs::File::OpenReadWrite(journal);
    file.Truncate(contents->length);
    file.WriteAt(contents->length, {std::span(reinterpret_cast<const std::uint8_t*>(end.data()),
                                              static_cast<std::size_t>(end.size()))});
    file.Flush();
}

// The journal goes where the movie went, under the same name; when it cannot, it stays.
QString moveJournalBeside(const QString& journal, const QString& movedTo) {
    if (movedTo.isEmpty() || fs::KindOf(journal) != fs::EntryKind::Regular) {
        return {};
    }
    const QString aside = AsideJournalFor(movedTo);
    if (fs::KindOf(aside) != fs::EntryKind::None) {
        return {};
    }
    fs::RenameFile(journal, aside);
    return aside;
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
        return RescuedMovie{Outcome::NotAFile, moveAside(playFile, now), 0, fs::KindText(kind),
                            QString()};
    }
    // A copy that was to replace the movie (widened past its first part, or compacted) and was
    // cut short: the movie is whole without it.
    const QString copy = CompactCopyFor(playFile);
    if (fs::KindOf(copy) == fs::EntryKind::Regular) {
        fs::DeleteFile(copy);
    }
    const QString journal = JournalFileFor(playFile);
    endInterruptedEdit(playFile, journal);
    Verdict v = [&] {
        fs::File file = fs::File::OpenRead(playFile);
        return examine(file);
    }();
    if (v.outcome == Outcome::Deleted) {
        fs::DeleteFile(playFile);
        if (fs::KindOf(journal) == fs::EntryKind::Regular) {
            fs::DeleteFile(journal);
        }
        fs::SyncFolderOf(playFile);
        return RescuedMovie{Outcome::Deleted, QString(), 0, QString(), QString()};
    }
    QString detail = v.detail;
    if (v.outcome == Outcome::Repaired) {
        v = repair(playFile, std::move(v), detail);
    }
    const QString movedTo = moveAside(playFile, now);
    return RescuedMovie{v.outcome, movedTo, v.frames, detail, moveJournalBeside(journal, movedTo)};
}

} // namespace movie
