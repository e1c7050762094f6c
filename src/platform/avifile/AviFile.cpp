/*
 * Gives C-style access to AVI files through handles for files, streams and frame getters. Opening
 * parses the file into a shared Movie; a stream handle shares that Movie and adds an index, so it
 * outlives the file handle it came from. Each handle is entered in a set for its type when made
 * and removed when it ends, and calls look it up there before using it. Parsing and decoding are
 * done by the parser and FrameGetter; the code here checks arguments, fills records and turns file
 * exceptions into result codes.
 */
#include "platform/avifile/AviFile.h"

#include "platform/avifile/AviParser.h"
#include "platform/avifile/FrameGetter.h"
#include "platform/fs/FileError.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

namespace avifile {

struct AviFile {
    std::shared_ptr<Movie> movie;
    ULONG references = 1;
};

// Holds a share of the movie, not a pointer to the AviFile, so releasing the file first leaves the
// stream usable.
struct AviStream {
    std::shared_ptr<Movie> movie;
    std::size_t index = 0;
    ULONG references = 1;
};

namespace {

int users = 0;

// Every handle handed out, so that a foreign or released one is refused rather than used.
template <typename T> std::unordered_set<T*>& live() {
    static std::unordered_set<T*> handles;
    return handles;
}

// The pointer is only compared with the set and not dereferenced, so a released handle can be
// tested without touching its freed memory. Null gives null.
template <typename T> T* liveHandle(T* h) { return h && live<T>().count(h) ? h : nullptr; }

// Answers the count that is left; 0 means that the handle is gone, or that it was not a live one.
// The handle leaves the set before it is deleted.
template <typename T> ULONG release(T* h) {
    if (!liveHandle(h)) {
        return 0;
    }
    if (--h->references == 0) {
        live<T>().erase(h);
        delete h;
        return 0;
    }
    return h->references;
}

// Copies the first size bytes of a record; a size of 0 or less is refused.
template <typename Record> HRESULT copyRecord(const Record& record, Record* out, LONG size) {
    if (!out || size <= 0) {
        return AVIERR_BADPARAM;
    }
    // A caller with a shorter record gets only its beginning: size 20 copies 20 bytes. A larger
    // size is held to the record's own length, and the bytes after it are not touched.
    const auto n = std::min(static_cast<std::size_t>(size), sizeof(Record));
    std::memcpy(out, &record, n);
    return AVIERR_OK;
}

// Copies at most 63 bytes and writes no terminator itself: out must be zeroed beforehand, as the
// callers do with info{}. A name of 70 bytes keeps its first 63, and the last byte stays 0.
void copyText(char (&out)[64], const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof out - 1);
    std::memcpy(out, text.data(), n);
}

// Frames of a stream: the index's chunks that lie inside the file, one per frame or block;
// a stream with a fixed sample size counts samples, as its header says.
DWORD streamLength(const StreamData& s) {
    if (s.header.dwSampleSize != 0) {
        return s.header.dwLength;
    }
    return static_cast<DWORD>(s.chunks.size());
}

win::AVISTREAMINFOA streamInfo(const StreamData& s) {
    const win::AVIStreamHeader& h = s.header;
    win::AVISTREAMINFOA info{};
    info.fccType = h.fccType;
    info.fccHandler = h.fccHandler;
    info.dwFlags = h.dwFlags;
    info.dwCaps = 0;
    info.wPriority = h.wPriority;
    info.wLanguage = h.wLanguage;
    info.dwScale = h.dwScale;
    info.dwRate = h.dwRate;
    info.dwStart = h.dwStart;
    info.dwLength = streamLength(s);
    info.dwInitialFrames = h.dwInitialFrames;
    info.dwSuggestedBufferSize = h.dwSuggestedBufferSize;
    info.dwQuality = h.dwQuality;
    info.dwSampleSize = h.dwSampleSize;
    info.rcFrame = {h.rcFrame.left, h.rcFrame.top, h.rcFrame.right, h.rcFrame.bottom};
    info.dwEditCount = 0;
    info.dwFormatChangeCount = 0;
    copyText(info.szName, s.name);
    return info;
}

win::AVIFILEINFOA fileInfo(const MovieLayout& m) {
    const win::MainAVIHeader& h = m.main;
    win::AVIFILEINFOA info{};
    info.dwMaxBytesPerSec = h.dwMaxBytesPerSec;
    info.dwFlags = h.dwFlags;
    info.dwCaps = AVIFILECAPS_CANREAD | (m.allKeyFrames ? AVIFILECAPS_ALLKEYFRAMES : 0);
    info.dwStreams = static_cast<DWORD>(m.streams.size());
    info.dwSuggestedBufferSize = h.dwSuggestedBufferSize;
    info.dwWidth = h.dwWidth;
    info.dwHeight = h.dwHeight;
    // The file's rate and length are those of its first stream, whatever its type; without streams
    // they stay 0.
    if (!m.streams.empty()) {
        info.dwScale = m.streams.front().header.dwScale;
        info.dwRate = m.streams.front().header.dwRate;
        info.dwLength = streamLength(m.streams.front());
    }
    info.dwEditCount = 0;
    copyText(info.szFileType, "AVI file");
    return info;
}

} // namespace

void AVIFileInit() { ++users; }

// Stops at 0, so an extra exit does not make the count negative. Handles that are still open are
// not affected.
void AVIFileExit() { users = std::max(0, users - 1); }

int AVIFileUsers() { return users; }

std::uint64_t AVIFileLayoutReads() { return layoutReads(); }

namespace {

// Shared by both ways of opening; parse turns the opened file into a Movie. *file is set to null
// before anything can fail, so a caller finds a handle there only on success.
template <typename Parse> HRESULT openWith(PAVIFILE* file, const char* name, Parse parse) {
    if (!file) {
        return AVIERR_BADPARAM;
    }
    *file = nullptr;
    if (!name) {
        return AVIERR_BADPARAM;
    }
    // Opening and parsing have separate try blocks because both throw FileError but answer
    // different codes: FILEOPEN for the first, FILEREAD for the second. A file that was read but
    // not accepted comes back as a null movie and gives BADFORMAT.
    std::optional<fs::File> opened;
    try {
        opened.emplace(fs::File::OpenRead(QString::fromLocal8Bit(name)));
    } catch (const fs::FileError&) {
        return AVIERR_FILEOPEN;
    }
    std::shared_ptr<Movie> movie;
    try {
        movie = parse(std::move(*opened));
    } catch (const fs::FileError&) {
        return AVIERR_FILEREAD;
    }
    if (!movie) {
        return AVIERR_BADFORMAT;
    }
    *file = new AviFile{std::move(movie)};
    live<AviFile>().insert(*file);
    return AVIERR_OK;
}

} // namespace

HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, const void* handler) {
    // Tested only when both pointers are given; with a null one, openWith answers BADPARAM
    // whatever the mode.
    if (file && name && (mode != OF_READ || handler)) {
        *file = nullptr;
        return AVIERR_UNSUPPORTED;
    }
    return openWith(file, name, [](fs::File f) { return parseMovie(std::move(f)); });
}

HRESULT AVIFileOpenOwnFrame(PAVIFILE* file, const char* name, std::int64_t chunkOffset,
                            std::uint32_t size) {
    // The data starts after the 8-byte chunk header (four for the id, four for the size): a header
    // at 2048 puts the data at 2056.
    const ChunkRef chunk{chunkOffset + 8, size, true};
    return openWith(file, name,
                    [&chunk](fs::File f) { return parseMovieHeader(std::move(f), chunk); });
}

HRESULT AVIFileInfo(PAVIFILE file, win::AVIFILEINFOA* info, LONG size) {
    if (!liveHandle(file)) {
        return AVIERR_BADPARAM;
    }
    return copyRecord(fileInfo(*file->movie->layout), info, size);
}

// Each successful call makes a new handle with its own count, even for the same stream, so each
// needs its own release.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index) {
    if (!stream) {
        return AVIERR_BADPARAM;
    }
    *stream = nullptr;
    if (!liveHandle(file)) {
        return AVIERR_BADPARAM;
    }
    const std::vector<StreamData>& streams = file->movie->layout->streams;
    LONG seen = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (fccType != 0 && streams[i].header.fccType != fccType) {
            continue;
        }
        // Only streams of the wanted type are counted. With video, audio, video, asking for video
        // at index 1 skips the audio and gives stream 2 of the file. A negative index matches
        // nothing and ends in NODATA.
        if (seen++ == index) {
            *stream = new AviStream{file->movie, i};
            live<AviStream>().insert(*stream);
            return AVIERR_OK;
        }
    }
    return AVIERR_NODATA;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, win::AVISTREAMINFOA* info, LONG size) {
    if (!liveHandle(stream)) {
        return AVIERR_BADPARAM;
    }
    return copyRecord(streamInfo(stream->movie->layout->streams[stream->index]), info, size);
}

ULONG AVIStreamRelease(PAVISTREAM stream) { return release(stream); }

ULONG AVIFileRelease(PAVIFILE file) { return release(file); }

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted) {
    if (!liveHandle(stream)) {
        return nullptr;
    }
    // The getter receives the shared movie itself, not the stream handle. Ownership passes to the
    // caller here, until AVIStreamGetFrameClose.
    PGETFRAME getter = FrameGetter::open(stream->movie, stream->index, wanted).release();
    if (getter) {
        live<FrameGetter>().insert(getter);
    }
    return getter;
}

void* AVIStreamGetFrame(PGETFRAME getter, LONG position) {
    return liveHandle(getter) ? getter->frame(position) : nullptr;
}

// Getters have no reference count: one close ends them, and a second close of the same handle
// gives BADPARAM.
HRESULT AVIStreamGetFrameClose(PGETFRAME getter) {
    if (!liveHandle(getter)) {
        return AVIERR_BADPARAM;
    }
    live<FrameGetter>().erase(getter);
    delete getter;
    return AVIERR_OK;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG, void* format, LONG* size) {
    if (!liveHandle(stream) || !size) {
        return AVIERR_BADPARAM;
    }
    const std::vector<std::uint8_t>& bytes = stream->movie->layout->streams[stream->index].format;
    if (format) {
        // A negative *size counts as 0. For a 40-byte format, a *size of 16 copies 16 bytes and
        // leaves 16 there; a *size of 100 copies 40 and leaves 40.
        const auto n =
            std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(*size, LONG{0})));
        std::memcpy(format, bytes.data(), n);
        *size = static_cast<LONG>(n);
    } else {
        *size = static_cast<LONG>(bytes.size());
    }
    return AVIERR_OK;
}

HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize,
                      LONG* bytes, LONG* samplesRead) {
    // A read that fails leaves no count of an earlier read behind for the caller to trust.
    for (LONG* count : {bytes, samplesRead}) {
        if (count) {
            *count = 0;
        }
    }
    if (!liveHandle(stream) || samples != 1) {
        return AVIERR_BADPARAM;
    }
    const StreamData& data = stream->movie->layout->streams[stream->index];
    // With a fixed sample size, positions count samples and not chunks, so start could not be used
    // as an index into chunks.
    if (data.header.dwSampleSize != 0) {
        return AVIERR_UNSUPPORTED;
    }
    if (start < 0 || static_cast<std::size_t>(start) >= data.chunks.size()) {
        return AVIERR_NODATA;
    }
    const ChunkRef& chunk = data.chunks[static_cast<std::size_t>(start)];
    if (buffer) {
        // The negative test has to come first: cast to unsigned, -1 would become 4294967295 and
        // let every chunk through.
        if (bufferSize < 0 || chunk.size > static_cast<std::uint32_t>(bufferSize)) {
            return AVIERR_BUFFERTOOSMALL;
        }
        // The index was checked against the file at open; the file may have shrunk since.
        try {
            stream->movie->file.ReadExactAt(
                chunk.data, {std::span(static_cast<std::uint8_t*>(buffer), chunk.size)});
        } catch (const fs::FileError&) {
            return AVIERR_FILEREAD;
        }
    }
    // Reached only when nothing failed, so the counts stay 0 on each error. With a null buffer the
    // length is still reported, which lets a caller ask for it before allocating.
    if (bytes) {
        *bytes = static_cast<LONG>(chunk.size);
    }
    if (samplesRead) {
        *samplesRead = 1;
    }
    return AVIERR_OK;
}

} // namespace avifile
