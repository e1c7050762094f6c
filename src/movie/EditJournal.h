#pragma once
// The edit journal of a take: "cx105.jnl" in the scratch folder beside the movie. Every edit of
// the movie is written here as an intent, and synced, before the movie is touched, and marked
// done or abandoned once it is over; so the rescue can finish or undo an edit that a kill or a
// power cut interrupted, and the done edits are the take's undo history.
//
// Layout (little-endian): "KJNL", version 1; then records, each a 4-byte kind, a 4-byte payload
// length, the payload and a CRC-32 of kind, length and payload. A record cut short or failing its
// check at the very end is a write that never reached the disk and is ignored; anywhere else it
// is damage, and the whole journal is refused.
//
// An intent's payload: the movie's data end before and after (the take's PlayWriteOffset), then
// three lists of runs: the live frames before, the live frames after, and the chunks that the
// edit copies, in their new order, to the data end before, one after the other. A run is a
// chunk's offset and a count: the chunk and the count - 1 that follow it, each where the blocks
// of the one before it end.
//
// Version 1 is the journal of a movie of one part: its offsets are 4 bytes. Version 2 is the
// journal of a movie past its first part: every offset is 8 bytes, and an intent ends with the
// AVIX parts the edit's copies begin (a 4-byte count, then each part's RIFF offset in 8 bytes
// and the room of its ix00 in 4), whose heads lie before the first copy each holds.

#include "take/TakeState.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace movie {

inline constexpr char JournalName[] = "cx105.jnl";
inline constexpr char CompactCopyName[] = "cx106.tmp";
// The journal beside a movie: cx105.jnl beside the working movie, <name>.jnl beside a movie put
// aside as <name>.avi.
QString JournalFileFor(const QString& playFile);
QString AsideJournalFor(const QString& asideMovie);
// The compacting copy of the working movie, "cx106.tmp" beside it, until it replaces the movie.
QString CompactCopyFor(const QString& playFile);

// The journal of a movie of one part keeps offsets in 32 bits; that of a movie past its first
// part in 64.
inline constexpr std::int64_t MaxJournalOffset = INT32_MAX;
inline constexpr std::uint32_t OnePartJournal = 1;
inline constexpr std::uint32_t PartedJournal = 2;

struct Run {
    std::int64_t offset = 0;
    std::int32_t count = 0;
    bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

// An AVIX part an edit's copies begin.
struct NewPart {
    std::int64_t riff = 0;     // its "RIFF" group
    std::int32_t capacity = 0; // the entries its ix00 has room for
    bool operator==(const NewPart&) const = default;
};

struct EditRecord {
    enum class Kind : std::uint32_t { Edit = 1, Undo = 2, Redo = 3 };
    Kind kind = Kind::Edit;
    std::int64_t beforeEnd = 0;
    std::int64_t afterEnd = 0;
    Runs before;
    Runs after;
    Runs copies;
    std::vector<NewPart> newParts; // in a journal of version 2 only
    bool operator==(const EditRecord&) const = default;
};

struct JournalContents {
    std::vector<EditRecord> done;      // in the order they were made
    std::optional<EditRecord> pending; // an intent neither done nor abandoned
    qsizetype length = 0;              // up to the end of the last whole record
    std::uint32_t version = OnePartJournal;
};

// The bytes of a journal file; nothing when the name is no regular file or the file is too large
// to be a journal. Throws fs::FileError when it cannot be read.
std::optional<QByteArray> ReadJournalFile(const QString& path);

// The journal's bytes for its header, and for each kind of record.
QByteArray JournalHeader(std::uint32_t version = OnePartJournal);
// Throws fs::FileError for an edit whose offsets do not fit the journal of that version, or
// that begins parts in a journal of one part.
QByteArray IntentBytes(const EditRecord& record, std::uint32_t version = OnePartJournal);
QByteArray DoneBytes();
QByteArray AbandonedBytes();

// Nothing when the bytes are no journal of ours or are damaged; why in `why`.
std::optional<JournalContents> ParseJournal(const QByteArray& bytes, QString* why = nullptr);

// The chunks of a movie that the runs name, found through where(offset), which gives the size of
// the chunk at an offset, or nothing when no chunk lies there. A run stops at `stop`: the chunks
// at or past it are left out. Nothing when a chunk is missing, when the runs are not in file
// order and `ascending` asks for it, or when they name more than take::MaxFrames chunks.
template <typename Where>
std::optional<std::vector<take::FrameIndexEntry>>
ExpandRuns(const Runs& runs, Where where, bool ascending, std::int64_t stop = INT64_MAX);

// Where the blocks of a chunk end: its data, pad byte and the JUNK padding to a block.
std::int64_t ChunkBlocksEnd(const take::FrameIndexEntry& chunk);
// The runs that name these chunks, in their order.
Runs RunsOf(const std::vector<take::FrameIndexEntry>& chunks);

} // namespace movie

#include "movie/EditJournalRuns.h"
