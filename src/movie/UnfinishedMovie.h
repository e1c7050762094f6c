#pragma once
// The movie of a take that never reached Done: the play file that a crash, a kill or a lost
// power supply left on the scratch drive. Start looks for it before it makes a new play file,
// so that the animator's frames are never deleted with it.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace movie {

struct RescuedMovie {
    enum class Outcome {
        Kept,         // complete: moved aside as it was
        Repaired,     // header and index rebuilt from its whole frames, then moved aside
        Unrepaired,   // it needs a repair that cannot be made (read-only, or a first part
                      // damaged after the take went past it): moved aside as it was
        NoWholeFrame, // a header and bytes that hold no whole frame: moved aside as it was
        Deleted,      // nothing but a header, or the start of one
        NotAMovie,    // not a movie of ours: moved aside as it was
        NotAFile,     // a link, folder, pipe or device: moved aside without being opened
    };
    Outcome outcome = Outcome::Kept;
    QString movedTo; // where it went; empty when deleted
    std::int32_t frames = 0;
    QString detail; // why it was not repaired; what kind of entry it is
    // Where its edit journal went, beside it under its name; empty when it had none. The edit
    // it was making, if any, was finished or undone first.
    QString journal;

    bool repaired() const { return outcome == Outcome::Repaired; }
};

// Nothing when there is no play file. Otherwise deletes the copy that was to replace it, if one
// was cut short, finishes or undoes the edit its journal holds, if one was, checks it, repairs
// an incomplete header or index in place (a movie past its first part keeps the whole frames of
// its parts but a grab's whose entry never reached the disk), and moves it aside on the same drive as
// <name>-unfinished-<date>-<time>.avi (with -2, -3 ... when that name is taken). What it wrote
// and the move are on the disk before it returns. Throws fs::FileError when it can do neither; the
// play file then stays where it is.
std::optional<RescuedMovie> RescueUnfinishedMovie(const QString& playFile, const QDateTime& now);

} // namespace movie
