#pragma once
// The indexes and counts of a movie past its first part once an edit has retired chunks,
// brought them back or appended copies. Each part lists exactly the live chunks that lie inside
// it, in file order; retired chunks stay as "JUNK" inside their part's RIFF size. The first part
// never grows after the widening: its ix00 and idx1 keep their places and their room, and one
// JUNK chunk fills what its idx1 no longer uses up to the end of the first RIFF.

#include "movie/EditJournal.h"
#include "movie/MovieScan.h"
#include "take/TakeState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fs {
class File;
}

namespace movie {

// Where the parts of a movie past its first part lie.
struct PartLayout {
    MovieHeader header;             // movi, superIndex, grandFrames
    std::int64_t firstIndex = 0;    // the first part's ix00 chunk
    std::int32_t firstCapacity = 0; // the entries its ix00 and idx1 have room for
    std::int64_t firstEnd = 0;      // the end of the first RIFF
    struct Part {
        std::int64_t riff = 0;
        std::int32_t capacity = 0;
    };
    std::vector<Part> parts; // the AVIX parts, in file order
    std::int64_t end = 0;    // where the last part ends: the file's length
};

// The layout of a movie whose first part and part heads are whole (the rescue calls it on a
// movie an edit was cut in): the first part from the header and its super-index entry, the
// AVIX parts followed by their RIFF sizes from the end of the first RIFF while they start
// below `end`. Nothing when the first part is not as the widening wrote it.
std::optional<PartLayout> ReadPartLayout(fs::File& file, std::int64_t end);
// Makes every index and count of the parts holding a chunk of `touched` (and of parts in
// `fresh`, whose heads are written whole) list the chunks of `live` inside them, then the
// header's counts for all of `live`; the file is cut at layout.end. Not synced.
void WritePartIndexes(fs::File& file, const PartLayout& layout,
                      std::span<const take::FrameIndexEntry> live,
                      std::span<const take::FrameIndexEntry> touched,
                      std::span<const NewPart> fresh = {});

// A super-index entry: a part's ix00 chunk, the entries it has room for, its frames.
struct SuperEntry {
    std::int64_t index = 0;
    std::int64_t capacity = 0;
    std::int64_t frames = 0;
};
// The super index from its nEntriesInUse on: the entry count, dwChunkId, three reserved groups,
// then an entry for each part (the first part's first) and zeros for the unused ones.
std::vector<std::uint8_t> SuperIndexFrom(std::span<const SuperEntry> entries);
// The bytes of an ix00 chunk of "00db" key frames with room for `capacity` entries, those of
// `frames` counted from base and zeros after them.
std::int64_t StandardIndexBytes(std::int64_t capacity);
std::vector<std::uint8_t> StandardIndexChunk(std::int64_t capacity, std::int64_t base,
                                             std::span<const take::FrameIndexEntry> frames);
// A JUNK chunk that fills [from, to), nothing when they meet.
std::vector<std::uint8_t> JunkFill(std::int64_t from, std::int64_t to);
// The bytes of an AVIX part before its first chunk, for an ix00 of that capacity.
std::int64_t PartHeadBytes(std::int64_t capacity);
// Those bytes for a part at riff whose chunks end at end, its ix00 listing `frames`.
std::vector<std::uint8_t> PartHead(std::int64_t riff, std::int64_t capacity, std::int64_t end,
                                   std::span<const take::FrameIndexEntry> frames);

} // namespace movie
