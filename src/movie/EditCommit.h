#pragma once
// The steps that an edit of the movie and the rescue of an interrupted one share: chunks found
// and renamed in the file, copies checked against their sources, an interrupted edit finished
// or undone.

#include "movie/EditJournal.h"
#include "movie/PartIndexes.h"
#include "take/TakeState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fs {
class File;
}

namespace movie {

using Chunks = std::vector<take::FrameIndexEntry>;

// The size of the "00db" or "JUNK" chunk at an offset inside the movie list at movi, when it ends
// by `end`.
std::optional<std::uint32_t> ChunkSizeAt(fs::File& file, std::int64_t movi, std::int64_t offset,
                                         std::int64_t end);
// The chunks that a list of runs names in the file, each ending by `end`; a run stops at `stop`.
std::optional<Chunks> ChunksOf(fs::File& file, std::int64_t movi, const Runs& runs,
                               std::int64_t end, bool ascending, std::int64_t stop = INT64_MAX);

// Whether each chunk lies inside a frame area of a movie past its first part: the first part's
// frames before its ix00, or a part's after its head; never the JUNK after the first part's
// idx1 or after a part's ix00.
bool InsideFrameAreas(const PartLayout& layout, const Chunks& chunks);

// The chunks live in `from` and not in `to` become "JUNK", those in `to` and not in `from`
// "00db". Both lists are in file order.
void RenameChunks(fs::File& file, const Chunks& from, const Chunks& to);
// Where copies of these chunks lie when they follow each other from `at`.
Chunks CopyPlaces(const Chunks& sources, std::int64_t at);
// Whether each copy, at its place, holds its source's bytes after the chunk id, up to the end of
// its blocks.
bool CopiesWhole(fs::File& file, const Chunks& sources, const Chunks& places);

// An edit that a kill or a power cut interrupted is finished when its copies are whole, and
// undone otherwise: chunk ids, index and header counts are put right and synced. Nothing when
// the record does not fit the movie, which is then left as it is.
enum class Resolution { Undone, Finished };
std::optional<Resolution> ResolveEdit(fs::File& file, std::int64_t movi, const EditRecord& edit);
// The same for a movie past its first part, whose edits keep a journal of version 2: the copies
// lie where grabs would have put them, after the heads of the parts the record says they begin;
// every part the edit touched lists its live chunks again.
std::optional<Resolution> ResolvePartedEdit(fs::File& file, const EditRecord& edit);

} // namespace movie
