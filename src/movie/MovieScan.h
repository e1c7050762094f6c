#pragma once
// Reading a play file that a take left behind: whether its header and index are complete, and
// which whole frames its blocks hold when they are not.

#include "take/TakeState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fs {
class File;
}

namespace movie {

// Where the "movi" identifier of a RIFF AVI file is; none for a file that is not one.
std::optional<std::int64_t> FindMovieList(fs::File& file);

// The frame count of a movie whose header counts, sizes and idx1 index all agree with the file:
// the index ends the file, and each entry names a "00db" chunk of its size inside the frame data.
std::optional<std::int32_t> CompleteMovieFrames(fs::File& file, std::int64_t movi);

struct FrameWalk {
    enum class Stop {
        EndOfFile, // the last frame ends where the file does
        CutShort,  // a frame chunk or its padding runs past the end of the file
        Mismatch,  // something that is not a frame of ours: an index, or other bytes
    };
    std::vector<take::FrameIndexEntry> frames;
    std::int64_t end = 0; // just after the last whole frame's blocks
    Stop stop = Stop::EndOfFile;
    bool foundFirst = false; // whether a "00db" group follows "movi" at all
};

// The frames as the assembly lays them out: from the first "00db" group after "movi", a "00db"
// chunk at each block boundary, its pad byte, then the next block boundary or a JUNK chunk
// ending on it. The walk stops at the first thing that does not fit, so old index entries,
// which begin with "00db" too, are never taken for frames.
FrameWalk WalkFrames(fs::File& file, std::int64_t movi);

} // namespace movie
