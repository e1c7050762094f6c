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
    // Whether its idx1 and ix00 name only frames: an edit cut short may have retired some that
    // they name, and then every whole frame of its frame area is kept.
    bool firstHolds = false;
    std::int64_t firstEnd = 0;                 // the end of the first RIFF
    std::vector<take::FrameIndexEntry> frames; // every whole frame, the first part's first
    std::vector<MoviePart> parts;
    // Where a damaged chunk stopped the walk through a part short of the next part.
    std::vector<Span> damaged;
    // The end of the last part, or of the first RIFF when no part holds a chunk.
    std::int64_t end = 0;
    // Whether every count and size agrees with the frames, no stale entry follows the last of a
    // part, and the file ends at end.
    bool complete = false;
};

// Nothing when the first part is not as the widening and the edits since wrote it: its RIFF
// inside the file, its idx1 of dwTotalFrames entries (none, once edits retired them all)
// ending the movi list and naming their chunks ("00db", or "JUNK" when an edit was cut short
// after renaming them), then one JUNK chunk or nothing up to the end of the RIFF; its ix00 (the
// super index's first entry) naming the same, zeros after them. The parts after it are followed
// from the end of each one's chunks, or of its RIFF when a damaged chunk stops the walk, not
// from the super index, which lags a grab behind. Each part's chunks are its whole "00db" and
// "JUNK" chunks (the frames edits retired) in file order, each where the blocks of the one
// before it end. The movie keeps every frame of them up to the last chunk that an index names;
// after it, the frame of a grab whose entry never reached the disk is cut off with what
// follows, unless the walk found what an edit cut short leaves (an entry naming a retired
// chunk, or a frame before that point that no entry names): every frame is kept then. A part
// left with no chunk is a grab's new part cut short and is left out.
std::optional<PartedMovie> ReadPartedMovie(fs::File& file, const MovieHeader& header);

// Makes every index and count agree with the movie's frames: the indexes of each part whose
// own do not, the super index, dmlh and the stream's length; the file cut after the last chunk
// kept. Not synced.
void WritePartCounts(fs::File& file, const PartedMovie& movie);

} // namespace movie
