#include "movie/MovieScan.h"

#include "movie/MovieIo.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

namespace movie {
namespace {

// Our headers end within a few blocks; a "movi" further on belongs to some other file.
constexpr std::int64_t MaxHeaderBytes = 1 << 20;

using win::FourCC;

std::int64_t nextBoundary(std::int64_t offset) {
    return (offset + MovieBlockSize - 1) / MovieBlockSize * MovieBlockSize;
}

std::optional<std::uint32_t> read32At(fs::File& file, std::int64_t offset) {
    std::uint8_t bytes[4];
    if (!ReadAt(file, offset, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    return win::loadLE32(bytes);
}

struct Chunk {
    win::FOURCC id;
    std::uint32_t size;
};

std::optional<Chunk> readChunkHeader(fs::File& file, std::int64_t offset) {
    std::uint8_t head[ChunkHeaderBytes];
    if (!ReadAt(file, offset, head, sizeof head)) {
        return std::nullopt;
    }
    return Chunk{win::loadLE32(head), win::loadLE32(head + 4)};
}

bool entryNamesItsChunk(fs::File& file, const std::uint8_t* entry, std::int64_t moviEnd,
                        std::int64_t index) {
    const std::int64_t offset = win::loadLE32(entry + 8);
    const std::uint32_t size = win::loadLE32(entry + 12);
    if (win::loadLE32(entry) != FourCC("00db") || offset < moviEnd ||
        offset + ChunkHeaderBytes + size > index) {
        return false;
    }
    const auto chunk = readChunkHeader(file, offset);
    return chunk && chunk->id == FourCC("00db") && chunk->size == size;
}

bool entriesNameTheirChunks(fs::File& file, std::int64_t movi, std::int64_t index,
                            std::int64_t frames) {
    constexpr std::int64_t EntriesPerBlock = MovieBlockSize / IndexEntryBytes;
    std::uint8_t block[MovieBlockSize];
    for (std::int64_t first = 0; first < frames; first += EntriesPerBlock) {
        const std::int64_t count = std::min(EntriesPerBlock, frames - first);
        const std::int64_t at = index + ChunkHeaderBytes + first * IndexEntryBytes;
        if (!ReadAt(file, at, block, static_cast<std::size_t>(count * IndexEntryBytes))) {
            return false;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            if (!entryNamesItsChunk(file, block + i * IndexEntryBytes, movi + 4, index)) {
                return false;
            }
        }
    }
    return true;
}

// One step of the walk: where the frame at offset ends with its padding, or why it is none.
struct Step {
    std::optional<FrameWalk::Stop> stop;
    std::uint32_t size = 0;
    std::int64_t next = 0;
};

Step stepOver(fs::File& file, std::int64_t offset, std::int64_t length) {
    if (offset % MovieBlockSize != 0) {
        return {FrameWalk::Stop::Mismatch};
    }
    const auto chunk = readChunkHeader(file, offset);
    if (!chunk) {
        return {FrameWalk::Stop::CutShort};
    }
    if (chunk->id != FourCC("00db")) {
        return {FrameWalk::Stop::Mismatch};
    }
    const std::int64_t padded = offset + ChunkHeaderBytes + chunk->size + (chunk->size & 1);
    if (padded > length) {
        return {FrameWalk::Stop::CutShort};
    }
    if (padded % MovieBlockSize == 0) {
        return {std::nullopt, chunk->size, padded};
    }
    const auto junk = readChunkHeader(file, padded);
    if (!junk) {
        return {FrameWalk::Stop::CutShort};
    }
    const std::int64_t junkEnd = padded + ChunkHeaderBytes + junk->size;
    if (junk->id != FourCC("JUNK") || junkEnd != nextBoundary(padded + ChunkHeaderBytes)) {
        return {FrameWalk::Stop::Mismatch};
    }
    if (junkEnd > length) {
        return {FrameWalk::Stop::CutShort};
    }
    return {std::nullopt, chunk->size, junkEnd};
}

} // namespace

std::optional<std::int64_t> FindMovieList(fs::File& file) {
    std::uint8_t head[12];
    if (!ReadAt(file, 0, head, sizeof head) || win::loadLE32(head) != FourCC("RIFF") ||
        win::loadLE32(head + 8) != FourCC("AVI ")) {
        return std::nullopt;
    }
    const GroupSearch movi = SearchGroup(file, MoviSearchStart, FourCC("movi"), MaxHeaderBytes);
    return movi.found ? std::optional(movi.offset) : std::nullopt;
}

std::optional<std::int32_t> CompleteMovieFrames(fs::File& file, std::int64_t movi) {
    const std::int64_t length = file.Length();
    const auto frames = read32At(file, TotalFramesOffset);
    if (length > MaxMovieBytes || !frames ||
        *frames > static_cast<std::uint32_t>(take::MaxFrames) ||
        read32At(file, StreamLengthOffset) != frames) {
        return std::nullopt;
    }
    const std::int64_t index = length - IndexBytes(*frames);
    if (index < movi + 4) {
        return std::nullopt;
    }
    const auto idx1 = readChunkHeader(file, index);
    if (!idx1 || idx1->id != FourCC("idx1") || idx1->size != IndexEntryBytes * *frames ||
        read32At(file, RiffSizeOffset) != static_cast<std::uint32_t>(length - 8) ||
        read32At(file, movi - 4) != static_cast<std::uint32_t>(index - movi) ||
        !entriesNameTheirChunks(file, movi, index, *frames)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*frames);
}

FrameWalk WalkFrames(fs::File& file, std::int64_t movi) {
    FrameWalk walk;
    const std::int64_t length = file.Length();
    const GroupSearch first = SearchGroup(file, movi + 4, FourCC("00db"));
    walk.foundFirst = first.found;
    walk.end = first.found ? first.offset : length;
    if (!first.found) {
        return walk;
    }
    for (;;) {
        if (walk.end == length) {
            walk.stop = FrameWalk::Stop::EndOfFile;
            return walk;
        }
        const Step step = stepOver(file, walk.end, length);
        if (step.stop) {
            walk.stop = *step.stop;
            return walk;
        }
        const auto frames = static_cast<std::int64_t>(walk.frames.size()) + 1;
        if (frames > take::MaxFrames || step.next + IndexBytes(frames) > MaxMovieBytes) {
            walk.stop = FrameWalk::Stop::Mismatch;
            return walk;
        }
        walk.frames.push_back({static_cast<std::int32_t>(walk.end), step.size});
        walk.end = step.next;
    }
}

} // namespace movie
