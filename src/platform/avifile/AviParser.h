#pragma once
// Reading of an AVI file into what the library hands out: the main header, each stream's
// header, format and name, and each stream's chunks as its OpenDML index lists them (through
// every RIFF part of a movie past the first, at 64-bit offsets), or else the idx1 index. Only
// the header list and the indexes are read here; frame data is read later, one chunk at a time.

#include "platform/fs/File.h"
#include "platform/win/Records.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace avifile {

struct ChunkRef {
    std::int64_t data = 0;  // offset of the chunk's data, after its 8-byte header
    std::uint32_t size = 0; // of the data, as the index gives it
    bool keyFrame = false;
};

struct StreamData {
    win::AVIStreamHeader header{};
    std::vector<std::uint8_t> format; // the strf chunk's bytes
    std::string name;                 // from strn, when there is one
    std::vector<ChunkRef> chunks;     // index entries whose chunk lies inside the file
};

// What the header list and the index say; shared by every open of the same unchanged file.
struct MovieLayout {
    std::int64_t length = 0;
    win::MainAVIHeader main{};
    std::vector<StreamData> streams;
    bool allKeyFrames = true;
};

struct Movie {
    Movie(fs::File f, std::shared_ptr<const MovieLayout> l)
        : file(std::move(f)), layout(std::move(l)) {}

    fs::File file;
    std::shared_ptr<const MovieLayout> layout;
};

// Limits on what a header may claim before it is refused as damaged.
inline constexpr std::uint32_t MaxHeaderListBytes = 1u << 20;
inline constexpr std::size_t MaxStreams = 100; // stream numbers in chunk ids are two digits
inline constexpr int MaxChunksPerList = 4096;
// The most chunks a stream's OpenDML indexes may list: some days of video at 60 frames a
// second, far past the largest take, and a bound on what a hostile index can make us hold.
inline constexpr std::size_t MaxIndexedChunks = std::size_t{1} << 23;

// Parses the file; null when it is not an AVI file with a complete header list. A file
// without an index (or whose index names no chunk inside the file) has streams of no frames.
// A stream whose OpenDML index names no chunk inside the file takes its chunks from idx1.
// The layout of a file read before is taken again while the file's stamp is the one it had
// then. Read failures of the file come through as fs::FileError.
std::shared_ptr<Movie> parseMovie(fs::File file);

// The header list alone, for a movie whose index the caller wrote and holds: the first stream
// has the one chunk given, or none when it lies outside the file. Nothing is kept for later.
std::shared_ptr<Movie> parseMovieHeader(fs::File file, const ChunkRef& chunk);

// How many times a header list and index were read from a file rather than taken again.
std::uint64_t layoutReads();

} // namespace avifile
