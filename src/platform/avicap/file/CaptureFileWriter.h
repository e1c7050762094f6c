#pragma once
// The capture file of single-frame capture: an AVI 1.0 file with one video stream whose frame
// chunks each fill a whole number of 512-byte blocks, the first one starting on a block
// boundary. The movie assembly copies those blocks into the play file while the file is still
// open here, so every frame is on disk, and the file a whole number of blocks long, as soon as
// appendFrame returns. close() adds the counts and the idx1 index.

#include "platform/avicap/file/VideoFormat.h"
#include "platform/fs/File.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace avicap {

class CaptureFileWriter {
public:
    static constexpr std::uint32_t BlockSize = 512;

    CaptureFileWriter() = default;
    CaptureFileWriter(const CaptureFileWriter&) = delete;
    CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;
    ~CaptureFileWriter();

    // Creates the file anew (replacing any file of that name) and writes the header of one
    // video stream of this format and frame period. An open writer is closed first.
    void open(const QString& path, const VideoFormat& format, std::uint32_t microSecPerFrame);
    // Appends one frame chunk with the padding that rounds it up to whole blocks. On failure
    // the file is cut back to its length before this frame and the writer stays open.
    void appendFrame(const std::uint8_t* data, std::size_t size);
    // Writes the index and the counts and closes the file; the writer is closed afterwards
    // even when this throws.
    void close();

    bool isOpen() const { return file_.has_value(); }
    // Frames in the open file, or in the file closed last.
    std::uint32_t framesWritten() const { return static_cast<std::uint32_t>(index_.size()); }

    // Offset of the first frame chunk: a multiple of BlockSize that depends on the format only.
    static std::uint32_t firstFrameOffset(const VideoFormat& format);

private:
    struct IndexEntry {
        std::uint32_t offset; // of the chunk, from the start of the file
        std::uint32_t size;   // of the frame data
    };

    void writeIndexAndCounts(fs::File& file);

    std::optional<fs::File> file_;
    std::uint32_t moviOffset_ = 0; // of the "movi" identifier
    std::uint32_t end_ = 0;        // of the last frame's blocks: where the next frame goes
    std::vector<IndexEntry> index_;
};

} // namespace avicap
