#pragma once
// The frame getter of a video stream: reads one chunk at a time from the movie and turns it
// into a packed bitmap in a buffer of its own. It shares the movie with the file and stream
// handles, so it works on after they are released.

#include "platform/avifile/AviParser.h"
#include "platform/vcm/Vcm.h"
#include "platform/win/Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace avifile {

struct FrameGetter {
public:
    // Null when the stream is not video, its format is not one we can give out, or wanted asks
    // for a format other than the default.
    static std::unique_ptr<FrameGetter> open(std::shared_ptr<Movie> movie, std::size_t stream,
                                             const win::BITMAPINFOHEADER* wanted);
    ~FrameGetter();
    FrameGetter(const FrameGetter&) = delete;
    FrameGetter& operator=(const FrameGetter&) = delete;

    // The packed bitmap of the frame at a position; null when there is none or it cannot be
    // read or decoded. A zero-length chunk (a dropped frame) gives the frame before it.
    void* frame(std::int32_t position);

private:
    FrameGetter(std::shared_ptr<Movie> movie, std::size_t stream);
    bool openFormat(const win::BITMAPINFOHEADER* wanted);
    bool readChunk(const ChunkRef& chunk, std::size_t bytes, std::uint8_t* out);
    bool loadUncompressed(const ChunkRef& chunk);
    bool loadDecoded(const ChunkRef& chunk);

    std::shared_ptr<Movie> movie_;
    const StreamData& stream_;
    win::BITMAPINFOHEADER format_{};
    std::vector<std::uint8_t> table_; // colour table or masks, as the stream's format holds them
    std::size_t imageBytes_ = 0;      // of an uncompressed frame
    vcm::HIC codec_ = nullptr;        // for compressed streams
    std::vector<std::uint8_t> chunkData_;
    std::vector<std::uint8_t> frame_;
    std::optional<std::size_t> loaded_; // the chunk whose bitmap frame_ holds
};

} // namespace avifile
