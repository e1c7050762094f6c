#pragma once
// Play file assembly: keeps the take's movie a complete AVI file after every grabbed frame by
// copying the frame's blocks out of the capture driver's file and rewriting the movie's header
// counts and its index.

#include "movie/HeldFile.h"
#include "movie/MovieIo.h"
#include "movie/PartWriter.h"
#include "movie/TakeMovie.h"
#include "platform/fs/File.h"
#include "take/TakeState.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace movie {

// The three single-frame operations of the capture driver link.
struct SingleFrameCapture {
    std::function<void()> open;
    std::function<void()> capture;
    std::function<void()> close;
};

using LogLine = std::function<void(const QString& line)>;

// How long the capture driver's file grows before a grab starts it afresh: the driver's file
// holds at most 4 GB.
constexpr std::int64_t CaptureRestartBytes = std::int64_t{1} << 30;

// Whether every grab ends by putting the play file on the disk. Only the benchmark turns it
// off, to see what the flush costs.
enum class FrameFlush { On, Off };
// Whether the capture file gives back the space of each frame once its copy in the movie is on
// the disk. Only the benchmark keeps it, to see what giving it back costs.
enum class CaptureSpace { GivenBack, Kept };

class PlayFileAssembly {
public:
    static constexpr std::int32_t BlockSize = 512;

    PlayFileAssembly(take::TakeState& take, SingleFrameCapture capture, LogLine log,
                     FrameFlush flush = FrameFlush::On,
                     CaptureSpace space = CaptureSpace::GivenBack);

    // Once per take, at Start: a new play file holding the header of a two-frame capture.
    void PrepareFiles();
    // For a take that goes on with a movie of its own: what PrepareFiles does but the new play
    // file. The next frame is read from where the capture file's header ends.
    void PrepareCaptureFile();
    // Once per captured frame, after FrameCount has counted it. A frame that cannot be added
    // leaves the movie as it was before it, with FrameCount back to the frames it holds, and
    // throws fs::FileError saying so. A movie that another hand replaced, removed or changed in
    // length since the last grab is not written at all.
    void CopyFrame();

    // The take's own single-frame capture, opened after PrepareFiles.
    void OpenSingleFrameCapture();
    // Before each frame: a capture file removed or replaced since it was opened, or grown past
    // CaptureRestartBytes, is opened again the way Start opens it, and the next frame is read
    // from where the driver puts it. Throws fs::FileError when that fails.
    void EnsureCaptureFile();
    // Test seam: how long the capture file grows before a grab starts it afresh.
    void SetCaptureRestart(std::int64_t bytes) { captureRestart_ = bytes; }

    // At Done, before the movie is saved or discarded: a movie whose length another hand
    // changed is put back to the frames it still holds whole, and a movie that its working name
    // no longer leads to is copied from the held file to a free name beside it (taken -2, -3 ...).
    // Returns the name the take's movie stands under now. Throws fs::FileError when it cannot
    // be kept; the take's movie is still held then.
    QString KeepMovie(const QDateTime& now);
    // At the end of the take, before the movie is saved or discarded: the working files that
    // the grabs kept open are closed.
    void CloseWorkingFiles();

    // For a take that goes on with the movie already in its play file: holds it as the last grab
    // left it, with FrameCount, FrameIndex and PlayWriteOffset already read from it.
    void HoldMovie();
    // How many chunks of the movie edits have left out of the take: they count against the
    // frames a movie holds, as the take's own do.
    void SetLeftOutFrames(std::int32_t frames) { leftOut_ = frames; }
    // Whether the movie has gone on past its first part.
    bool PastFirstPart() const { return parts_.has_value(); }
    // Called when a grab or an edit widens the movie past its first part, once the wider movie
    // stands under its name, with how far that moved every offset into it (FrameIndex and
    // PlayWriteOffset have moved already). The edit journal is gone by then.
    void SetWidened(std::function<void(std::int64_t shift)> widened) {
        widened_ = std::move(widened);
    }
    // Whether frame data that ends at dataEnd and holds that many of the take's frames still
    // fits the first part, which is all an edit of a movie of one part works on.
    bool FitsFirstPart(std::int64_t dataEnd, std::int64_t frames);
    // For an edit whose copies of `sources` would not fit the first part: the movie goes on past
    // it as a grab takes it there, and the edits' history ends. Refused, before anything is
    // written, when the widening and then the copies, placed as the wider movie will hold them,
    // cannot be made: the movie's 1 TB, its file system, its header's room for parts or the free
    // space on its disk for both. Throws fs::FileError, the movie as it was, when it cannot.
    void WidenForEdit(std::span<const take::FrameIndexEntry> sources);
    // Test seam: what the movie's disk has free, as a full disk would tell it.
    void SetFreeSpace(std::int64_t (*freeBytes)(const QString& path)) { freeBytes_ = freeBytes; }
    // Test seam: parts that fill sooner, so that a test passes several of them quickly.
    void SetPartLimits(const PartLimits& limits) { limits_ = limits; }
    // For an edit: the held movie, as a grab finds it. Throws MovieChanged when another hand
    // changed it since the last grab or edit.
    fs::File& MovieForEdit();
    // For an edit of a movie past its first part: where copies of these chunks go, appended
    // from PlayWriteOffset as grabs place their frames. Refused, before anything is written,
    // when the movie's 1 TB, its file system, its header's room for parts or the free space on
    // its disk cannot take them.
    PartedCopies PlaceCopies(std::span<const take::FrameIndexEntry> sources);
    // After an edit has set FrameCount, FrameIndex and PlayWriteOffset: the index and the header
    // for them, the file cut after the index, and a sync. Past the first part, the indexes of
    // the parts that hold a chunk of `touched` (renamed or copied) or that `copies` began.
    void WriteEditedIndex(std::span<const take::FrameIndexEntry> touched = {},
                          const PartedCopies& copies = {});

    void TrimCaptureFile();
    void CopyHeader();
    void AddIndexEntry(std::int64_t offset, std::uint32_t size);
    // Test seam: the grab rewrites the header of the play file it holds; this does it on its
    // own, for a movie that a test or the benchmark laid out by hand.
    void RewriteHeader();
    // Test seam: the same for the index, which the grab writes together with the frame's end.
    void WriteIndex();

private:
    // The take as it stood before the frame that CopyFrame is adding.
    struct FrameStart {
        std::int32_t frames;
        std::int64_t playWriteOffset;
    };

    // The RIFF size, dwTotalFrames, dwLength and the movi list's size, from PlayWriteOffset and
    // FrameCount.
    void RewriteHeader(fs::File& play);
    // The idx1 chunk of FrameCount entries at PlayWriteOffset; frameEnd, the newest frame's bytes
    // that end there, goes in the same write.
    void WriteIndex(fs::File& play, std::span<const std::uint8_t> frameEnd);

    void copyNewFrame(std::optional<std::int64_t>& captureEnd);
    void refuseUnlessStorable(std::int64_t captureEnd);
    void refuseUnlessFileHolds(std::int64_t length, const QString& grows) const;
    void refuseUnlessRoomForCopies(const PartedCopies& copies, std::int64_t from,
                                   std::int64_t widening) const;
    std::int64_t lengthAfter(std::int64_t growth);
    bool fitsFirstPart(std::int64_t growth);
    std::int64_t wideningShift();
    void widen(fs::File& play);
    void refuseUnlessRoomToWiden();
    void holdWidened(fs::File movie, PartWriter widened);
    void copyIntoFirstPart(fs::File& capture, fs::File& play, std::int64_t captureEnd,
                           std::size_t read);
    void copyIntoPart(fs::File& capture, fs::File& play, std::int64_t captureEnd, std::size_t read);
    void holdMovie(fs::File file);
    void openCaptureAgain(const QString& failure);
    std::uint32_t frameSize(std::int64_t captureEnd) const;
    std::int64_t readNewest(fs::File& capture, std::size_t& read);
    static std::optional<std::int64_t> lengthIfKnown(const fs::File& capture);
    std::span<const std::uint8_t> copyBlocks(fs::File& capture, fs::File& play,
                                             std::int64_t captureEnd, std::size_t read);
    enum class Movie { Written, Untouched };
    [[noreturn]] void abandonFrame(std::optional<std::int64_t> captureEnd, const QString& reason,
                                   Movie movie);
    void putBack();
    void writeEditedParts(std::span<const take::FrameIndexEntry> touched,
                          const PartedCopies& copies);
    void putBackToWholeFrames();
    fs::File& heldMovie();
    void writeHeader(fs::File& play);
    void patchHeaderInPlace(fs::File& play) const;
    void log(const char* line) const;

    take::TakeState& take_;
    SingleFrameCapture capture_;
    LogLine log_;
    FrameFlush flush_;
    CaptureSpace space_;
    // The blocks after a frame's first go in pieces of up to 1 MiB, so a VGA frame is one read
    // (with its first block) and one write (with the index that follows it).
    static constexpr std::int64_t CopyPiece = 2048 * MovieBlockSize;
    std::optional<fs::FileIdentity> captureFile_; // the file the capture driver writes
    std::optional<fs::FileIdentity> captureLook_; // this grab's look at its name, before the write
    std::int64_t captureRestart_ = CaptureRestartBytes;
    static fs::File openCapture(const QString& path);
    HeldFile captureHeld_{openCapture};
    TakeMovie movie_;
    std::int64_t movieLength_ = 0;         // what the last grab left
    std::int32_t leftOut_ = 0;             // retired chunks, which the edits keep for undo
    std::int64_t givenBackTo_ = 0;         // the capture file's space before it is given back
    std::vector<std::uint8_t> copyBuffer_; // a frame's blocks on their way, kept
    std::array<std::uint8_t, BlockSize> firstBlock_{}; // the newest frame's chunk header block
    std::vector<std::uint8_t> index_;                  // the idx1 chunk the grab writes
    // Where the first frame of the take begins, and the play file's bytes before its "movi"
    // group: the header with the numbers that every grab patches, kept as the disk has them.
    std::int64_t headerEnd_ = 0;
    std::vector<std::uint8_t> header_;
    FrameStart start_{0, 0};                  // the grab under way
    std::optional<std::int64_t> shift_;       // how far a widening would move the frames
    std::int64_t largest_ = INT64_MAX;        // the longest the movie's file system takes
    std::optional<PartWriter> parts_;         // once the movie has gone past its first part
    std::optional<PartWriter::Place> placed_; // where this grab's frame goes in a part
    PartLimits limits_;
    std::int64_t (*freeBytes_)(const QString& path) = fs::FreeBytesOf;
    std::function<void(std::int64_t)> widened_;
};

} // namespace movie
