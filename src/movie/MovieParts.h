#pragma once
// Reading a movie that went on past its first part: the first RIFF "AVI " as the widening
// copied it (its frames, an ix00 and the idx1 of them), then RIFF "AVIX" parts, each a movi list
// that begins with a reserved ix00 and holds the frames grabbed after it. Which whole frames the
// parts hold, and whether every count of the file agrees with them.

#include "movie/MovieScan.h"
#include "take/TakeState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fs {
class File;
}

namespace movie {

// A part past the first that holds one whole frame at least.
struct MoviePart {
    std::int64_t riff = 0;     // its "RIFF" group
    std::int32_t capacity = 0; // the entries its ix00 has room for
    std::int32_t frames = 0;   // its whole frames
    std::int64_t end = 0;      // after the last one's blocks
    bool countsHold = false;   // whether its RIFF and movi sizes and its entry count say so
};

struct PartedMovie {
    MovieHeader header;
    std::int64_t firstIndex = 0; // the first part's ix00 chunk
    std::int32_t firstFrames = 0;
    std::int64_t firstEnd = 0;                 // the end of the first RIFF
    std::vector<take::FrameIndexEntry> frames; // every whole frame, the first part's first
    std::vector<MoviePart> parts;
    // After the last whole frame's blocks, or the first RIFF when no part holds one.
    std::int64_t end = 0;
    // Whether every count and size agrees with the frames, no stale entry follows the last, and
    // the file ends at end.
    bool complete = false;
};

// Nothing when the first part is not as the widening wrote it: its RIFF inside the file, its
// idx1 of dwTotalFrames entries ending the movi list and naming their chunks, its ix00 (the
// super index's first entry) naming the same. The parts after it are followed from the end of
// each RIFF, not from the super index, which lags a grab behind: each part's frames are the
// entries of its ix00 that name a whole "00db" chunk of their size, each right after the one
// before, up to the first that does not. A part whose sizes do not end at its last whole frame
// is the last one followed.
std::optional<PartedMovie> ReadPartedMovie(fs::File& file, const MovieHeader& header);

// Makes the counts agree with the movie's whole frames: each part's RIFF and movi sizes and
// entry count, the last part's stale entries cleared, the super index, dmlh and the stream's
// length; the file cut after the last whole frame. Not synced.
void WritePartCounts(fs::File& file, const PartedMovie& movie);

} // namespace movie
