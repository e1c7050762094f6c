#pragma once
// The take's movie past its first part (OpenDML). The first frame, grabbed or an edit's copy,
// that does not fit the first part widens the movie once: it is copied into a new file whose
// header has room for a super index and dmlh, with the first part closed by an ix00 of its
// frames before its idx1. From then on each grab adds its frame to the last RIFF "AVIX" part,
// or begins a part, in four writes that each leave a movie every reader plays: the frame's
// blocks (synced), its ix00 entry, the part's first sector with its sizes and entry count, the
// header's counts (synced). No grab rewrites an index.

#include "movie/EditJournal.h"
#include "movie/MovieIo.h"
#include "movie/PartIndexes.h"
#include "take/TakeState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fs {
class File;
}

namespace movie {

// When a part is full. Tests make the parts small.
struct PartLimits {
    std::int32_t firstFrames = FirstPartFrames;
    std::int64_t firstBytes = FirstPartBytes;
    std::int32_t partFrames = PartFrames;
    std::int64_t partBytes = PartBytes;
};

// The end of the stream format (strf) in a header of ours; nothing when the bytes do not hold it.
std::optional<std::int64_t> FormatEnd(std::span<const std::uint8_t> header);
// How far the widening moves every frame of a movie whose frames begin at headerEnd.
std::int64_t WideningShift(std::int64_t strfEnd, std::int64_t headerEnd);
// Where the first part ends once widened, for frame data (frames and the chunks edits left out)
// that ends at dataEnd and holds `frames` frames of the take.
std::int64_t WidenedFirstPartEnd(std::int64_t dataEnd, std::int64_t frames, std::int64_t shift);

struct AvixPart {
    std::int64_t riff = 0;
    std::int32_t capacity = 0; // the entries its ix00 has room for
    std::int32_t frames = 0;   // the live ones, its ix00's entries
    std::int32_t chunks = 0;   // live or retired: the capacity bounds them
};

// Where an edit's copies go, appended one after the other as grabs place their frames, and the
// parts they begin.
struct PartedCopies {
    std::vector<take::FrameIndexEntry> places;
    std::vector<NewPart> fresh;
};

class PartWriter {
public:
    // Copies the movie `from` into the empty file `to` with the wider header, the first part
    // closed, and synced. header is the movie's bytes before its first frame, frames the take's
    // index, dataEnd the end of its frame data. Every offset moves by shift().
    static PartWriter Widen(fs::File& from, fs::File& to, std::span<const std::uint8_t> header,
                            std::span<const take::FrameIndexEntry> frames, std::int64_t dataEnd,
                            const PartLimits& limits);
    // The places of copies of these chunks in the movie the widening makes, whose first part
    // ends at firstEnd: parts they begin from there on, as placeCopies puts them. Throws
    // fs::FileError when no part can hold one.
    static PartedCopies PlaceAfterWidening(std::span<const take::FrameIndexEntry> sources,
                                           std::int64_t firstEnd, const PartLimits& limits);
    // The writer for a complete movie the widening made, as its parts and header describe it;
    // nothing for a movie of one part. Throws fs::FileError for one whose counts do not agree.
    static std::optional<PartWriter> Read(fs::File& movie, const PartLimits& limits);

    // Where a grab puts its frame.
    struct Place {
        bool newPart = false;
        std::int64_t riff = 0;  // the part's "RIFF" group
        std::int32_t entry = 0; // the frame's entry in the part's ix00
        std::int64_t chunk = 0; // the frame's "00db" chunk
    };
    // The place of a frame of `bytes` (its chunk and padding) in a movie that ends at end: the
    // last part, or a new one at end. Throws fs::FileError when no part can hold it.
    Place place(std::int64_t end, std::int64_t bytes) const;
    // A new part's bytes from its "RIFF" group to its first frame, counting no frame.
    std::vector<std::uint8_t> newPartHead(const Place& at) const;
    // The frame's ix00 entry.
    void writeEntry(fs::File& movie, const Place& at, const take::FrameIndexEntry& frame) const;
    // The frame counts in the movie's counts (in memory).
    void add(const Place& at, const take::FrameIndexEntry& frame);
    // The counts as they were before the last add, for a grab that failed before the disk had
    // them.
    void takeBackAdd();
    // The places of copies of these chunks in a movie that ends at end. Throws fs::FileError
    // when no part can hold one.
    PartedCopies placeCopies(std::span<const take::FrameIndexEntry> sources,
                             std::int64_t end) const;
    // After an edit that appended `copies` (none for one undone): each part's chunks and live
    // frames, and the counts as the disk has them once the edit's indexes are written.
    void followEdit(fs::File& movie, std::span<const take::FrameIndexEntry> live,
                    const PartedCopies& copies);
    // The last part's first sector and the header's counts for a movie that ends at end.
    void writeCounts(fs::File& movie, std::int64_t end) const;
    // After a grab that failed: its entry, when it went into an existing part, is cleared, and
    // every count of the movie (its whole header) is written as it was before the grab.
    void putBack(fs::File& movie, const Place* at, std::int64_t end) const;

    std::int64_t shift() const { return shift_; }
    std::int32_t frameCount() const;
    const std::vector<std::uint8_t>& header() const { return header_; }

private:
    PartWriter(std::vector<std::uint8_t> header, std::int64_t strfEnd, std::int64_t shift,
               std::int32_t firstFrames, std::vector<AvixPart> parts, const PartLimits& limits);
    void countLastPart();
    void readCounts(fs::File& movie);
    void writeHeaderAt(fs::File& movie, std::int64_t at) const;

    std::vector<std::uint8_t> header_; // up to and with the "movi" group of the first part
    WideHeader wide_;
    std::int64_t shift_ = 0;
    std::int32_t firstFrames_ = 0;
    std::vector<AvixPart> parts_;
    std::array<std::uint8_t, MovieBlockSize> lastSector_{}; // the last part's first sector
    // What the last add changed beyond the counts it recounts.
    struct Added {
        bool newPart = false;
        std::array<std::uint8_t, MovieBlockSize> lastSector{};
    };
    Added added_;
    PartLimits limits_;
};

} // namespace movie
