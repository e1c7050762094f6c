/*
 * Writes an AVI file in three stages: open lays down a header whose sizes and counts describe an
 * empty movie, appendFrame adds one padded chunk at end_ and notes it in index_, and close appends
 * the index and patches the header. The helpers build headers and padding in memory, so the layout
 * is settled before the file is touched. end_ and index_ move on only after a frame's write has
 * succeeded, which is what lets a failed frame be dropped and the writer carry on.
 */
#include "platform/avicap/file/CaptureFileWriter.h"

#include "platform/fs/FileError.h"
#include "platform/win/AviLayout.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"

#include <cstdlib>
#include <limits>

namespace avicap {
namespace {

using win::FourCC;

constexpr std::uint32_t ChunkHeaderBytes = 8;
constexpr std::uint32_t MicroSecondsPerSecond = 1000000;
// A header and a full 256-colour table; nothing longer is a format of ours.
constexpr std::size_t MaxFormatBytes = sizeof(win::BITMAPINFOHEADER) + 256 * sizeof(win::RGBQUAD);
constexpr std::uint64_t MaxFileBytes = std::numeric_limits<std::uint32_t>::max();

// Header fields are 32 bits wide; a larger value is held at the maximum instead of wrapping to a
// small, misleading one.
std::uint32_t saturate32(std::uint64_t v) {
    return v > MaxFileBytes ? std::numeric_limits<std::uint32_t>::max()
                            : static_cast<std::uint32_t>(v);
}

// 1 and 512 both give 512, and 513 gives 1024.
std::uint64_t roundUpToBlock(std::uint64_t n) {
    return (n + CaptureFileWriter::BlockSize - 1) / CaptureFileWriter::BlockSize *
           CaptureFileWriter::BlockSize;
}

// Writes a chunk's identifier and a size to be patched by endChunk; returns where the size is.
std::size_t beginChunk(win::ByteWriter& w, win::FOURCC id) {
    w.u32(id);
    const std::size_t sizeAt = w.size();
    w.u32(0);
    return sizeAt;
}

// The list type is written after the size field, so endChunk counts its 4 bytes as part of the
// list.
std::size_t beginList(win::ByteWriter& w, win::FOURCC type) {
    const std::size_t sizeAt = beginChunk(w, FourCC("LIST"));
    w.u32(type);
    return sizeAt;
}

void endChunk(win::ByteWriter& w, std::size_t sizeAt) {
    // A chunk's size covers what follows the size field, hence the 4 bytes taken off.
    w.patch32(sizeAt, static_cast<std::uint32_t>(w.size() - sizeAt - 4));
}

win::MainAVIHeader mainHeader(const VideoFormat& format, std::uint32_t period) {
    const std::uint64_t frameBytes = format.frameBytes();
    win::MainAVIHeader h{};
    h.dwMicroSecPerFrame = period;
    // Multiplied in 64 bits before dividing: 921600 bytes a frame at a period of 66667 gives
    // 13823930 bytes a second, though the product is far beyond 32 bits.
    h.dwMaxBytesPerSec = saturate32(frameBytes * MicroSecondsPerSecond / period);
    h.dwPaddingGranularity = CaptureFileWriter::BlockSize;
    h.dwFlags = win::AVIF_HASINDEX | win::AVIF_WASCAPTUREFILE;
    h.dwStreams = 1;
    h.dwSuggestedBufferSize = saturate32(frameBytes + ChunkHeaderBytes);
    h.dwWidth = static_cast<win::DWORD>(format.header.biWidth);
    h.dwHeight = static_cast<win::DWORD>(std::labs(format.header.biHeight));
    return h;
}

win::AVIStreamHeader streamHeader(const VideoFormat& format, std::uint32_t period) {
    win::AVIStreamHeader s{};
    s.fccType = FourCC("vids");
    s.fccHandler = format.isCompressed() ? format.header.biCompression : FourCC("DIB ");
    // The rate is dwRate / dwScale frames a second, so a period of 66667 gives about 15 without
    // rounding the period itself.
    s.dwScale = period;
    s.dwRate = MicroSecondsPerSecond;
    s.dwSuggestedBufferSize = saturate32(std::uint64_t{format.frameBytes()} + ChunkHeaderBytes);
    s.dwQuality = 0xFFFFFFFF;
    // Dimensions are capped at 16384, well inside the 16-bit edges.
    s.rcFrame.right = static_cast<win::SHORT>(format.header.biWidth);
    s.rcFrame.bottom = static_cast<win::SHORT>(std::labs(format.header.biHeight));
    return s;
}

// Everything before the first frame chunk: the header list, a JUNK chunk that moves the
// "movi" identifier to 4 bytes before a block boundary, and the movi list's own header.
std::vector<std::uint8_t> headerBytes(const VideoFormat& format, std::uint32_t period) {
    const std::vector<std::uint8_t> strf = format.packed();
    win::ByteWriter w;
    const std::size_t riff = beginChunk(w, FourCC("RIFF"));
    w.u32(FourCC("AVI "));
    const std::size_t hdrl = beginList(w, FourCC("hdrl"));
    const std::size_t avih = beginChunk(w, FourCC("avih"));
    win::write(w, mainHeader(format, period));
    endChunk(w, avih);
    const std::size_t strl = beginList(w, FourCC("strl"));
    const std::size_t strh = beginChunk(w, FourCC("strh"));
    win::write(w, streamHeader(format, period));
    endChunk(w, strh);
    const std::size_t strfAt = beginChunk(w, FourCC("strf"));
    w.bytes(strf.data(), strf.size());
    endChunk(w, strfAt);
    // RIFF chunks start at even offsets. The pad byte comes after endChunk because a chunk's size
    // does not count it, while the enclosing list's size does.
    w.zeros(strf.size() & 1);
    endChunk(w, strl);
    endChunk(w, hdrl);

    const std::size_t junkAt = beginChunk(w, FourCC("JUNK"));
    // The 12 bytes are the movi list's identifier, size and type. With 300 bytes written so far,
    // 312 rounds up to 512, the junk gets 200 zeros, and the list header fills bytes 500 to 511.
    const std::uint64_t firstFrame = roundUpToBlock(w.size() + 12);
    w.zeros(firstFrame - 12 - w.size());
    endChunk(w, junkAt);
    const std::size_t movi = beginList(w, FourCC("movi"));
    // Both sizes are right for a file without frames; close patches them once the frames are in.
    endChunk(w, movi);
    endChunk(w, riff);
    return w.take();
}

// What follows D bytes of frame data so that the chunk ends on a block boundary: the pad
// byte of an odd size, then a JUNK chunk. A gap too short for a JUNK header takes one more
// block.
std::vector<std::uint8_t> frameTail(std::uint64_t dataSize) {
    // For 1000 bytes of data this is 1008, leaving 16: a JUNK header and 8 zeros. For 1011 bytes
    // it is 1020, leaving 4, too few for a header, so the rest becomes 516 and the whole chunk
    // takes 1536 bytes, three blocks.
    const std::uint64_t padded = ChunkHeaderBytes + dataSize + (dataSize & 1);
    std::uint64_t rest = roundUpToBlock(padded) - padded;
    if (rest > 0 && rest < ChunkHeaderBytes) {
        rest += CaptureFileWriter::BlockSize;
    }
    win::ByteWriter w;
    w.zeros(dataSize & 1);
    if (rest > 0) {
        w.u32(FourCC("JUNK"));
        w.u32(static_cast<std::uint32_t>(rest - ChunkHeaderBytes));
        w.zeros(rest - ChunkHeaderBytes);
    }
    return w.take();
}

bool storable(const VideoFormat& format, std::uint32_t period) {
    // The period must not be zero because mainHeader divides by it.
    return period > 0 && win::dibDimensionsValid(format.header.biWidth, format.header.biHeight) &&
           format.packedSize() <= MaxFormatBytes;
}

void writeBytes(fs::File& file, const std::vector<std::uint8_t>& bytes) {
    file.Write(bytes.data(), bytes.size());
}

void patch32(fs::File& file, std::uint32_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    win::storeLE32(bytes, value);
    file.Seek(offset);
    file.Write(bytes, sizeof bytes);
}

[[noreturn]] void refuse(const char* what, const QString& path, const char* reason) {
    throw fs::FileError(QStringLiteral("Cannot %1 file \"%2\": %3.")
                            .arg(QLatin1String(what), path, QLatin1String(reason)));
}

} // namespace

CaptureFileWriter::~CaptureFileWriter() {
    try {
        // An exception leaving a destructor would end the program, so callers who need to know of
        // a failure must call close themselves.
        close();
    } catch (...) {
        // The file stays as far as it got; there is nobody left to tell.
    }
}

std::uint32_t CaptureFileWriter::firstFrameOffset(const VideoFormat& format) {
    // The period only fills fixed-width fields and cannot change the length; 1 is used because
    // zero would be a division by zero.
    return static_cast<std::uint32_t>(headerBytes(format, 1).size());
}

void CaptureFileWriter::open(const QString& path, const VideoFormat& format,
                             std::uint32_t microSecPerFrame) {
    // Comes before the format check, so even a refused open ends the previous capture.
    close();
    if (!storable(format, microSecPerFrame)) {
        refuse("create", path, "the video format cannot be stored in a capture file");
    }
    const std::vector<std::uint8_t> header = headerBytes(format, microSecPerFrame);
    fs::File file = fs::File::Create(path);
    try {
        writeBytes(file, header);
    } catch (const fs::FileError&) {
        // A header cut short must not pass for a capture file.
        try {
            file.Close();
            fs::DeleteFile(path);
        } catch (const fs::FileError&) {
        }
        throw;
    }
    // The members are set only once the header is on disk, so a failed open leaves the writer
    // closed.
    file_ = std::move(file);
    end_ = static_cast<std::uint32_t>(header.size());
    // The header ends with the movi identifier, so with a first frame at 512 this is 508.
    moviOffset_ = end_ - 4;
    index_.clear();
}

void CaptureFileWriter::appendFrame(const std::uint8_t* data, std::size_t size) {
    if (!file_) {
        throw fs::FileError(QStringLiteral("Cannot write a frame: no capture file is open."));
    }
    const std::vector<std::uint8_t> tail = frameTail(size);
    const std::uint64_t chunkBytes = std::uint64_t{ChunkHeaderBytes} + size + tail.size();
    // Room for the idx1 header and 16 bytes for each entry, the new frame's included. Reserving it
    // with every frame keeps the finished file, index and all, within 32-bit offsets when close
    // runs.
    const std::uint64_t indexBytes = ChunkHeaderBytes + 16 * (std::uint64_t{index_.size()} + 1);
    // The size is tested by itself first, since a huge one could wrap the 64-bit sum.
    if (size > MaxFileBytes || end_ + chunkBytes + indexBytes > MaxFileBytes) {
        refuse("write", file_->path(), "the capture file would grow past 4 GB");
    }
    std::uint8_t head[ChunkHeaderBytes];
    win::storeLE32(head, FourCC("00db"));
    win::storeLE32(head + 4, static_cast<std::uint32_t>(size));
    try {
        // The chunk's header, data and tail are contiguous: one positioned write.
        file_->WriteAt(end_, {std::span<const std::uint8_t>(head), {data, size}, {tail}});
    } catch (const fs::FileError&) {
        // A failure to cut the file back is swallowed so that the caller gets the write error.
        // end_ has not moved, so the next frame is written over the same place.
        try {
            file_->Truncate(end_);
        } catch (const fs::FileError&) {
        }
        throw;
    }
    index_.push_back({end_, static_cast<std::uint32_t>(size)});
    end_ = static_cast<std::uint32_t>(end_ + chunkBytes);
}

void CaptureFileWriter::close() {
    if (!file_) {
        return;
    }
    // Taken out of the member first, so the writer counts as closed even if the index cannot be
    // written. index_ is kept, as framesWritten still answers from it.
    fs::File file = std::move(*file_);
    file_.reset();
    writeIndexAndCounts(file);
    file.Close();
}

void CaptureFileWriter::writeIndexAndCounts(fs::File& file) {
    const auto frames = static_cast<std::uint32_t>(index_.size());
    win::ByteWriter w;
    w.u32(FourCC("idx1"));
    w.u32(16 * frames);
    for (const IndexEntry& e : index_) {
        // Index offsets count from the movi identifier, not from the start of the file: the first
        // frame's is 4.
        win::write(w, win::AVIINDEXENTRY{FourCC("00db"), win::AVIIF_KEYFRAME,
                                         e.offset - moviOffset_, e.size});
    }
    file.Seek(end_);
    writeBytes(file, w.data());
    const auto length = static_cast<std::uint32_t>(end_ + w.size());
    // The RIFF size leaves out its own identifier and size field, 8 bytes.
    patch32(file, win::RiffSizeOffset, length - 8);
    patch32(file, win::TotalFramesOffset, frames);
    patch32(file, win::StreamLengthOffset, frames);
    // The list's size field lies just before the identifier. The size runs from the identifier to
    // the last frame's end, so the index stays outside the list: one single-block frame gives 4 +
    // 512 = 516.
    patch32(file, moviOffset_ - 4, end_ - moviOffset_);
}

} // namespace avicap
