#pragma once
// Reading a play file that a take left behind: whether its header and index are complete, and
// which whole frames its blocks hold when they are not.

#include "take/TakeState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fs {
class File;
}

namespace movie {

// A movie of one part is an AVI 1.0 file: its offsets are 32-bit signed numbers, as readers of
// such files take them.
inline constexpr std::int64_t MaxOnePartBytes = 0x7FFFFFFF;

struct MovieHeader {
    std::int64_t movi = 0; // the first part's "movi" identifier
    // Where a movie that went on past its first part has its super index (indx) and dmlh's
    // dwGrandFrames; 0 in a movie of one part.
    std::int64_t superIndex = 0;
    std::int64_t grandFrames = 0;
};

// The header of ours a file begins with: as the capture file writer lays it out chunk by
// chunk, or as the widening of a take past its first part lays it out; none for any other
// file, however playable.
std::optional<MovieHeader> FindMovieHeader(fs::File& file);
// Where its "movi" identifier is.
std::optional<std::int64_t> FindMovieList(fs::File& file);

// The video format of a file that begins with a header of ours (FindMovieList finds it): the
// stream format's bytes, the bitmap header and its colour table or masks.
std::vector<std::uint8_t> MovieVideoFormat(fs::File& file);

// The frame count of a movie whose header counts, sizes and idx1 index all agree with the file:
// the index ends the file, and each entry names a "00db" chunk of its size inside the frame data.
std::optional<std::int32_t> CompleteMovieFrames(fs::File& file, std::int64_t movi);

// The idx1 index of `frames` entries at `index` as the frames it names: each a "00db" chunk of
// its size after the one before it, between movi and the index. None when one does not.
std::optional<std::vector<take::FrameIndexEntry>>
Idx1Frames(fs::File& file, std::int64_t movi, std::int64_t index, std::int64_t frames);
// The same, where an entry may also name a chunk an edit renamed "JUNK" since.
std::optional<std::vector<take::FrameIndexEntry>>
Idx1Chunks(fs::File& file, std::int64_t movi, std::int64_t index, std::int64_t frames);

// Whether a file holds nothing but the start of one of our headers: every chunk name and size
// of that header where the file reaches it, then nothing, or zeros that were never written back.
bool IsTornHeader(fs::File& file);

struct FrameScan {
    std::vector<take::FrameIndexEntry> frames;
    // Just after the last whole frame's blocks; the first frame's place when there is none.
    std::int64_t end = 0;
    // Where the last frame's padding begins when the file ends inside it; 0 otherwise.
    std::int64_t cutPadding = 0;
    // Whether anything but zeros lies after the header.
    bool dataAfterHeader = false;
};

// Every whole frame, whatever lies between them: each block boundary after the header is
// looked at, and a "00db" chunk counts as a frame when it lies inside the file and its padding
// (the pad byte, then the block boundary or a JUNK chunk ending on it) fits, or the file ends in
// that padding. A chunk whose claimed size reaches over the start of another such chunk is a
// damaged one and does not count. Holes of a sparse file are skipped and the file is read in
// large pieces, so a huge leftover is scanned quickly.
FrameScan ScanFrames(fs::File& file, std::int64_t movi);

// A chunk that WalkChunks found: a frame ("00db"), or a frame that an edit left out ("JUNK").
struct WalkedChunk {
    take::FrameIndexEntry chunk;
    bool frame = false;
};
struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
};
// Every "00db" and "JUNK" chunk that lies inside one of the spans, each looked for at the block
// boundary where the blocks of the one before it end, so that a frame is stepped over by its
// size; where no chunk lies, at the next block, past the holes of a sparse file.
std::vector<WalkedChunk> WalkChunks(fs::File& file, std::span<const Span> spans);

// Where the padding of a frame whose data ends at padded takes it to: the block boundary, or
// the end of the JUNK chunk the capture driver writes up to the next one.
std::int64_t FrameBlocksEnd(std::int64_t padded);

} // namespace movie
