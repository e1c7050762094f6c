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
        Kept,      // complete: moved aside as it was
        Repaired,  // header and index rebuilt from its whole frames, then moved aside
        Deleted,   // it held no frame
        NotAMovie, // not a movie of ours: moved aside as it was
    };
    Outcome outcome = Outcome::Kept;
    QString movedTo; // where it went; empty when deleted
    std::int32_t frames = 0;

    bool repaired() const { return outcome == Outcome::Repaired; }
};

// Nothing when there is no play file. Otherwise checks it, repairs an incomplete header or
// index in place, and moves it aside on the same drive as <name>-unfinished-<date>-<time>.avi
// (with -2, -3 ... when that name is taken). Throws fs::FileError when it can do neither; the
// play file then stays where it is.
std::optional<RescuedMovie> RescueUnfinishedMovie(const QString& playFile, const QDateTime& now);

} // namespace movie
