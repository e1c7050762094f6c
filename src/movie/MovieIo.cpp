/*
 * Finds 4-byte groups in a movie file, reads and patches 32-bit little-endian numbers in place,
 * and writes the idx1 index with the header fields that depend on it. FindGroup turns a failed
 * SearchGroup into an exception, while ReadAt and Read32At report a short read through their
 * result. WriteIndexAndCounts joins the index writer and the 32-bit patches.
 */
#include "movie/MovieIo.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/Records.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace movie {

GroupSearch SearchGroup(fs::File& file, std::int64_t from, win::FOURCC id, std::int64_t limit) {
    std::uint8_t block[MovieBlockSize];
    std::int64_t at = from;
    file.Seek(from);
    while (at < limit) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(MovieBlockSize, limit - at));
        const std::size_t got = file.Read(block, want);
        for (std::size_t i = 0; i + 4 <= got; i += 4) {
            if (win::loadLE32(block + i) == id) {
                return {true, at + static_cast<std::int64_t>(i)};
            }
        }
        // A short read counts as the end of the file. Rounding down gives the start of the cut
        // group: 10 bytes read at 1024 give 1024 + 8 = 1032.
        if (got < want) {
            return {false, at + static_cast<std::int64_t>(got / 4 * 4)};
        }
        at += static_cast<std::int64_t>(got);
    }
    return {false, at};
}

std::int64_t FindGroup(fs::File& file, std::int64_t from, win::FOURCC id) {
    const GroupSearch search = SearchGroup(file, from, id);
    if (!search.found) {
        // The group that the end of the file cuts short: reading it gives the file's own error.
        std::uint8_t group[4];
        file.Seek(search.offset);
        file.ReadExact(group, sizeof group);
        // Reached only if those four bytes could be read after all; the caller still gets an
        // exception, not an offset where the group is missing.
        throw fs::FileError(QStringLiteral("Read beyond end of file \"%1\".").arg(file.path()));
    }
    return search.offset;
}

bool ReadAt(fs::File& file, std::int64_t offset, std::uint8_t* out, std::size_t n) {
    file.Seek(offset);
    return file.Read(out, n) == n;
}

std::optional<std::uint32_t> Read32At(fs::File& file, std::int64_t offset) {
    std::uint8_t bytes[4];
    if (!ReadAt(file, offset, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    return win::loadLE32(bytes);
}

void Write32At(fs::File& file, std::int64_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    win::storeLE32(bytes, value);
    file.Seek(offset);
    file.Write(bytes, sizeof bytes);
}

void BuildIndexChunk(std::vector<std::uint8_t>& chunk,
                     std::span<const take::FrameIndexEntry> frames) {
    // Sized exactly, so a reused vector keeps no stale entries: 3 frames take 8 + 48 = 56 bytes,
    // and the size field below says 48.
    chunk.resize(8 + static_cast<std::size_t>(IndexEntryBytes) * frames.size());
    win::storeLE32(chunk.data(), win::FourCC("idx1"));
    win::storeLE32(
        chunk.data() + 4,
        static_cast<std::uint32_t>(IndexEntryBytes * static_cast<std::int64_t>(frames.size())));
    // idx1 only ever indexes the first part of a movie, whose offsets fit its 32-bit fields.
    std::uint8_t* p = chunk.data() + 8;
    for (const take::FrameIndexEntry& e : frames) {
        win::storeLE32(p, win::FourCC("00db"));
        win::storeLE32(p + 4, win::AVIIF_KEYFRAME);
        win::storeLE32(p + 8, static_cast<std::uint32_t>(e.offset));
        win::storeLE32(p + 12, e.size);
        p += IndexEntryBytes;
    }
}

// The whole chunk in one write: at most half a megabyte for the largest movie.
void WriteIndexChunk(fs::File& file, std::int64_t at,
                     std::span<const take::FrameIndexEntry> frames) {
    std::vector<std::uint8_t> chunk;
    BuildIndexChunk(chunk, frames);
    file.WriteAt(at, {chunk});
}

void WriteIndexAndCounts(fs::File& file, std::int64_t movi, std::int64_t end,
                         std::span<const take::FrameIndexEntry> frames) {
    const auto count = static_cast<std::int64_t>(frames.size());
    WriteIndexChunk(file, end, frames);
    // The index is already written, so this only removes what lay beyond it.
    file.Truncate(end + IndexBytes(count));
    // The size leaves out the 8 bytes of the RIFF header, which cancel the 8 of the idx1 header:
    // with end 10240 and 3 frames the file is 10296 bytes long and the field holds 10288.
    Write32At(file, RiffSizeOffset, static_cast<std::uint32_t>(end + IndexEntryBytes * count));
    Write32At(file, TotalFramesOffset, static_cast<std::uint32_t>(count));
    Write32At(file, StreamLengthOffset, static_cast<std::uint32_t>(count));
    // The list's size field sits just before its "movi" group and counts from that group: movi
    // 2044 and end 10240 give 8196.
    Write32At(file, movi - 4, static_cast<std::uint32_t>(end - movi));
}

} // namespace movie
