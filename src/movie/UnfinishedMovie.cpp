#include "movie/UnfinishedMovie.h"

#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <algorithm>

namespace movie {
namespace {

using Outcome = RescuedMovie::Outcome;

// Enough for any number of rescues in one minute.
constexpr int MaxAsideNames = 1000;

struct Verdict {
    Outcome outcome;
    std::int32_t frames = 0;
    std::int64_t movi = 0;
    FrameWalk walk{};
};

// A play file with nothing after its header, or with only the start of its first frame: the
// state between Start and the end of its first grab.
bool holdsNoFrame(const FrameWalk& walk, std::int64_t movi, std::int64_t length) {
    if (!walk.foundFirst) {
        const std::int64_t headerEnd =
            (movi + 4 + MovieBlockSize - 1) / MovieBlockSize * MovieBlockSize;
        return length <= headerEnd;
    }
    return walk.stop == FrameWalk::Stop::CutShort;
}

Verdict examine(const QString& playFile) {
    fs::File file = fs::File::OpenRead(playFile);
    const auto movi = FindMovieList(file);
    if (!movi) {
        return {Outcome::NotAMovie};
    }
    if (const auto frames = CompleteMovieFrames(file, *movi)) {
        return {*frames > 0 ? Outcome::Kept : Outcome::Deleted, *frames, *movi};
    }
    FrameWalk walk = WalkFrames(file, *movi);
    const auto frames = static_cast<std::int32_t>(walk.frames.size());
    if (frames > 0) {
        return {Outcome::Repaired, frames, *movi, std::move(walk)};
    }
    return {holdsNoFrame(walk, *movi, file.Length()) ? Outcome::Deleted : Outcome::NotAMovie};
}

// The layout a finished grab leaves: the frames, then the index, then nothing; the header's
// counts and sizes follow.
void rebuild(const QString& playFile, const Verdict& v) {
    fs::File file = fs::File::OpenReadWrite(playFile);
    const std::int64_t end = v.walk.end;
    const std::int64_t frames = v.frames;
    WriteIndexChunk(file, end, v.walk.frames);
    file.Truncate(end + IndexBytes(frames));
    Write32At(file, RiffSizeOffset, static_cast<std::uint32_t>(end + IndexEntryBytes * frames));
    Write32At(file, TotalFramesOffset, static_cast<std::uint32_t>(frames));
    Write32At(file, StreamLengthOffset, static_cast<std::uint32_t>(frames));
    Write32At(file, v.movi - 4, static_cast<std::uint32_t>(end - v.movi));
    file.Flush();
    file.Close();
}

// Drive paths separate with a backslash, host paths with a slash.
qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

// The same folder of the same drive as the play file.
QString besidePlayFile(const QString& playFile, const QString& name) {
    const qsizetype slash = lastSeparator(playFile);
    const auto letter = fs::driveLetterOf(playFile);
    if (letter && slash == 2) {
        return fs::DrivePath(*letter, name);
    }
    return playFile.left(slash + 1) + name;
}

QString moveAside(const QString& playFile, const QDateTime& now) {
    const QString name = playFile.mid(lastSeparator(playFile) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem =
        QStringLiteral("%1-unfinished-%2")
            .arg(dot > 0 ? name.left(dot) : name, now.toString(QStringLiteral("yyyyMMdd-HHmm")));
    for (int n = 1; n <= MaxAsideNames; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const QString aside = besidePlayFile(playFile, stem + suffix + QStringLiteral(".avi"));
        if (!fs::FileExists(aside)) {
            fs::RenameFile(playFile, aside);
            return aside;
        }
    }
    throw fs::FileError(
        QStringLiteral("The unfinished movie \"%1\" cannot be moved aside: every name of the form "
                       "\"%2\" is taken.")
            .arg(playFile, stem));
}

} // namespace

std::optional<RescuedMovie> RescueUnfinishedMovie(const QString& playFile, const QDateTime& now) {
    if (!fs::FileExists(playFile)) {
        return std::nullopt;
    }
    const Verdict v = examine(playFile);
    if (v.outcome == Outcome::Deleted) {
        fs::DeleteFile(playFile);
        return RescuedMovie{Outcome::Deleted, QString(), 0};
    }
    if (v.outcome == Outcome::Repaired) {
        rebuild(playFile, v);
    }
    return RescuedMovie{v.outcome, moveAside(playFile, now), v.frames};
}

} // namespace movie
