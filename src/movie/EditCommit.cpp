#include "movie/EditCommit.h"

#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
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

// Whether the edit is one of this movie's: every whole frame chunk below the end it leaves is a
// frame of the take before or after it, and past that end lie only its copies, which the undo
// drops; the frames it copies are frames of the take before it. So no journal, however made,
// takes a frame out of the file.
bool describesTheMovie(fs::File& file, std::int64_t movi, const Chunks& before, const Chunks& after,
                       const Chunks& sources, const Chunks& places, std::int64_t end) {
    for (const take::FrameIndexEntry& s : sources) {
        if (!contains(before, s.offset)) {
            return false;
        }
    }
    // Past the edit and its copies only an index lies: the chunks of a later edit or grab mean
    // that the journal is not this movie's.
    const std::int64_t length = file.Length();
    for (std::int64_t at = places.empty() ? end : std::max(end, ChunkBlocksEnd(places.back()));
         at + ChunkHeaderBytes <= length; at += MovieBlockSize) {
        if (!contains(places, at) && ChunkSizeAt(file, movi, at, INT64_MAX)) {
            return false;
        }
    }
    for (const take::FrameIndexEntry& f : ScanFrames(file, movi).frames) {
        const bool known = f.offset < end ? contains(before, f.offset) || contains(after, f.offset)
                                          : contains(places, f.offset);
        if (!known) {
            return false;
        }
    }
    return true;
}

} // namespace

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

bool CopiesWhole(fs::File& file, const Chunks& sources, std::int64_t at) {
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> copy;
    for (const take::FrameIndexEntry& s : sources) {
        const auto n = static_cast<std::size_t>(ChunkBlocksEnd(s) - s.offset - 4);
        source.resize(n);
        copy.resize(n);
        if (!ReadAt(file, s.offset + 4, source.data(), n) ||
            !ReadAt(file, at + 4, copy.data(), n) || source != copy) {
            return false;
        }
        at += static_cast<std::int64_t>(n) + 4;
    }
    return true;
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
    const bool copied = CopiesWhole(file, *sources, edit.beforeEnd);
    const std::int64_t end = copied ? edit.afterEnd : edit.beforeEnd;
    const auto after = ChunksOf(file, movi, edit.after, end, true, end);
    if (!after || (copied && !endsWithCopies(*after, places, edit.beforeEnd))) {
        return std::nullopt;
    }
    if (!describesTheMovie(file, movi, *before, *after, *sources, places, end)) {
        return std::nullopt;
    }
    const Chunks& target = copied ? *after : *before;
    // Every take before and after an edit keeps a frame.
    if (before->empty() || after->empty()) {
        return std::nullopt;
    }
    RenameChunks(file, copied ? *before : *after, target);
    // A journal may say a chunk was live before that an earlier edit had retired.
    for (const take::FrameIndexEntry& c : target) {
        std::uint8_t id[4];
        if (!ReadAt(file, c.offset, id, sizeof id) || win::loadLE32(id) != win::FourCC("00db")) {
            Write32At(file, c.offset, win::FourCC("00db"));
        }
    }
    WriteIndexAndCounts(file, movi, end, target);
    file.Flush();
    return copied ? Resolution::Finished : Resolution::Undone;
}

} // namespace movie
