#include "movie/EditCommit.h"

#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>

namespace movie {
namespace {

bool contains(const Chunks& chunks, std::int64_t offset) {
    const auto it = std::lower_bound(
        chunks.begin(), chunks.end(), offset,
        [](const take::FrameIndexEntry& c, std::int64_t o) { return c.offset < o; });
    return it != chunks.end() && it->offset == offset;
}

void renameEach(fs::File& file, const Chunks& chunks, const Chunks& unless, win::FOURCC id) {
    for (const take::FrameIndexEntry& c : chunks) {
        if (!contains(unless, c.offset)) {
            Write32At(file, c.offset, id);
        }
    }
}

// The live frames after an edit end with its copies, and only they lie past the old data end.
bool endsWithCopies(const Chunks& after, const Chunks& places, std::int64_t beforeEnd) {
    const auto past = std::find_if(after.begin(), after.end(),
                                   [&](const auto& c) { return c.offset >= beforeEnd; });
    return std::equal(
        past, after.end(), places.begin(), places.end(),
        [](const auto& a, const auto& b) { return a.offset == b.offset && a.size == b.size; });
}

// Whether the edit is one of this movie's: every whole frame chunk of the file (`frames`) below
// the end it leaves is a frame of the take before or after it, and past that end lie only its
// copies, which the undo drops; the frames it copies are frames of the take before it. So no
// journal, however made, takes a frame out of the file. `chunkPastCopies`: whether a chunk other
// than a copy lies past the end of the copies.
bool describesTheMovie(const Chunks& before, const Chunks& after, const Chunks& sources,
                       const Chunks& places, std::int64_t end, const Chunks& frames,
                       bool chunkPastCopies) {
    if (chunkPastCopies) {
        return false;
    }
    for (const take::FrameIndexEntry& s : sources) {
        if (!contains(before, s.offset)) {
            return false;
        }
    }
    for (const take::FrameIndexEntry& f : frames) {
        const bool known = f.offset < end ? contains(before, f.offset) || contains(after, f.offset)
                                          : contains(places, f.offset);
        if (!known) {
            return false;
        }
    }
    return true;
}

// Past the edit and its copies only an index lies: the chunks of a later edit or grab mean that
// the journal is not this movie's.
bool chunkPastCopies(fs::File& file, std::int64_t movi, const Chunks& places, std::int64_t end) {
    const std::int64_t length = file.Length();
    for (std::int64_t at = places.empty() ? end : std::max(end, ChunkBlocksEnd(places.back()));
         at + ChunkHeaderBytes <= length; at += MovieBlockSize) {
        if (!contains(places, at) && ChunkSizeAt(file, movi, at, INT64_MAX)) {
            return true;
        }
    }
    return false;
}

// The chunks of `target` that are not "00db": a journal may say a chunk was live before that an
// earlier edit had retired.
void bringBackEvery(fs::File& file, const Chunks& target) {
    for (const take::FrameIndexEntry& c : target) {
        std::uint8_t id[4];
        if (!ReadAt(file, c.offset, id, sizeof id) || win::loadLE32(id) != win::FourCC("00db")) {
            Write32At(file, c.offset, win::FourCC("00db"));
        }
    }
}

// The chunks the intent says are live after the edit, its copies past beforeEnd given their
// sources' sizes: a copy cut short says nothing of its own.
std::optional<Chunks> afterWithCopies(fs::File& file, std::int64_t movi, const EditRecord& edit,
                                      const Chunks& sources) {
    std::size_t copies = 0;
    const auto where = [&](std::int64_t at) -> std::optional<std::uint32_t> {
        if (at < edit.beforeEnd) {
            return ChunkSizeAt(file, movi, at, edit.beforeEnd);
        }
        if (copies == sources.size()) {
            return std::nullopt;
        }
        return sources[copies++].size;
    };
    return ExpandRuns(edit.after, where, true);
}

// Whether the copies and the heads of the parts they begin follow each other from beforeEnd to
// afterEnd, as grabs would have placed them.
bool placedAsGrabs(const Chunks& places, const std::vector<NewPart>& fresh, std::int64_t beforeEnd,
                   std::int64_t afterEnd) {
    std::int64_t at = beforeEnd;
    auto part = fresh.begin();
    for (const take::FrameIndexEntry& c : places) {
        if (part != fresh.end() && part->riff == at) {
            if (part->capacity < 1 || part->capacity > PartFrames) {
                return false;
            }
            at += PartHeadBytes(part->capacity);
            ++part;
        }
        if (c.offset != at) {
            return false;
        }
        at = ChunkBlocksEnd(c);
    }
    return part == fresh.end() && at == afterEnd;
}

// Where the chunks of a movie past its first part may lie: the first part's frames before its
// ix00, and each part after its head, the last up to the end of the file.
std::vector<Span> chunkSpans(const PartLayout& layout) {
    std::vector<Span> spans{{layout.header.movi + 4, layout.firstIndex}};
    for (std::size_t k = 0; k < layout.parts.size(); ++k) {
        const PartLayout::Part& p = layout.parts[k];
        spans.push_back({p.riff + PartHeadBytes(p.capacity),
                         k + 1 < layout.parts.size() ? layout.parts[k + 1].riff : INT64_MAX});
    }
    return spans;
}

// Every frame chunk of a movie past its first part, walked part by part; `past`: whether a chunk
// other than a copy lies past the end of the copies.
Chunks framesOfParts(fs::File& file, const PartLayout& layout, const Chunks& places,
                     std::int64_t copiesEnd, bool& past) {
    Chunks frames;
    for (const WalkedChunk& c : WalkChunks(file, chunkSpans(layout))) {
        if (c.frame) {
            frames.push_back(c.chunk);
        }
        past = past || (c.chunk.offset >= copiesEnd && !contains(places, c.chunk.offset));
    }
    return frames;
}

// Whether each part's index has room for the chunks of `live` inside it, and the first part's
// idx1 of them fits in its RIFF.
bool partsHoldThem(const PartLayout& layout, const Chunks& live) {
    std::vector<std::int64_t> held(layout.parts.size() + 1, 0);
    for (const take::FrameIndexEntry& c : live) {
        const auto after =
            std::upper_bound(layout.parts.begin(), layout.parts.end(), c.offset,
                             [](std::int64_t o, const PartLayout::Part& p) { return o < p.riff; });
        const auto k = c.offset < layout.firstEnd ? 0 : after - layout.parts.begin();
        if (c.offset >= layout.firstEnd && k == 0) {
            return false;
        }
        const std::int64_t room =
            k == 0 ? layout.firstCapacity : layout.parts[static_cast<std::size_t>(k - 1)].capacity;
        if (++held[static_cast<std::size_t>(k)] > room) {
            return false;
        }
    }
    return layout.firstIndex + StandardIndexBytes(layout.firstCapacity) + IndexBytes(held[0]) <=
           layout.firstEnd;
}

// The chunks an edit renamed, brought back or copied, in file order.
Chunks touchedBy(const Chunks& before, const Chunks& after, const Chunks& places) {
    Chunks touched = places;
    for (const take::FrameIndexEntry& c : before) {
        if (!contains(after, c.offset)) {
            touched.push_back(c);
        }
    }
    for (const take::FrameIndexEntry& c : after) {
        if (!contains(before, c.offset) && !contains(places, c.offset)) {
            touched.push_back(c);
        }
    }
    std::sort(touched.begin(), touched.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return touched;
}

// An intent of a movie past its first part read against the movie: the chunks live before the
// edit and after it, the copies' sources and their places, where grabs would have put them.
struct PartedEdit {
    PartLayout layout; // the parts before the edit
    PartLayout grown;  // and those its copies begin
    Chunks before;
    Chunks sources;
    Chunks after; // its copies last
    Chunks places;

    // The chunks live after the edit but its copies.
    Chunks afterBelow() const {
        return {after.begin(), after.end() - static_cast<std::ptrdiff_t>(places.size())};
    }
};

std::optional<PartedEdit> readPartedEdit(fs::File& file, const EditRecord& edit) {
    auto layout = ReadPartLayout(file, edit.beforeEnd);
    if (!layout || edit.beforeEnd < layout->firstEnd || edit.beforeEnd > file.Length()) {
        return std::nullopt;
    }
    const std::int64_t movi = layout->header.movi;
    auto before = ChunksOf(file, movi, edit.before, edit.beforeEnd, true);
    auto sources = ChunksOf(file, movi, edit.copies, edit.beforeEnd, false);
    auto all = before && sources ? afterWithCopies(file, movi, edit, *sources) : std::nullopt;
    if (!all) {
        return std::nullopt;
    }
    if (!InsideFrameAreas(*layout, *before) || !InsideFrameAreas(*layout, *sources)) {
        return std::nullopt;
    }
    const auto firstCopy = std::find_if(all->begin(), all->end(),
                                        [&](const auto& c) { return c.offset >= edit.beforeEnd; });
    Chunks places(firstCopy, all->end());
    if (!placedAsGrabs(places, edit.newParts, edit.beforeEnd, edit.afterEnd)) {
        return std::nullopt;
    }
    PartLayout grown = *layout;
    for (const NewPart& p : edit.newParts) {
        grown.parts.push_back({p.riff, p.capacity});
    }
    if (!InsideFrameAreas(grown, *all)) {
        return std::nullopt;
    }
    return PartedEdit{std::move(*layout),  std::move(grown), std::move(*before),
                      std::move(*sources), std::move(*all),  std::move(places)};
}

} // namespace

bool InsideFrameAreas(const PartLayout& layout, const Chunks& chunks) {
    const std::vector<Span> spans = chunkSpans(layout);
    return std::all_of(chunks.begin(), chunks.end(), [&](const take::FrameIndexEntry& c) {
        const auto after =
            std::upper_bound(spans.begin(), spans.end(), c.offset,
                             [](std::int64_t o, const Span& s) { return o < s.from; });
        return after != spans.begin() &&
               c.offset + ChunkHeaderBytes + std::int64_t{c.size} <= std::prev(after)->to;
    });
}

std::optional<std::uint32_t> ChunkSizeAt(fs::File& file, std::int64_t movi, std::int64_t offset,
                                         std::int64_t end) {
    std::uint8_t head[ChunkHeaderBytes];
    if (offset < movi + 4 || !ReadAt(file, offset, head, sizeof head)) {
        return std::nullopt;
    }
    const std::uint32_t id = win::loadLE32(head);
    const std::uint32_t size = win::loadLE32(head + 4);
    if ((id != win::FourCC("00db") && id != win::FourCC("JUNK")) ||
        offset + ChunkHeaderBytes + std::int64_t{size} > end) {
        return std::nullopt;
    }
    return size;
}

std::optional<Chunks> ChunksOf(fs::File& file, std::int64_t movi, const Runs& runs,
                               std::int64_t end, bool ascending, std::int64_t stop) {
    return ExpandRuns(
        runs, [&](std::int64_t at) { return ChunkSizeAt(file, movi, at, end); }, ascending, stop);
}

void RenameChunks(fs::File& file, const Chunks& from, const Chunks& to) {
    renameEach(file, from, to, win::FourCC("JUNK"));
    renameEach(file, to, from, win::FourCC("00db"));
}

Chunks CopyPlaces(const Chunks& sources, std::int64_t at) {
    Chunks places;
    for (const take::FrameIndexEntry& s : sources) {
        places.push_back({at, s.size});
        at += ChunkBlocksEnd(s) - s.offset;
    }
    return places;
}

bool CopiesWhole(fs::File& file, const Chunks& sources, const Chunks& places) {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> copy;
    for (std::size_t i = 0; i < sources.size() && i < places.size(); ++i) {
        const take::FrameIndexEntry& s = sources[i];
        const auto n = static_cast<std::size_t>(ChunkBlocksEnd(s) - s.offset - 4);
        source.resize(n);
        copy.resize(n);
        if (!ReadAt(file, s.offset + 4, source.data(), n) ||
            !ReadAt(file, places[i].offset + 4, copy.data(), n) || source != copy) {
            return false;
        }
    }
    return sources.size() == places.size();
}

std::optional<Resolution> ResolveEdit(fs::File& file, std::int64_t movi, const EditRecord& edit) {
    const auto before = ChunksOf(file, movi, edit.before, edit.beforeEnd, true);
    const auto sources = ChunksOf(file, movi, edit.copies, edit.beforeEnd, false);
    if (!before || !sources || edit.beforeEnd <= movi || edit.beforeEnd > file.Length()) {
        return std::nullopt;
    }
    const Chunks places = CopyPlaces(*sources, edit.beforeEnd);
    const std::int64_t copiesEnd = places.empty() ? edit.beforeEnd : ChunkBlocksEnd(places.back());
    if (copiesEnd != edit.afterEnd) {
        return std::nullopt;
    }
    const bool copied = CopiesWhole(file, *sources, places);
    const std::int64_t end = copied ? edit.afterEnd : edit.beforeEnd;
    const auto after = ChunksOf(file, movi, edit.after, end, true, end);
    if (!after || (copied && !endsWithCopies(*after, places, edit.beforeEnd))) {
        return std::nullopt;
    }
    if (!describesTheMovie(*before, *after, *sources, places, end, ScanFrames(file, movi).frames,
                           chunkPastCopies(file, movi, places, end))) {
        return std::nullopt;
    }
    const Chunks& target = copied ? *after : *before;
    // Every take before and after an edit keeps a frame.
    if (before->empty() || after->empty()) {
        return std::nullopt;
    }
    RenameChunks(file, copied ? *before : *after, target);
    bringBackEvery(file, target);
    WriteIndexAndCounts(file, movi, end, target);
    file.Flush();
    return copied ? Resolution::Finished : Resolution::Undone;
}

std::optional<Resolution> ResolvePartedEdit(fs::File& file, const EditRecord& edit) {
    const auto e = readPartedEdit(file, edit);
    if (!e) {
        return std::nullopt;
    }
    bool past = false;
    const Chunks frames = framesOfParts(file, e->grown, e->places, edit.afterEnd, past);
    const bool copied = CopiesWhole(file, e->sources, e->places);
    const std::int64_t end = copied ? edit.afterEnd : edit.beforeEnd;
    const Chunks after = copied ? e->after : e->afterBelow();
    PartLayout target = copied ? e->grown : e->layout;
    target.end = end;
    const Chunks& live = copied ? after : e->before;
    // Every take before and after an edit keeps a frame.
    if (!describesTheMovie(e->before, after, e->sources, e->places, end, frames, past) ||
        e->before.empty() || after.empty() || !partsHoldThem(target, live)) {
        return std::nullopt;
    }
    RenameChunks(file, copied ? e->before : after, live);
    bringBackEvery(file, live);
    const std::vector<NewPart> fresh = copied ? edit.newParts : std::vector<NewPart>{};
    WritePartIndexes(file, target, live, touchedBy(e->before, after, e->places), fresh);
    file.Flush();
    return copied ? Resolution::Finished : Resolution::Undone;
}

} // namespace movie
