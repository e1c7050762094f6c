/*
 * Turns the chunks of one video stream into packed bitmaps: header, then colour table or masks,
 * then pixels in a single buffer. Opening settles the path for good: either a codec handle is held
 * and frames are decoded, or the chunk's bytes are copied behind a header prepared once. A frame
 * request picks a chunk, loads it unless the buffer already holds it, and hands out a pointer into
 * that buffer. The pointer is therefore good only until another chunk is loaded or the getter is
 * destroyed.
 */
#include "platform/avifile/FrameGetter.h"

#include "platform/fs/FileError.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace avifile {
namespace {

constexpr std::size_t HeaderBytes = sizeof(win::BITMAPINFOHEADER);

bool isCodecFormat(win::DWORD compression) {
    return compression == win::FourCC("YUY2") || compression == win::FourCC("YUYV") ||
           compression == win::FourCC("MJPG");
}

bool isUncompressedDepth(win::WORD bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void storeHeader(std::uint8_t* out, const win::BITMAPINFOHEADER& h) {
    win::ByteWriter w;
    win::write(w, h);
    std::memcpy(out, w.data().data(), HeaderBytes);
}

} // namespace

// The stream reference points into the layout that movie_ keeps alive, so movie_ must be declared
// and initialised before it. The index is not checked here; open does that first.
FrameGetter::FrameGetter(std::shared_ptr<Movie> movie, std::size_t stream)
    : movie_(std::move(movie)), stream_(movie_->layout->streams[stream]) {}

FrameGetter::~FrameGetter() {
    if (codec_) {
        vcm::ICClose(codec_);
    }
}

std::unique_ptr<FrameGetter> FrameGetter::open(std::shared_ptr<Movie> movie, std::size_t stream,
                                               const win::BITMAPINFOHEADER* wanted) {
    if (!movie || stream >= movie->layout->streams.size() ||
        movie->layout->streams[stream].header.fccType != win::FourCC("vids")) {
        return nullptr;
    }
    std::unique_ptr<FrameGetter> getter(new FrameGetter(std::move(movie), stream));
    if (!getter->openFormat(wanted)) {
        return nullptr;
    }
    return getter;
}

// Takes the stream's format apart: header, then colour table or masks. Uncompressed frames
// go out in the stream's own format; YUY2 and MJPG as 24-bit bitmaps from the codec manager.
bool FrameGetter::openFormat(const win::BITMAPINFOHEADER* wanted) {
    const std::vector<std::uint8_t>& bytes = stream_.format;
    win::ByteReader r(bytes);
    format_ = win::readBitmapInfoHeader(r);
    if (!r.ok() || format_.biSize < HeaderBytes || format_.biSize > bytes.size() ||
        !win::dibDimensionsValid(format_.biWidth, format_.biHeight)) {
        return false;
    }
    if (isCodecFormat(format_.biCompression)) {
        // The height's sign is ignored here: for a stream 480 high, a request for -480 passes too.
        // The uncompressed path below insists on the same sign.
        if (wanted && (wanted->biCompression != win::BI_RGB || wanted->biBitCount != 24 ||
                       wanted->biWidth != format_.biWidth ||
                       std::abs(wanted->biHeight) != std::abs(format_.biHeight))) {
            return false;
        }
        codec_ = vcm::ICOpen(vcm::ICTYPE_VIDEO, format_.biCompression, vcm::ICMODE_DECOMPRESS);
        return codec_ != nullptr;
    }
    const bool uncompressed =
        format_.biCompression == win::BI_RGB || format_.biCompression == win::BI_BITFIELDS;
    const auto table = win::dibColourTableBytes(format_);
    const auto image = win::dibImageBytes(format_);
    // The table must lie wholly inside the format bytes: after a 40-byte header, a table of 1024
    // bytes needs at least 1064. This check is what allows the copy below to go without one.
    if (!uncompressed || !isUncompressedDepth(format_.biBitCount) || !table || !image ||
        format_.biSize + *table > bytes.size()) {
        return false;
    }
    if (wanted && (wanted->biCompression != format_.biCompression ||
                   wanted->biBitCount != format_.biBitCount || wanted->biWidth != format_.biWidth ||
                   wanted->biHeight != format_.biHeight)) {
        return false;
    }
    // The table starts after the header's own stated size, which may be more than 40 bytes, so it
    // has to be copied before biSize is overwritten.
    const auto tableAt = bytes.begin() + format_.biSize;
    table_.assign(tableAt, tableAt + static_cast<std::ptrdiff_t>(*table));
    imageBytes_ = *image;
    format_.biSize = HeaderBytes;
    format_.biSizeImage = static_cast<win::DWORD>(imageBytes_);
    return true;
}

void* FrameGetter::frame(std::int32_t position) {
    const std::vector<ChunkRef>& chunks = stream_.chunks;
    if (position < 0 || static_cast<std::size_t>(position) >= chunks.size()) {
        return nullptr;
    }
    std::size_t at = static_cast<std::size_t>(position);
    // An empty chunk repeats the nearest earlier one with data: with sizes 500, 0, 0, positions 1
    // and 2 both give chunk 0. Empty chunks at the start of the stream have nothing to repeat and
    // give null.
    while (chunks[at].size == 0) {
        if (at == 0) {
            return nullptr;
        }
        --at;
    }
    if (loaded_ != at) {
        // A load writes over frame_ before it can fail, so the old chunk is forgotten first;
        // otherwise a later request for it would get a damaged bitmap.
        loaded_.reset();
        const bool ok = codec_ ? loadDecoded(chunks[at]) : loadUncompressed(chunks[at]);
        if (!ok) {
            return nullptr;
        }
        loaded_ = at;
    }
    return frame_.data();
}

bool FrameGetter::readChunk(const ChunkRef& chunk, std::size_t bytes, std::uint8_t* out) {
    // The index was checked against the file at open; the file may have shrunk since.
    try {
        movie_->file.Seek(chunk.data);
        movie_->file.ReadExact(out, bytes);
        return true;
    } catch (const fs::FileError&) {
        return false;
    }
}

bool FrameGetter::loadUncompressed(const ChunkRef& chunk) {
    // A longer chunk is accepted and its extra bytes are left unread; a shorter one cannot fill
    // the image.
    if (chunk.size < imageBytes_) {
        return false;
    }
    const std::size_t pixelsAt = HeaderBytes + table_.size();
    frame_.resize(pixelsAt + imageBytes_);
    storeHeader(frame_.data(), format_);
    std::copy(table_.begin(), table_.end(), frame_.begin() + HeaderBytes);
    return readChunk(chunk, imageBytes_, frame_.data() + pixelsAt);
}

bool FrameGetter::loadDecoded(const ChunkRef& chunk) {
    chunkData_.resize(chunk.size);
    if (!readChunk(chunk, chunk.size, chunkData_.data())) {
        return false;
    }
    win::BITMAPINFO in{};
    in.bmiHeader = format_;
    // format_ still holds the stream's own biSize on this path, but only the plain header is
    // passed on. The image size is that of this chunk, since compressed frames differ in length.
    in.bmiHeader.biSize = HeaderBytes;
    in.bmiHeader.biSizeImage = chunk.size;
    win::HGLOBAL decoded = vcm::ICImageDecompress(codec_, 0, &in, chunkData_.data(), nullptr);
    const auto* bits = static_cast<const std::uint8_t*>(win::GlobalLock(decoded));
    if (bits) {
        frame_.assign(bits, bits + win::GlobalSize(decoded));
        win::GlobalUnlock(decoded);
    }
    win::GlobalFree(decoded);
    return bits != nullptr;
}

} // namespace avifile
