#pragma once
// The reads and writes that the play file's assembly and its rescue share: 4-byte groups
// looked for block by block, 32-bit numbers patched in place, and the idx1 index written a
// block at a time.

#include "platform/win/AviLayout.h"
#include "platform/win/Types.h"
#include "take/TakeState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fs {
class File;
}

namespace movie {

inline constexpr std::int32_t MovieBlockSize = 512;
inline constexpr std::int32_t ChunkHeaderBytes = 8;
inline constexpr std::int32_t IndexEntryBytes = 16;
// The counts in the header, where the capture file writer put them.
using win::RiffSizeOffset;
using win::StreamLengthOffset;
using win::TotalFramesOffset;
// The "movi" group lies past the stream header's length.
inline constexpr std::int64_t MoviSearchStart = StreamLengthOffset + 4;
// The most bytes a movie holds, over all its parts.
inline constexpr std::int64_t MaxMovieBytes = std::int64_t{1} << 40;

// A take past its first part goes on as OpenDML. The first part, the RIFF "AVI " that AVI 1.0
// readers play alone, holds at most FirstPartFrames frames in FirstPartBytes; each RIFF "AVIX"
// part after it at most PartFrames (its reserved ix00's room) in PartBytes. The header's super
// index has room for SuperIndexEntries parts.
inline constexpr std::int32_t FirstPartFrames = 32000;
inline constexpr std::int64_t FirstPartBytes = std::int64_t{1} << 30;
inline constexpr std::int32_t PartFrames = 65536;
inline constexpr std::int64_t PartBytes = std::int64_t{1} << 30;
inline constexpr std::int32_t SuperIndexEntries = 2048;
// An OpenDML index after its chunk header: wLongsPerEntry, bIndexSubType, bIndexType,
// nEntriesInUse, dwChunkId and 12 bytes more, then the entries.
inline constexpr std::int64_t OdmlIndexHeaderBytes = 24;
// In an indx or ix00 chunk, from its chunk header: nEntriesInUse, and the first entry.
inline constexpr std::int64_t IndexEntriesInUseAt = 12;
inline constexpr std::int64_t IndexEntriesAt = ChunkHeaderBytes + OdmlIndexHeaderBytes;
// An ix00's wLongsPerEntry 2, bIndexSubType 0, bIndexType AVI_INDEX_OF_CHUNKS, as one group;
// its entries, and those of the super index.
inline constexpr std::uint32_t StandardIndexKind = 2 | std::uint32_t{1} << 24;
inline constexpr std::int64_t StandardEntryBytes = 8;
inline constexpr std::int64_t SuperEntryBytes = 16;
inline constexpr std::int64_t SuperIndexChunkBytes =
    ChunkHeaderBytes + OdmlIndexHeaderBytes + 16 * SuperIndexEntries;
inline constexpr std::int64_t DmlhBytes = 248;

// The header of a movie past its first part, from the end of the stream format (strf) on: the
// super index "indx" closing the strl list, "LIST" size "odml" "dmlh" size dwGrandFrames ...
// after it, then "JUNK" up to the movi list, whose data begins on a block boundary.
struct WideHeader {
    std::int64_t superIndex;
    std::int64_t odml;
    std::int64_t junk;
    std::int64_t movi; // the "movi" group
};
constexpr WideHeader WideHeaderAfter(std::int64_t strfEnd) {
    const std::int64_t odml = strfEnd + SuperIndexChunkBytes;
    const std::int64_t junk = odml + 12 + ChunkHeaderBytes + DmlhBytes;
    const std::int64_t end =
        (junk + 2 * ChunkHeaderBytes + 4 + MovieBlockSize - 1) / MovieBlockSize * MovieBlockSize;
    return {strfEnd, odml, junk, end - 4};
}

// An AVIX part: "RIFF" size "AVIX" "LIST" size "movi", its "ix00" chunk (the index header, then
// the entries), JUNK to the block boundary, the frames. Places from its "RIFF" group.
inline constexpr std::int64_t PartMovieSizeAt = 16;
inline constexpr std::int64_t PartIndexAt = 24;
inline constexpr std::int64_t PartEntriesInUseAt = 36;
inline constexpr std::int64_t PartEntriesAt = 56;

struct GroupSearch {
    bool found = false;
    // Where the group is; when not found, the first group that the file (or the limit) cuts.
    std::int64_t offset = 0;
};

// Looks at the groups at from, from + 4, ... below limit for one equal to id.
GroupSearch SearchGroup(fs::File& file, std::int64_t from, win::FOURCC id,
                        std::int64_t limit = INT64_MAX);
// The same, where a group missing before the end is the read error past the end of the file.
std::int64_t FindGroup(fs::File& file, std::int64_t from, win::FOURCC id);

// Reads n bytes at an offset; false when the file ends before them.
bool ReadAt(fs::File& file, std::int64_t offset, std::uint8_t* out, std::size_t n);
std::optional<std::uint32_t> Read32At(fs::File& file, std::int64_t offset);
void Write32At(fs::File& file, std::int64_t offset, std::uint32_t value);

// Length of an idx1 chunk of that many entries.
constexpr std::int64_t IndexBytes(std::int64_t frames) {
    return ChunkHeaderBytes + IndexEntryBytes * frames;
}
// "idx1", its size, then one key-frame entry "00db" per frame with its absolute offset.
void BuildIndexChunk(std::vector<std::uint8_t>& chunk,
                     std::span<const take::FrameIndexEntry> frames);
void WriteIndexChunk(fs::File& file, std::int64_t at,
                     std::span<const take::FrameIndexEntry> frames);
// The layout a finished grab leaves for frame data that ends at `end`: the index there, nothing
// after it, and the header's counts and sizes to match. Not synced.
void WriteIndexAndCounts(fs::File& file, std::int64_t movi, std::int64_t end,
                         std::span<const take::FrameIndexEntry> frames);

} // namespace movie
