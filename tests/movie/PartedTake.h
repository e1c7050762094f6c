#pragma once
// A take that went on past its first part, laid out write by write as the grab lays it out, for
// the tests of the rescue: the widening of a movie of one part (a wider header with the super
// index and dmlh, the frames moved after it, the first part's ix00 and idx1), then each grab in
// an AVIX part as its four writes, so that a test can stop the disk after any of them or keep
// any subset of the last three.

#include "take/TakeState.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace movietest {

struct DiskWrite {
    std::int64_t at;
    QByteArray bytes;
};
using Writes = std::vector<DiskWrite>;

// A grab in an AVIX part: the frame's blocks (with a new part's header and ix00), its ix00
// entry, the part's first sector (RIFF size, movi size, entry count), the header's counts.
struct GrabWrites {
    std::array<Writes, 4> steps;
};

void applyWrites(QByteArray& file, const Writes& writes);
// To a file on the disk, which keeps what no write reached as holes; false when one fails.
bool applyWrites(const QString& hostPath, const Writes& writes);

class PartedTake {
public:
    // The widening of a complete movie of one part whose take frames are `taken`; each AVIX
    // part has room for partFrames.
    PartedTake(const QByteArray& movie, std::span<const take::FrameIndexEntry> taken,
               std::int32_t partFrames);

    // The widened movie, as writes to an empty file.
    Writes widening;
    // The next frame, of `size` bytes: `data`, or a hole when it is empty.
    GrabWrites grab(std::uint32_t size, const QByteArray& data);
    // As grab, every write applied to `file`.
    void grabInto(QByteArray& file, const QByteArray& data);
    // An edit that leaves out frames (indexes into frames): their chunks renamed "JUNK", and
    // every index and count of the movie rewritten for the frames left, as an edit past the
    // first part leaves them. The grabs after it go on in the last part while it has room.
    Writes retire(std::span<const std::size_t> which);

    std::vector<take::FrameIndexEntry> frames;  // every live frame, the first part's first
    std::vector<take::FrameIndexEntry> retired; // the chunks edits left out, in retiring order
    std::vector<std::int64_t> parts;            // each AVIX part's "RIFF"
    std::int64_t superIndex = 0;
    std::int64_t grandFrames = 0;
    std::int64_t firstIndex = 0; // the first part's ix00
    std::int64_t idx1 = 0;
    std::int64_t firstEnd = 0; // the end of the first RIFF
    std::int64_t end = 0;      // after the newest frame's blocks

    // The live frames of the first part, and of the AVIX part p.
    std::int32_t firstLive() const;
    std::int32_t liveIn(std::size_t part) const;

private:
    void widen(const QByteArray& movie, std::span<const take::FrameIndexEntry> taken);
    Writes newPart();
    Writes firstPartIndexes() const;
    Writes partIndex(std::size_t part) const;

    std::int32_t partFrames_;
    std::int32_t firstCapacity_ = 0;
    std::int32_t inPart_ = 0; // the last part's chunks, live or retired
};

// A leftover in the state a test names: `grabs` applied whole, then of the last one, the writes
// in `kept` (1 to 4).
QByteArray leftover(const Writes& widening, const std::vector<GrabWrites>& grabs,
                    std::span<const int> kept);

} // namespace movietest
