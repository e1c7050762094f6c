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

// A part past the first that holds one whole frame, or one that an edit retired, at least.
struct MoviePart {
    std::int64_t riff = 0;     // its "RIFF" group
    std::int32_t capacity = 0; // the entries its ix00 has room for
    std::int32_t frames = 0;   // its whole frames, each named by its ix00
    std::int32_t chunks = 0;   // those and the frames edits retired among them, at most capacity
    std::int64_t end = 0;      // the end of its RIFF: after its last chunk's blocks
    // Whether its RIFF and movi sizes, its entry count and the cleared entries after its frames
    // say so.
    bool countsHold = false;
};

struct PartedMovie {
    MovieHeader header;
    std::int64_t firstIndex = 0;    // the first part's ix00 chunk
    std::int32_t firstCapacity = 0; // the entries its ix00 and idx1 have room for
    std::int32_t firstFrames = 0;
    std::int64_t firstEnd = 0;                 // the end of the first RIFF
    std::vector<take::FrameIndexEntry> frames; // every whole frame, the first part's first
    std::vector<MoviePart> parts;
    // The end of the last part, or of the first RIFF when no part holds a chunk.
    std::int64_t end = 0;
    // Whether every count and size agrees with the frames, no stale entry follows the last of a
    // part, and the file ends at end.
    bool complete = false;
};

// Nothing when the first part is not as the widening and the edits since wrote it: its RIFF
// inside the file, its idx1 of dwTotalFrames entries (none, once edits retired them all)
// ending the movi list and naming their chunks, then one JUNK chunk or nothing up to the end
// of the RIFF; its ix00 (the super index's first entry) naming the same, zeros after them.
// The parts after it are followed from the end of each RIFF, not from the super index, which
// lags a grab behind: each part's frames are the entries of its ix00 that name a whole "00db"
// chunk of their size in file order, up to the first that does not, with nothing between them
// but whole "JUNK" chunks, the frames edits retired. A part with neither is a grab's new part
// cut short and is left out; one whose RIFF size does not end at its last chunk is the last
// one followed.
std::optional<PartedMovie> ReadPartedMovie(fs::File& file, const MovieHeader& header);

// Makes the counts agree with the movie's whole frames: each part's RIFF and movi sizes and
// entry count, the last part's stale entries cleared, the super index, dmlh and the stream's
// length; the file cut after the last whole frame. Not synced.
void WritePartCounts(fs::File& file, const PartedMovie& movie);

} // namespace movie
