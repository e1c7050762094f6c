/*
 * Reorders, drops, repeats and restores the frames of a take whose movie is already on the disk.
 * An edit is a list of old frame places: planOf keeps the leading frames that still ascend in the
 * file and appends copies of the rest, and commit carries that out. Undo and Redo go straight to
 * commit with a frame list rebuilt from a record. Frames left out stay in the file as chunks_,
 * which undo depends on until Compact drops them. The journal gets an edit's intent before the
 * movie changes and its end afterwards, and LoadEditedTake rebuilds the history from movie and
 * journal.
 */
#include "movie/TakeEdits.h"

#include "movie/MovieIo.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <numeric>

namespace movie {
namespace {

// A refusal has the same type as a disk failure, so a caller that catches fs::FileError gets both,
// with a text to show.
[[noreturn]] void refuse(const QString& why) { throw fs::FileError(why); }

// Thrown by copyForward when the progress callback returns false and caught in commit, which rolls
// back and returns normally: a caller of an edit sees no exception for a cancel.
struct Cancelled {};

// The places from `from` up to but not including `to`. An empty or reversed range gives an empty
// list, so the edits below need no special case at either end of the take: range(0, 0) before the
// first frame is simply nothing.
std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> r(static_cast<std::size_t>(std::max(to - from, 0)));
    std::iota(r.begin(), r.end(), from);
    return r;
}

std::vector<std::int32_t> joined(std::initializer_list<std::vector<std::int32_t>> parts) {
    std::vector<std::int32_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

} // namespace

TakeEdits::TakeEdits(take::TakeState& take, PlayFileAssembly& assembly)
    : take_(take), assembly_(assembly) {}

// The bound on undoable_ is taken from done_, since history.done has been moved from by then;
// done_ must therefore stay declared before undoable_ in the class.
TakeEdits::TakeEdits(take::TakeState& take, PlayFileAssembly& assembly, EditHistory history)
    : take_(take), assembly_(assembly), done_(std::move(history.done)),
      undoable_(std::min(history.undoable, done_.size())), chunks_(std::move(history.chunks)) {
    // Relies on the chunks being in file order. With none, the end is 0 and the first
    // catchUpWithGrabs takes in the live frames. Both chunks_ and chunksEnd_ must be set before
    // RetiredFrames reads them.
    chunksEnd_ = chunks_.empty() ? 0 : ChunkBlocksEnd(chunks_.back());
    assembly_.SetLeftOutFrames(RetiredFrames());
}

// A copy, not a view: commit and Compact go on using the old frames after SetTakeFrames has
// replaced the take's list.
Chunks TakeEdits::live() const {
    const auto frames = take::TakeFrames(take_);
    return {frames.begin(), frames.end()};
}

// Frames grabbed since the last edit lie past every chunk the edits know of.
void TakeEdits::catchUpWithGrabs() {
    for (const take::FrameIndexEntry& f : live()) {
        if (f.offset >= chunksEnd_) {
            chunks_.push_back(f);
        }
    }
    // Moving the end up makes a second call add nothing, which applySequence needs when it plans
    // twice. The new chunks go in behind the known ones, so chunks_ stays sorted by offset for the
    // binary search in expand.
    chunksEnd_ = std::max<std::int64_t>(chunksEnd_, take_.PlayWriteOffset);
}

// One lookup is enough for a copy of a copy, because commit stores the origin already resolved: a
// chunk at 1000 copied to 5000, and that one to 9000, gives 5000 -> 1000 and 9000 -> 1000. A chunk
// that is no copy is its own origin.
std::int64_t TakeEdits::FirstChunkOf(std::int64_t offset) const {
    const auto it = origins_.find(offset);
    return it == origins_.end() ? offset : it->second;
}

std::int32_t TakeEdits::RetiredFrames() const {
    // Frames grabbed since the last edit are counted here without being taken into chunks_. With
    // 10 known chunks, 2 grabbed since and a FrameCount of 9, 10 + 2 - 9 = 3 chunks are left out.
    const Chunks frames = live();
    const auto grabbed = std::count_if(frames.begin(), frames.end(),
                                       [&](const auto& f) { return f.offset >= chunksEnd_; });
    return static_cast<std::int32_t>(std::ssize(chunks_) + grabbed - take_.FrameCount);
}

bool TakeEdits::WantsCompaction() const {
    const Chunks frames = live();
    std::int64_t liveBytes = 0;
    for (const take::FrameIndexEntry& f : frames) {
        liveBytes += ChunkBlocksEnd(f) - f.offset;
    }
    // The data runs from the lowest chunk to PlayWriteOffset, and what the live frames do not
    // cover is waste: 100 MB of data with 60 MB live wastes 40 MB, which is compared with
    // CompactionShare of 100 MB. With no chunk at all, the clamp below makes the data 0 rather
    // than negative.
    const std::int64_t first = std::min(chunks_.empty() ? INT64_MAX : chunks_.front().offset,
                                        frames.empty() ? INT64_MAX : frames.front().offset);
    const std::int64_t data =
        take_.PlayWriteOffset - std::min<std::int64_t>(first, take_.PlayWriteOffset);
    return RetiredFrames() > 0 &&
           static_cast<double>(data - liveBytes) > CompactionShare * static_cast<double>(data);
}

// Writes the live frames close together into a copy beside the movie, then puts the copy in the
// movie's place. Until ReplaceFile the movie itself is only read, so a cancel or a failed copy
// leaves its frames alone. A movie past its first part is left as it is.
void TakeEdits::Compact() {
    if (assembly_.PastFirstPart()) {
        return;
    }
    catchUpWithGrabs();
    fs::File& movie = assembly_.MovieForEdit();
    const Chunks frames = live();
    const auto movi = FindMovieList(movie);
    if (!movi || frames.empty()) {
        refuse(QStringLiteral("The movie \"%1\" has no frames to compact.").arg(take_.PlayFile));
    }
    const QString copy = CompactCopyFor(take_.PlayFile);
    // A copy left behind by an earlier attempt would stand in the way of the new one.
    if (fs::KindOf(copy) == fs::EntryKind::Regular) {
        fs::DeleteFile(copy);
    }
    Chunks placed;
    {
        fs::File to = fs::File::Create(copy);
        // The first frame's place, past the header and the "movi" group.
        const std::int64_t headerEnd =
            (*movi + 4 + MovieBlockSize - 1) / MovieBlockSize * MovieBlockSize;
        // headerEnd rounds the end of the "movi" group up to whole blocks: with blocks of 512 and
        // the list at 2052, 2056 + 511 = 2567, which divides to 5 blocks, or 2560. A cancel
        // deletes the copy and returns before the history is forgotten, so undo still works.
        if (!copyLiveFrames(movie, to, headerEnd, placed)) {
            to.Close();
            fs::DeleteFile(copy);
            return;
        }
        // The index goes right behind the last frame; placed has one because a take without frames
        // was refused above. The flush must come before the swap, or the movie's name could lead
        // to data not yet on the disk.
        WriteIndexAndCounts(to, *movi, ChunkBlocksEnd(placed.back()), placed);
        to.Flush();
    }
    // The history names chunks of the old movie: it goes before the movie does.
    forgetHistory();
    fs::ReplaceFile(copy, take_.PlayFile);
    // The take must describe the new file before HoldMovie, which expects the frame list and
    // PlayWriteOffset to match it. FrameCount stays, as each live frame was copied. Nothing is
    // left out any more, so the chunks are just the placed frames.
    take::SetTakeFrames(take_, placed);
    take_.PlayWriteOffset = ChunkBlocksEnd(placed.back());
    assembly_.HoldMovie();
    chunks_ = placed;
    chunksEnd_ = take_.PlayWriteOffset;
    assembly_.SetLeftOutFrames(0);
}

// The header, then each live frame's blocks one after the other. False when cancelled.
bool TakeEdits::copyLiveFrames(fs::File& from, fs::File& to, std::int64_t headerEnd,
                               Chunks& placed) {
    // The same buffer carries the header first and then one frame at a time. The header goes over
    // with its old counts; Compact has WriteIndexAndCounts set them once the frames are in.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(headerEnd));
    from.ReadExactAt(0, {blocks});
    to.WriteAt(0, {blocks});
    const Chunks frames = live();
    placed = CopyPlaces(frames, headerEnd);
    const auto total = static_cast<std::int32_t>(frames.size());
    for (std::int32_t i = 0; i < total; ++i) {
        const take::FrameIndexEntry& f = frames[at(i)];
        blocks.resize(static_cast<std::size_t>(ChunkBlocksEnd(f) - f.offset));
        from.ReadExactAt(f.offset, {blocks});
        to.WriteAt(placed[at(i)].offset, {blocks});
        if (progress_ && !progress_(i + 1, total)) {
            return false;
        }
    }
    return true;
}

void TakeEdits::FollowWidening(std::int64_t shift) {
    // Copy and original have both moved, so key and value shift alike: with a shift of 512, 9000
    // -> 1000 becomes 9512 -> 1512. The map is built before forgetHistory, which clears origins_,
    // and put back after it.
    std::map<std::int64_t, std::int64_t> moved;
    for (const auto& [copy, original] : origins_) {
        moved.emplace(copy + shift, original + shift);
    }
    forgetHistory();
    origins_ = std::move(moved);
    for (take::FrameIndexEntry& c : chunks_) {
        c.offset += shift;
    }
    chunksEnd_ += shift;
}

void TakeEdits::forgetHistory() {
    // The open journal is let go before its file is deleted. chunks_ is left alone on purpose: the
    // left-out chunks are still in the movie and still count against what it can hold.
    journal_.reset();
    const QString path = JournalFileFor(take_.PlayFile);
    if (fs::KindOf(path) == fs::EntryKind::Regular) {
        fs::DeleteFile(path);
        fs::SyncFolderOf(path);
    }
    done_.clear();
    undoable_ = 0;
    origins_.clear();
}

// Places count from 0 here and from 1 in the message: place 5 in a take of 5 frames is refused as
// frame 6. An empty take refuses any place.
void TakeEdits::checkFrame(std::int32_t i, const char* what) const {
    if (i < 0 || i >= take_.FrameCount) {
        refuse(QStringLiteral("There is no frame %1 to %2: the take has %3 frames.")
                   .arg(i + 1)
                   .arg(QLatin1String(what))
                   .arg(take_.FrameCount));
    }
}

// Both ends are deleted, and they may come in either order. Deleting 1 to 2 of 5 frames leaves the
// order 0, 3, 4. Deleting the whole take gives an empty order, which refuseUnlessCounted turns
// away.
void TakeEdits::DeleteFrames(std::int32_t first, std::int32_t last) {
    checkFrame(first, "delete");
    checkFrame(last, "delete");
    if (last < first) {
        std::swap(first, last);
    }
    applySequence(joined({range(0, first), range(last + 1, take_.FrameCount)}));
}

void TakeEdits::DuplicateFrame(std::int32_t i, std::int32_t times) {
    checkFrame(i, "duplicate");
    // The bound keeps the order list to a sane size before it is built; whether the movie can hold
    // the copies is settled later by refuseUnlessCounted.
    if (times < 1 || times > take::MaxFrames) {
        refuse(QStringLiteral("A frame is held from 1 to %1 more times, not %2.")
                   .arg(take::MaxFrames)
                   .arg(times));
    }
    // Holding frame 1 of 4 for 2 more times gives 0, 1, 1, 1, 2, 3.
    applySequence(joined({range(0, i + 1), std::vector<std::int32_t>(at(times), i),
                          range(i + 1, take_.FrameCount)}));
}

void TakeEdits::MoveFrames(std::int32_t first, std::int32_t last, std::int32_t before) {
    checkFrame(first, "move");
    checkFrame(last, "move");
    if (last < first) {
        std::swap(first, last);
    }
    if (before < 0 || before > take_.FrameCount) {
        refuse(QStringLiteral("Frames cannot go before frame %1: the take has %2 frames.")
                   .arg(before + 1)
                   .arg(take_.FrameCount));
    }
    // `before` is a place in the old order, with FrameCount meaning the end. Moving 1 to 2 before
    // 1, 2 or 3 changes nothing, so no edit is recorded. Before 5 in a take of 6, it gives 0, 3,
    // 4, 1, 2, 5.
    if (before >= first && before <= last + 1) {
        return; // they are there already
    }
    const auto moved = range(first, last + 1);
    applySequence(before < first ? joined({range(0, before), moved, range(before, first),
                                           range(last + 1, take_.FrameCount)})
                                 : joined({range(0, first), range(last + 1, before), moved,
                                           range(before, take_.FrameCount)}));
}

void TakeEdits::ReplaceWithNewest(std::int32_t i) {
    checkFrame(i, "re-shoot");
    const std::int32_t newest = take_.FrameCount - 1;
    if (i == newest) {
        refuse(QStringLiteral("Frame %1 is the newest frame itself.").arg(i + 1));
    }
    // The newest frame leaves the end and takes the place of frame i, so the take gets one frame
    // shorter: with 5 frames and i = 1 the order is 0, 4, 2, 3.
    applySequence(joined({range(0, i), {newest}, range(i + 1, newest)}));
}

void TakeEdits::InsertNewestBefore(std::int32_t i) {
    checkFrame(i, "insert before");
    const std::int32_t newest = take_.FrameCount - 1;
    if (i == newest) {
        refuse(QStringLiteral("Frame %1 is the newest frame itself.").arg(i + 1));
    }
    // Unlike ReplaceWithNewest, frame i stays and the count does not change: with 5 frames and i =
    // 1 the order is 0, 4, 1, 2, 3.
    applySequence(joined({range(0, i), {newest}, range(i, newest)}));
}

// The frames in their new order: those that still follow each other in the file from the start
// stay where they are; every frame after the first that does not is copied to the end.
void TakeEdits::applySequence(const std::vector<std::int32_t>& order) {
    Plan plan = planOf(order);
    // Checked before the widening, which ends the undo history: an edit refused for its count must
    // not cost the user that history.
    refuseUnlessCounted(plan);
    if (passesFirstPart(plan)) {
        // As a grab widens it: the assembly's call reaches FollowWidening, the history ends,
        // and every offset of the plan has moved.
        assembly_.WidenForEdit(plan.sources);
        // `order` names places in the take, not offsets, so it still holds after the widening; the
        // first plan's offsets do not.
        plan = planOf(order);
    }
    commit(std::move(plan), order);
}

TakeEdits::Plan TakeEdits::planOf(const std::vector<std::int32_t>& order) {
    catchUpWithGrabs();
    const Chunks frames = live();
    // Counts the leading frames that can stay. Take four frames of 1024 bytes at 4096, 5120, 6144
    // and 7168. Deleting frame 1 gives 4096, 6144, 7168, which ascend, so nothing is copied.
    // Repeating frame 1 gives 5120 again where the end is already 6144, so two frames stay, and 1,
    // 2 and 3 are copied to 8192, 9216 and 10240 in a movie of one part.
    std::size_t kept = 0;
    for (std::int64_t end = 0; kept < order.size() && frames[at(order[kept])].offset >= end;
         ++kept) {
        end = ChunkBlocksEnd(frames[at(order[kept])]);
    }
    Plan plan{EditRecord::Kind::Edit, {}, {}, {}};
    for (std::size_t p = 0; p < order.size(); ++p) {
        (p < kept ? plan.target : plan.sources).push_back(frames[at(order[p])]);
    }
    placeCopies(plan);
    return plan;
}

// Whether the copies of an edit of a movie of one part take it past its first part.
bool TakeEdits::passesFirstPart(const Plan& plan) const {
    // Left-out chunks count here as well, since they still stand in the file. Having sources makes
    // target.back() valid, and it is the last copy, so its end is where the frame data would end.
    return !assembly_.PastFirstPart() && !plan.sources.empty() &&
           (std::ssize(chunks_) + std::ssize(plan.sources) > FirstPartFrames ||
            !assembly_.FitsFirstPart(ChunkBlocksEnd(plan.target.back()), std::ssize(plan.target)));
}

// Past the first part the copies go where grabs would put their frames: the last part while it
// has room, then new parts.
void TakeEdits::placeCopies(Plan& plan) {
    // Runs while target holds only the frames that stay, and adds the copies behind them.
    // places[i] belongs to sources[i]; copyForward and commit pair them by that position.
    plan.copies = assembly_.PastFirstPart()
                      ? assembly_.PlaceCopies(plan.sources)
                      : PartedCopies{CopyPlaces(plan.sources, take_.PlayWriteOffset), {}};
    plan.target.insert(plan.target.end(), plan.copies.places.begin(), plan.copies.places.end());
}

Chunks TakeEdits::expand(const Runs& runs) const {
    // Finds a chunk's size by binary search, which needs chunks_ sorted by offset. Only an exact
    // offset counts; a history that names a place where no known chunk begins is refused rather
    // than guessed at.
    const auto where = [this](std::int64_t offset) -> std::optional<std::uint32_t> {
        const auto it = std::lower_bound(
            chunks_.begin(), chunks_.end(), offset,
            [](const take::FrameIndexEntry& c, std::int64_t o) { return c.offset < o; });
        if (it == chunks_.end() || it->offset != offset) {
            return std::nullopt;
        }
        return it->size;
    };
    auto chunks = ExpandRuns(runs, where, true);
    if (!chunks) {
        refuse(QStringLiteral("The undo history does not fit the take's movie."));
    }
    return std::move(*chunks);
}

// An edit's state before or after, with the frames grabbed since it at the end.
Chunks TakeEdits::stateAfterUndoOrRedo(const Runs& runs, std::int64_t end) const {
    // `end` is where the edit's own copies ended, so live frames from there on were grabbed later.
    // With an end of 9000, frames at 9000 and 10000 are kept behind the restored ones, while the
    // edit's copies below 9000 come back only if the record names them.
    Chunks target = expand(runs);
    for (const take::FrameIndexEntry& f : live()) {
        if (f.offset >= end) {
            target.push_back(f);
        }
    }
    return target;
}

void TakeEdits::Undo() {
    if (!CanUndo()) {
        refuse(QStringLiteral("There is no edit to undo."));
    }
    catchUpWithGrabs();
    // undoable_ divides done_: edits below it can be undone, those from it on can be redone. With
    // 3 edits and undoable_ at 3, Undo uses done_[2] and commit lowers it to 2, where Redo finds
    // the same record. Nothing is copied, as the chunks are still in the file.
    const EditRecord& edit = done_[undoable_ - 1];
    commit({EditRecord::Kind::Undo, stateAfterUndoOrRedo(edit.before, edit.afterEnd), {}, {}}, {});
}

void TakeEdits::Redo() {
    if (!CanRedo()) {
        refuse(QStringLiteral("There is no edit to redo."));
    }
    catchUpWithGrabs();
    const EditRecord& edit = done_[undoable_];
    commit({EditRecord::Kind::Redo, stateAfterUndoOrRedo(edit.after, edit.afterEnd), {}, {}}, {});
}

// The frames of the take after it and the chunks of the movie, those edits left out too.
void TakeEdits::refuseUnlessCounted(const Plan& plan) const {
    if (plan.target.empty()) {
        refuse(QStringLiteral("A take keeps at least one frame."));
    }
    if (std::ssize(chunks_) + std::ssize(plan.sources) > take::MaxFrames) {
        refuse(QStringLiteral("The movie holds %1 frames with those that edits have left out; "
                              "this edit would pass the %2 a movie can hold. Press Done to save "
                              "the take.")
                   .arg(chunks_.size())
                   .arg(take::MaxFrames));
    }
}

// An edit of a movie of one part that passes its first part has widened it by now, but for an
// undo or a redo, which cannot: the widening ends the history.
void TakeEdits::refuseUnlessHeld(const Plan& plan) const {
    refuseUnlessCounted(plan);
    if (assembly_.PastFirstPart()) {
        return; // the copies' places were refused already if the movie cannot take them
    }
    // Without copies the data still ends at PlayWriteOffset, even when the last live frame lies
    // earlier, because left-out chunks behind it keep their space.
    const std::int64_t end =
        plan.sources.empty() ? take_.PlayWriteOffset : ChunkBlocksEnd(plan.target.back());
    if (!assembly_.FitsFirstPart(end, std::ssize(plan.target))) {
        refuse(QStringLiteral("The movie would grow past its first gigabyte, where the undo "
                              "history ends: an undo or a redo cannot take it there."));
    }
}

namespace {

// The order of the frames before, as they stand after: for each new place, the old place of the
// frame it shows (a copy shows its original), or -1.
std::vector<std::int32_t> followersOf(const Chunks& before, const Chunks& after,
                                      const std::map<std::int64_t, std::int64_t>& origins) {
    const auto origin = [&](std::int64_t offset) {
        const auto it = origins.find(offset);
        return it == origins.end() ? offset : it->second;
    };
    // emplace keeps the first entry, so a frame that stood in several places counts as standing in
    // the earliest one.
    std::map<std::int64_t, std::int32_t> firstPlace;
    for (std::size_t q = 0; q < before.size(); ++q) {
        firstPlace.emplace(origin(before[q].offset), static_cast<std::int32_t>(q));
    }
    std::vector<std::int32_t> followers;
    for (const take::FrameIndexEntry& f : after) {
        const auto it = firstPlace.find(origin(f.offset));
        followers.push_back(it == firstPlace.end() ? -1 : it->second);
    }
    return followers;
}

} // namespace

// Carries out a plan: journal the intent, copy, rename, write the index, then bring the history,
// the markers and the journal up to date. An undo or redo passes an empty order, and its followers
// are worked out through the origins instead.
void TakeEdits::commit(Plan plan, const std::vector<std::int32_t>& order) {
    refuseUnlessHeld(plan);
    fs::File& movie = assembly_.MovieForEdit();
    const Chunks before = live();
    const std::int64_t beforeEnd = take_.PlayWriteOffset;
    const Chunks& places = plan.copies.places;
    // Deleting frames does not lower the end. The next grab would otherwise overwrite chunks that
    // an undo needs.
    const std::int64_t afterEnd = places.empty() ? beforeEnd : ChunkBlocksEnd(places.back());
    const EditRecord record{plan.kind,        beforeEnd,           afterEnd,
                            RunsOf(before),   RunsOf(plan.target), RunsOf(plan.sources),
                            plan.copies.fresh};
    const std::vector<std::int32_t> followers =
        plan.kind == EditRecord::Kind::Edit ? order : followersOf(before, plan.target, origins_);
    // The chunks renamed either way and the copies: the parts that hold them are indexed again.
    Chunks touched;
    // Both lists must ascend by offset. For chunks A, B, C before and A, C, D after, the result is
    // B and D: what leaves the take and what enters it.
    std::set_symmetric_difference(before.begin(), before.end(), plan.target.begin(),
                                  plan.target.end(), std::back_inserter(touched),
                                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // The intent is written and flushed before the first change to the movie; a failure in these
    // two calls throws with the take and the movie's frames as they were.
    openJournal();
    appendJournal(IntentBytes(record, journalVersion()));
    try {
        copyForward(movie, plan.sources, plan.copies);
        RenameChunks(movie, before, plan.target);
        // The take is set first because WriteEditedIndex builds the index and the header from its
        // frame list, FrameCount and PlayWriteOffset.
        take::SetTakeFrames(take_, plan.target);
        take_.FrameCount = static_cast<std::int32_t>(plan.target.size());
        take_.PlayWriteOffset = afterEnd;
        assembly_.WriteEditedIndex(touched, plan.copies);
    } catch (const Cancelled&) {
        rollBack(movie, before, plan.target, touched, beforeEnd);
        return;
    } catch (const fs::FileError& e) {
        try {
            rollBack(movie, before, plan.target, touched, beforeEnd);
        } catch (const fs::FileError& again) {
            refuse(QStringLiteral("The edit could not be made: %1 Nor could the movie be put "
                                  "back: %2 The next Start keeps it as the take before or after "
                                  "the edit.")
                       .arg(e.text(), again.text()));
        }
        refuse(
            QStringLiteral("The edit could not be made: %1 The take is as it was.").arg(e.text()));
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        origins_[places[i].offset] = FirstChunkOf(plan.sources[i].offset);
    }
    chunks_.insert(chunks_.end(), places.begin(), places.end());
    chunksEnd_ = afterEnd;
    if (plan.kind == EditRecord::Kind::Edit) {
        // A new edit drops what could still be redone: with 3 edits and undoable_ at 1, the list
        // is cut to 1 and the new record makes it 2.
        done_.resize(undoable_);
        done_.push_back(record);
        ++undoable_;
    } else {
        undoable_ += plan.kind == EditRecord::Kind::Redo ? 1 : -1;
    }
    followMarkers(followers, static_cast<std::int32_t>(before.size()));
    assembly_.SetLeftOutFrames(RetiredFrames());
    appendJournal(DoneBytes());
}

// Each copy at its place; a part a copy begins gets its head first, counting no chunk yet.
void TakeEdits::copyForward(fs::File& movie, const Chunks& sources, const PartedCopies& copies) {
    std::vector<std::uint8_t> blocks;
    auto fresh = copies.fresh.begin();
    const auto total = static_cast<std::int32_t>(sources.size());
    for (std::int32_t i = 0; i < total; ++i) {
        const take::FrameIndexEntry& s = sources[at(i)];
        const std::int64_t to = copies.places[at(i)].offset;
        std::vector<std::uint8_t> head;
        // A copy placed right behind a fresh part's head brings that head along in the same write.
        // If the part starts at 8192 and its head takes 1024 bytes, the copy at 9216 is written
        // from 8192 on. For other copies the head is empty and the write starts at the copy
        // itself.
        if (fresh != copies.fresh.end() && fresh->riff + PartHeadBytes(fresh->capacity) == to) {
            head = PartHead(fresh->riff, fresh->capacity, to, {});
            ++fresh;
        }
        blocks.resize(static_cast<std::size_t>(ChunkBlocksEnd(s) - s.offset));
        movie.ReadExactAt(s.offset, {blocks});
        // The copy's chunk name is set to "00db", an uncompressed picture of the first AVI stream,
        // whatever name the source carries.
        win::storeLE32(blocks.data(), win::FourCC("00db"));
        movie.WriteAt(to - std::ssize(head), {head, blocks});
        if (progress_ && !progress_(i + 1, total)) {
            throw Cancelled{};
        }
    }
    // The copies must be on the disk before commit renames chunks and writes an index that points
    // at them.
    if (total > 0) {
        movie.Flush();
    }
}

// The take as it was before the edit: the chunks it renamed named again, the copies cut off.
void TakeEdits::rollBack(fs::File& movie, const Chunks& before, const Chunks& after,
                         const Chunks& touched, std::int64_t beforeEnd) {
    // Only chunks below the old end existed before the edit and need their names back; the copies
    // lie past it. The abandoned record goes in last, so a rollback that fails halfway leaves the
    // intent open in the journal.
    Chunks renamed;
    std::copy_if(after.begin(), after.end(), std::back_inserter(renamed),
                 [&](const auto& c) { return c.offset < beforeEnd; });
    RenameChunks(movie, renamed, before);
    take::SetTakeFrames(take_, before);
    take_.FrameCount = static_cast<std::int32_t>(before.size());
    take_.PlayWriteOffset = beforeEnd;
    assembly_.WriteEditedIndex(touched);
    appendJournal(AbandonedBytes());
}

// A marker on a frame that stays goes with it; one on a frame that left goes to the next frame
// that stays (or the one before, at the end); a trailing marker trails the newest frame.
void TakeEdits::followMarkers(const std::vector<std::int32_t>& followers, std::int32_t before) {
    // Turns the followers round: for each old place its new one, or -1 if the frame left. Walking
    // backwards lets the earliest new place win, so with the order 0, 1, 1, 2 old frame 1 maps to
    // place 1, not 2.
    std::vector<std::int32_t> placeOf(at(std::max(before, 0)), -1);
    for (std::size_t p = followers.size(); p-- > 0;) {
        if (followers[p] >= 0 && followers[p] < before) {
            placeOf[at(followers[p])] = static_cast<std::int32_t>(p);
        }
    }
    // Deleting 1 to 2 of 5 frames gives the new places 0, -1, -1, 1, 2: a marker on 2 goes on to
    // old frame 3, now at 1. If 3 and 4 are deleted instead, a marker on 4 finds nothing after it
    // and falls back to 2.
    const auto follow = [&](std::int32_t marker) {
        const std::int32_t m = std::clamp(marker, 0, std::max(before - 1, 0));
        for (std::int32_t q = m; q < before; ++q) {
            if (placeOf[at(q)] >= 0) {
                return placeOf[at(q)];
            }
        }
        for (std::int32_t q = m - 1; q >= 0; --q) {
            if (placeOf[at(q)] >= 0) {
                return placeOf[at(q)];
            }
        }
        return 0;
    };
    // Relies on commit having set the new FrameCount: with 8 frames and a distance of 0, a
    // trailing marker stands on 7, the newest.
    const auto trail = [&](bool trailing, std::int32_t& marker, std::int32_t distance) {
        marker = trailing ? take_.FrameCount - distance - 1 : follow(marker);
    };
    trail(trailing_.in, take_.InPoint, take_.InTrailDistance);
    trail(trailing_.out, take_.OutPoint, take_.OutTrailDistance);
    trail(trailing_.num, take_.NumPoint, take_.NumTrailDistance);
    // A current frame at or past the old count stood behind the newest frame and goes on standing
    // there, instead of being tied to one frame.
    take_.CurrentFrame =
        take_.CurrentFrame >= before ? take_.FrameCount : follow(take_.CurrentFrame);
}

void TakeEdits::openJournal() {
    if (journal_) {
        return;
    }
    const QString path = JournalFileFor(take_.PlayFile);
    if (fs::FileExists(path)) {
        fs::DeleteFile(path);
    }
    // The history this take goes on with, replayed as it stands.
    const std::uint32_t version = journalVersion();
    QByteArray bytes = JournalHeader(version);
    for (const EditRecord& e : done_) {
        bytes += IntentBytes(e, version) + DoneBytes();
    }
    // Each edit that was undone gets one undo record, so that replay ends at the same undoable_: 3
    // edits with undoable_ at 1 are written as 3 edits and 2 undos. The undo needs no runs, as
    // replay looks only at its kind.
    for (std::size_t i = undoable_; i < done_.size(); ++i) {
        bytes += IntentBytes(EditRecord{EditRecord::Kind::Undo, 0, 0, {}, {}, {}, {}}, version) +
                 DoneBytes();
    }
    fs::File file = fs::File::Create(path);
    file.WriteAt(0, {std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()))});
    file.Flush();
    fs::SyncFolderOf(path);
    journalLength_ = bytes.size();
    // Kept only once the file and its folder entry are on the disk. After a failure journal_ is
    // still empty, and the next edit starts the journal afresh.
    journal_ = std::move(file);
}

// A movie past its first part names its offsets in 64 bits, and the parts its edits begin.
std::uint32_t TakeEdits::journalVersion() const {
    return assembly_.PastFirstPart() ? PartedJournal : OnePartJournal;
}

void TakeEdits::appendJournal(const QByteArray& bytes) {
    try {
        journal_->WriteAt(journalLength_,
                          {std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()))});
        journal_->Flush();
    } catch (const fs::FileError&) {
        // A record that did not go in whole must not stand before the next one.
        try {
            journal_->Truncate(journalLength_);
        } catch (const fs::FileError&) {
        }
        throw;
    }
    // Moves on only after a whole flushed record, so a failed one is overwritten by the next even
    // if the cut failed too. The error passed on is that of the write, not that of the cut.
    journalLength_ += bytes.size();
}

namespace {

std::vector<take::FrameIndexEntry> readIndex(fs::File& file, std::int32_t frames) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(IndexEntryBytes) * at(frames));
    // The index entries are the last bytes of the file, which the caller has checked to be a
    // complete movie. An AVI index entry is name, flags, offset and size of 4 bytes each, hence
    // the reads at 8 and 12.
    file.ReadExactAt(file.Length() - std::ssize(bytes), {bytes});
    std::vector<take::FrameIndexEntry> entries;
    for (std::size_t i = 0; i < bytes.size(); i += IndexEntryBytes) {
        entries.push_back(
            {win::loadLE32(bytes.data() + i + 8), win::loadLE32(bytes.data() + i + 12)});
    }
    return entries;
}

// The done edits in force and those that can be redone, as the journal's records replay them.
std::optional<EditHistory> replay(const JournalContents& j, QString* why) {
    // Makes the same moves as commit did. Edit, edit, undo, edit takes undoable_ through 1, 2, 1
    // and 2, and the second edit is dropped when the last one comes in.
    EditHistory h;
    for (const EditRecord& e : j.done) {
        if (e.kind == EditRecord::Kind::Edit) {
            h.done.resize(h.undoable);
            h.done.push_back(e);
            ++h.undoable;
        } else if (e.kind == EditRecord::Kind::Undo ? h.undoable == 0
                                                    : h.undoable == h.done.size()) {
            *why = QStringLiteral("its edit journal undoes or redoes an edit it does not hold");
            return std::nullopt;
        } else {
            // Adding the largest std::size_t wraps round to subtracting one; the check above has
            // made sure that undoable_ is not 0 for an undo.
            h.undoable += e.kind == EditRecord::Kind::Redo ? 1 : std::size_t(-1);
        }
    }
    if (j.pending) {
        *why = QStringLiteral("its edit journal holds an edit that was never ended");
        return std::nullopt;
    }
    return h;
}

// Every chunk the history names, and the live frames, in file order and apart from each other;
// past the first part, each inside a part's frame area.
bool collectChunks(fs::File& file, const MovieHeader& header, std::int64_t end, EditHistory& h) {
    const bool parted = header.superIndex > 0;
    const auto layout = parted ? ReadPartLayout(file, end) : std::nullopt;
    if (parted && !layout) {
        return false;
    }
    for (const EditRecord& e : h.done) {
        for (const Runs* runs : {&e.before, &e.after, &e.copies}) {
            const auto chunks = ChunksOf(file, header.movi, *runs, end, runs != &e.copies);
            if (!chunks || (layout && !InsideFrameAreas(*layout, *chunks))) {
                return false;
            }
            h.chunks.insert(h.chunks.end(), chunks->begin(), chunks->end());
        }
    }
    // Edits name many chunks more than once, and h.chunks already holds the live frames. Only
    // entries equal in offset and size are merged: two at 1000 with sizes 500 and 700 both remain,
    // and the overlap check below then refuses the history.
    std::sort(h.chunks.begin(), h.chunks.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    h.chunks.erase(std::unique(h.chunks.begin(), h.chunks.end(),
                               [](const auto& a, const auto& b) {
                                   return a.offset == b.offset && a.size == b.size;
                               }),
                   h.chunks.end());
    for (std::size_t i = 1; i < h.chunks.size(); ++i) {
        if (h.chunks[i].offset < ChunkBlocksEnd(h.chunks[i - 1])) {
            return false;
        }
    }
    return true;
}

// The frames of a complete movie of ours, of one part or past it; the take's then.
Chunks loadFrames(fs::File& file, const std::optional<MovieHeader>& header, take::TakeState& take) {
    std::optional<Chunks> frames;
    std::int64_t end = 0;
    if (header && header->superIndex > 0) {
        auto whole = ReadPartedMovie(file, *header);
        if (whole && whole->complete) {
            frames = std::move(whole->frames);
            end = whole->end;
        }
    } else if (const auto n = header ? CompleteMovieFrames(file, header->movi) : std::nullopt) {
        frames = readIndex(file, *n);
        end = file.Length() - IndexBytes(*n);
    }
    if (!frames) {
        refuse(QStringLiteral("The movie \"%1\" is not a complete movie of Kadrino's.")
                   .arg(file.path()));
    }
    // Reached only with frames in hand, so a refused movie leaves the take unchanged. `end` is
    // where the frame data stops and the next grab goes on, and the current frame is put behind
    // the newest one.
    take::SetTakeFrames(take, *frames);
    take.FrameCount = static_cast<std::int32_t>(frames->size());
    take.CurrentFrame = take.FrameCount;
    take.PlayWriteOffset = end;
    return std::move(*frames);
}

} // namespace

EditHistory LoadEditedTake(const QString& movieFile, const QString& journalFile,
                           take::TakeState& take, QString* why) {
    // A movie that cannot be read throws, but a journal that is absent or does not fit only costs
    // the history: the take is filled in all the same, and the result holds its live frames with
    // no edit to undo. The reason goes to `why`, which may be null.
    QString ignored;
    QString& reason = why ? *why : ignored;
    fs::File file = fs::File::OpenRead(movieFile);
    const auto header = FindMovieHeader(file);
    const Chunks entries = loadFrames(file, header, take);
    EditHistory none;
    none.chunks = entries;
    const auto bytes = ReadJournalFile(journalFile);
    if (!bytes) {
        reason = QStringLiteral("it has no edit journal of Kadrino's");
        return none;
    }
    const auto contents = ParseJournal(*bytes, &reason);
    // The widening ends the history: a journal of the movie of one part it was names other bytes.
    const std::uint32_t version = header->superIndex > 0 ? PartedJournal : OnePartJournal;
    if (contents && contents->version != version) {
        reason = version == PartedJournal
                     ? QStringLiteral("its movie went on past its first part after the edits "
                                      "its journal holds")
                     : QStringLiteral("its edit journal is of a movie past its first part");
        return none;
    }
    auto history = contents ? replay(*contents, &reason) : std::nullopt;
    if (!history) {
        return none;
    }
    // The live frames go in first so that collectChunks sorts and checks them together with the
    // chunks the edits name, leaving one list in file order for TakeEdits to start from.
    history->chunks = entries;
    if (!collectChunks(file, *header, take.PlayWriteOffset, *history)) {
        reason = QStringLiteral("its edit journal does not fit the movie");
        return none;
    }
    return std::move(*history);
}

} // namespace movie
