#pragma once
// The edits of a take's movie: delete, duplicate, move, re-shoot and insert frames, undo and
// redo. Frames are never written over: an edit that keeps the order renames the chunks it drops
// to "JUNK" (and an undo renames them back to "00db"); one that changes the order appends copies
// of the frames after the edit point in their new order and retires the originals, in the same
// commit. Play order is file order, and idx1 lists the live frames in that order. Past the
// first part each part's index lists the live frames inside it, and the copies go where grabs
// put their frames: the last part while it has room, then parts they begin (PartIndexes.h).
//
// Each edit is written to the journal (EditJournal.h) and synced before the movie is touched,
// and ended there once the movie is synced in its new state, so that a kill or a power cut at any
// write leaves, after the rescue, the take before the edit or after it. The done edits are the
// undo history. A grab between edits appends as always; its frames stay at the end of the take
// through undo and redo.
//
// After every edit the take's FrameCount, FrameIndex and PlayWriteOffset (past the last chunk,
// live or retired) describe the movie; the markers In, Out and # follow their frames, a marker
// on a dropped frame moving to the next frame that stays; a trailing marker trails the newest
// frame. An edit that fails leaves the movie and the take as they were and throws fs::FileError
// saying why; one the take cannot hold is refused before anything is written. An edit whose
// copies would take a movie of one part past its first part widens it first, as a grab does,
// which ends the undo history: the assembly's SetWidened must reach FollowWidening.

#include "movie/EditCommit.h"
#include "movie/EditJournal.h"
#include "movie/PlayFileAssembly.h"
#include "take/TakeState.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace movie {

// Called with the frames copied so far and the frames to copy; false cancels the edit, which
// then leaves the take as it was before it.
using EditProgress = std::function<bool(std::int32_t done, std::int32_t total)>;

// Which markers trail the newest frame (the three Trailing switches of the marker menus).
struct TrailingMarkers {
    bool in = false;
    bool out = false;
    bool num = false;
};

// The take's state and undo history that a movie and its journal hold, for a take that goes
// on with them.
struct EditHistory {
    std::vector<EditRecord> done; // the edits undone and redone by the history below
    std::size_t undoable = 0;     // how many of done are in force; the rest can be redone
    Chunks chunks;                // every chunk of the movie, live or retired, in file order
};

class TakeEdits {
public:
    // Edits of the movie that the assembly holds, journalled beside it.
    TakeEdits(take::TakeState& take, PlayFileAssembly& assembly);
    // The same for a take that goes on with the undo history of its movie's journal.
    TakeEdits(take::TakeState& take, PlayFileAssembly& assembly, EditHistory history);

    void SetTrailing(TrailingMarkers trailing) { trailing_ = trailing; }
    void SetProgress(EditProgress progress) { progress_ = std::move(progress); }

    // Frames first..last (0-based, inclusive) leave the take.
    void DeleteFrames(std::int32_t first, std::int32_t last);
    // Frame i is held `times` more times.
    void DuplicateFrame(std::int32_t i, std::int32_t times);
    // Frames first..last go before frame `before` (FrameCount: to the end).
    void MoveFrames(std::int32_t first, std::int32_t last, std::int32_t before);
    // The newest frame, just grabbed, takes frame i's place; frame i leaves the take.
    void ReplaceWithNewest(std::int32_t i);
    // The newest frame, just grabbed, goes before frame i.
    void InsertNewestBefore(std::int32_t i);

    // The movie went on past its first part: the history ends, and every chunk moves by shift.
    void FollowWidening(std::int64_t shift);

    bool CanUndo() const { return undoable_ > 0; }
    bool CanRedo() const { return undoable_ < done_.size(); }
    void Undo();
    void Redo();

    // The chunk a frame at that offset was first written as, by its grab: a copy an edit made
    // (a move, a duplicate, a re-shoot's or an insert's new frame in its place) names its grab's.
    std::int64_t FirstChunkOf(std::int64_t offset) const;
    // Chunks of the movie no longer in the take.
    std::int32_t RetiredFrames() const;
    // Whether the chunks no longer in the take hold more than CompactionShare of the movie's
    // frame data: then the caller compacts, as at Done.
    static constexpr double CompactionShare = 0.5;
    bool WantsCompaction() const;
    // The live frames, in order, copied into a new file beside the movie ("cx106.tmp"), which
    // replaces the movie once it is whole and synced. The undo history ends with it: the journal
    // goes first. A cancel, through the progress callback, leaves the movie as it was. A movie
    // past its first part keeps them.
    void Compact();

private:
    struct Plan {
        EditRecord::Kind kind;
        Chunks target; // the live frames after, copies at their places
        Chunks sources;
        PartedCopies copies; // the copies' places, and the parts they begin
    };
    void catchUpWithGrabs();
    void applySequence(const std::vector<std::int32_t>& order);
    Plan planOf(const std::vector<std::int32_t>& order);
    bool passesFirstPart(const Plan& plan) const;
    void commit(Plan plan, const std::vector<std::int32_t>& followers);
    void refuseUnlessCounted(const Plan& plan) const;
    void refuseUnlessHeld(const Plan& plan) const;
    void placeCopies(Plan& plan);
    void copyForward(fs::File& movie, const Chunks& sources, const PartedCopies& copies);
    void rollBack(fs::File& movie, const Chunks& before, const Chunks& after, const Chunks& touched,
                  std::int64_t beforeEnd);
    std::uint32_t journalVersion() const;
    void openJournal();
    void forgetHistory();
    bool copyLiveFrames(fs::File& from, fs::File& to, std::int64_t headerEnd, Chunks& placed);
    void appendJournal(const QByteArray& bytes);
    Chunks live() const;
    Chunks expand(const Runs& runs) const;
    Chunks stateAfterUndoOrRedo(const Runs& runs, std::int64_t end) const;
    void followMarkers(const std::vector<std::int32_t>& followers, std::int32_t before);
    void checkFrame(std::int32_t i, const char* what) const;

    take::TakeState& take_;
    PlayFileAssembly& assembly_;
    std::vector<EditRecord> done_;
    std::size_t undoable_ = 0;
    Chunks chunks_; // every chunk below chunksEnd_, in file order
    std::int64_t chunksEnd_ = 0;
    std::map<std::int64_t, std::int64_t> origins_; // a copy's offset -> its first original
    std::optional<fs::File> journal_;
    std::int64_t journalLength_ = 0;
    TrailingMarkers trailing_;
    EditProgress progress_;
};

// The take's state and undo history from a complete movie of ours and its journal, for a take
// that goes on with them: FrameCount, FrameIndex and PlayWriteOffset of the take; the history of
// the journal, or none when it is missing, damaged or does not fit the movie (why in `why`).
// Throws fs::FileError when the movie cannot be read or is not complete.
EditHistory LoadEditedTake(const QString& movieFile, const QString& journalFile,
                           take::TakeState& take, QString* why = nullptr);

} // namespace movie
