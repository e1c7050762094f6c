/*
 * Turns the journal's offset-and-count runs back into chunks: the caller's lookup supplies each
 * size, and ChunkBlocksEnd derives the next offset from it.
 */
#pragma once
// The template part of EditJournal.h: how runs are walked.

#include "movie/EditJournal.h"
#include "movie/MovieIo.h"

namespace movie {

template <typename Where>
std::optional<std::vector<take::FrameIndexEntry>> ExpandRuns(const Runs& runs, Where where,
                                                             bool ascending, std::int64_t stop) {
    std::vector<take::FrameIndexEntry> chunks;
    std::int64_t after = 0;
    for (const Run& run : runs) {
        // The count is checked before `stop` can shorten the run, against what earlier runs have
        // left of the frame limit.
        if (run.count < 1 || run.count > take::MaxFrames - std::ssize(chunks)) {
            return std::nullopt;
        }
        std::int64_t at = run.offset;
        for (std::int32_t i = 0; i < run.count && at < stop; ++i) {
            if (at > MaxMovieBytes || (ascending && at < after)) {
                return std::nullopt;
            }
            const std::optional<std::uint32_t> size = where(at);
            if (!size) {
                return std::nullopt;
            }
            const take::FrameIndexEntry chunk{at, *size};
            chunks.push_back(chunk);
            at = ChunkBlocksEnd(chunk);
            // Kept across runs: when ascending, a run may start where the last one ended, not
            // before.
            after = at;
        }
    }
    return chunks;
}

} // namespace movie
