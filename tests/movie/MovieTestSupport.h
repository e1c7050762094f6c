#pragma once
// What the movie tests share: a take on a scratch drive with its assembly, capture files made
// by the capture facility's own writer (a tiny raw format, or the test scene through a real
// capture window), and an independent reading of the play file that checks it is complete.

#include "movie/PlayFileAssembly.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/fs/File.h"
#include "platform/win/Types.h"
#include "support/ScratchDrive.h"
#include "take/TakeState.h"

#include <QByteArray>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace movietest {

QByteArray readHostFile(const QString& hostPath);
void writeHostFile(const QString& hostPath, const QByteArray& bytes);
void appendHostFile(const QString& hostPath, const QByteArray& bytes);
std::uint32_t le32(const QByteArray& bytes, std::int64_t offset);
void put32(QByteArray& bytes, std::int64_t offset, std::uint32_t value);

// The play file as an outside reader finds it.
struct ParsedMovie {
    std::int64_t movi = 0;
    std::int64_t index = 0; // of "idx1"
    std::vector<take::FrameIndexEntry> entries;
};

// A complete movie: RIFF size = length - 8; dwTotalFrames = dwLength = idx1 entries; idx1 ends
// the file; the movi list ends at idx1; every entry is "00db" with AVIIF_KEYFRAME and names a
// chunk of its size inside the frame data.
::testing::AssertionResult IsCompleteMovie(const QByteArray& file, ParsedMovie* parsed = nullptr);
// Complete, and laid out as the take says: idx1 at PlayWriteOffset, the entries FrameIndex.
::testing::AssertionResult MatchesTake(const QByteArray& file, const take::TakeState& take);
// The frames of a complete movie of ours, of one part or gone on past it, as their chunks
// (header and data) in play order; none when it is not complete.
std::optional<std::vector<QByteArray>> completeMovieChunks(const QString& hostPath);
// The bytes of frame i's chunk (header and data).
QByteArray chunkBytes(const QByteArray& file, const take::FrameIndexEntry& entry);

// Every frame the AVI library's getter gives for a movie of frameBytes frames, its pixels only;
// an empty frame where the getter gives none.
std::vector<QByteArray> aviLibraryFrames(const QString& path, std::int64_t frameBytes);
// The frames the rescue's reader of parts finds in the movie of parts at path (a file-layer
// path), which it must find complete: would keep as it is. Fails the test and gives none when
// the movie has no parts or is not complete.
std::vector<take::FrameIndexEntry> completePartedFrames(const QString& path);
// The text of the fs::FileError the action throws; empty when it throws none.
QString errorOf(const std::function<void()>& action);

// The n-th change of one kind to any of these files (host paths) fails once made, as an
// fdatasync or a write that reports EIO does; nothing else fails.
class FailingChange {
public:
    FailingChange(QStringList hostPaths, fs::FileEvent::Kind kind, int n);
    ~FailingChange();
    FailingChange(const FailingChange&) = delete;
    FailingChange& operator=(const FailingChange&) = delete;

private:
    QStringList paths_;
    fs::FileEvent::Kind kind_;
    int n_;
    int seen_ = 0;
};

// Parts (the first one too) that hold `frames` frames each, so that a take passes them quickly.
movie::PartLimits smallParts(std::int32_t frames);

// A capture driver stand-in: the capture facility's writer with an uncompressed 24-bit format
// of a small size, so that frames take one or a few blocks. Every frame differs.
class TinyCapture {
public:
    TinyCapture(QString captureFile, QSize size);
    movie::SingleFrameCapture operations();
    std::uint32_t frameBytes() const;

private:
    QString file_;
    avicap::VideoFormat format_;
    avicap::CaptureFileWriter writer_;
    std::uint8_t next_ = 1;
};

// The test scene through a real capture window, as the capture driver link drives it.
class SceneCapture {
public:
    explicit SceneCapture(const char* captureFile);
    ~SceneCapture();
    SceneCapture(const SceneCapture&) = delete;
    SceneCapture& operator=(const SceneCapture&) = delete;

    void choose(avicap::SceneFormat kind, QSize size);
    movie::SingleFrameCapture operations();
    // The result of the last single-frame message.
    bool lastSucceeded() const { return lastResult_ != 0; }

private:
    win::LRESULT send(win::UINT message);

    QWidget host_;
    win::HWND window_ = win::NullWindow;
    win::LRESULT lastResult_ = 0;
};

// A take on scratch drive c with its two working files and the assembly, logging into lines.
class Take {
public:
    explicit Take(movie::FrameFlush flush = movie::FrameFlush::On);

    void useCapture(movie::SingleFrameCapture capture);
    // Start: PrepareFiles, the take's own single-frame open, FrameCount 0.
    void start();
    // GrabFrame: the look at the capture file, the capture, the count, the copy.
    void grab();
    // What the last grab's capture appended to the capture file, read before the copy: once the
    // movie holds a frame, the capture file gives its space back.
    QByteArray captured;
    QByteArray playBytes() const { return readHostFile(playHost()); }
    QString playHost() const;
    QString captureHost() const;

    testsupport::ScratchDrive drive;
    std::unique_ptr<take::TakeState> state = std::make_unique<take::TakeState>();
    QStringList lines;
    std::unique_ptr<movie::PlayFileAssembly> assembly;

private:
    movie::SingleFrameCapture capture_;
    movie::FrameFlush flush_;
};

} // namespace movietest
