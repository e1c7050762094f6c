/*
 * Drives a take frame by frame into a play file and checks that file from outside the assembly
 * that wrote it. A test builds a Take, hands it a capture source with useCapture, then calls start
 * and grab. The source's lambdas point back at the source and the assembly at the Take's state, so
 * both must stay in place while the assembly is in use. The checks parse the bytes at fixed
 * offsets, ask the movie code's reader of parts, or play the file through the AVI library. A gtest
 * failure recorded in a helper does not stop the calling test.
 */
#include "movie/MovieTestSupport.h"

#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/avifile/AviFile.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/Window.h"

#include <QFile>

namespace movietest {

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readHostFile(const QString& hostPath) {
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT leaves this helper only, so after a failed write the test runs on with whatever the file
// then holds.
void writeHostFile(const QString& hostPath, const QByteArray& bytes) {
    QFile f(hostPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << hostPath.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void appendHostFile(const QString& hostPath, const QByteArray& bytes) {
    QFile f(hostPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append)) << hostPath.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::uint32_t le32(const QByteArray& bytes, std::int64_t offset) {
    // A bad offset fails the test but still gives 0, so a caller goes on and may report a second
    // mismatch that follows from it.
    if (offset < 0 || offset + 4 > bytes.size()) {
        ADD_FAILURE() << "reading past the end at " << offset;
        return 0;
    }
    return win::loadLE32(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + offset);
}

void put32(QByteArray& bytes, std::int64_t offset, std::uint32_t value) {
    std::uint8_t le[4];
    win::storeLE32(le, value);
    // The four bytes must already be there: only then does replace overwrite in place and keep the
    // length.
    bytes.replace(offset, 4, QByteArray(reinterpret_cast<const char*>(le), 4));
}

namespace {

// Out of range is a plain false here, not a test failure as in le32, so callers can probe any
// offset.
bool groupIs(const QByteArray& bytes, std::int64_t offset, const char* id) {
    return offset >= 0 && offset + 4 <= bytes.size() && bytes.mid(offset, 4) == QByteArray(id, 4);
}

} // namespace

::testing::AssertionResult IsCompleteMovie(const QByteArray& file, ParsedMovie* parsed) {
    // The checks run from the outside in, each making the next one's reads valid: 148 bytes cover
    // the counts at 48 and 140, the count places the index, the index bounds the movie list, and
    // the list bounds the chunks.
    const std::int64_t length = file.size();
    if (!groupIs(file, 0, "RIFF") || !groupIs(file, 8, "AVI ") || length < 148) {
        return ::testing::AssertionFailure() << "not a RIFF AVI file of " << length << " bytes";
    }
    if (le32(file, 4) != length - 8) {
        return ::testing::AssertionFailure()
               << "RIFF size " << le32(file, 4) << " for a file of " << length << " bytes";
    }
    const std::uint32_t frames = le32(file, 48);
    if (le32(file, 140) != frames) {
        return ::testing::AssertionFailure()
               << "dwTotalFrames " << frames << " but dwLength " << le32(file, 140);
    }
    ParsedMovie p;
    // Counted back from the end, 16 bytes an entry and 8 for the idx1 header: a file of 4096 bytes
    // with 3 frames has its index at 4096 - 8 - 48 = 4040. The 64-bit product lets an absurd count
    // go negative and fail the next test instead of wrapping round.
    p.index = length - 8 - 16 * std::int64_t{frames};
    if (p.index < 148 || !groupIs(file, p.index, "idx1") ||
        le32(file, p.index + 4) != 16 * frames) {
        return ::testing::AssertionFailure()
               << "no idx1 of " << frames << " entries ending the file";
    }
    // The movie list: a "movi" after "LIST", whose size reaches the index.
    for (p.movi = 144; !(groupIs(file, p.movi, "movi") && groupIs(file, p.movi - 8, "LIST") &&
                         le32(file, p.movi - 4) == p.index - p.movi);
         p.movi += 4) {
        // Past the end groupIs just answers false, so without this bound the scan would never
        // stop. It steps by 4 from 144, so a list at an unaligned offset is not found.
        if (p.movi + 4 > p.index) {
            return ::testing::AssertionFailure() << "no movi list that ends at the index";
        }
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::int64_t e = p.index + 8 + 16 * std::int64_t{i};
        // Taken from the start of the file, not from the movi list, and it names the chunk's
        // 8-byte header rather than its data.
        const std::int64_t offset = le32(file, e + 8);
        const std::uint32_t size = le32(file, e + 12);
        if (!groupIs(file, e, "00db") || le32(file, e + 4) != 0x10) {
            return ::testing::AssertionFailure() << "entry " << i << " is not a 00db key frame";
        }
        // The range is tested before le32 reads the chunk's own size, which must agree with the
        // entry's.
        if (offset < p.movi + 4 || offset + 8 + size > p.index || le32(file, offset + 4) != size) {
            return ::testing::AssertionFailure() << "entry " << i << " (" << offset << ", " << size
                                                 << ") names no chunk of its size";
        }
        // Gaps between chunks pass, overlaps and steps back do not: after a chunk at 2048 of 768
        // bytes, the next may begin at 2824 or later.
        if (!p.entries.empty() && offset < p.entries.back().offset + 8 + p.entries.back().size) {
            return ::testing::AssertionFailure()
                   << "entry " << i << " does not follow entry " << i - 1;
        }
        p.entries.push_back({static_cast<std::int32_t>(offset), size});
    }
    // Written on success only; after a failure the caller's ParsedMovie is as it was.
    if (parsed) {
        *parsed = std::move(p);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatchesTake(const QByteArray& file, const take::TakeState& take) {
    ParsedMovie p;
    if (auto complete = IsCompleteMovie(file, &p); !complete) {
        return complete;
    }
    if (p.index != take.PlayWriteOffset) {
        return ::testing::AssertionFailure()
               << "idx1 at " << p.index << ", PlayWriteOffset " << take.PlayWriteOffset;
    }
    // Equal counts first, so that the loop below compares the whole take and not just a common
    // beginning.
    if (static_cast<std::int64_t>(p.entries.size()) != take.FrameCount) {
        return ::testing::AssertionFailure()
               << p.entries.size() << " entries, FrameCount " << take.FrameCount;
    }
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        if (p.entries[i].offset != take.FrameIndex[i].offset ||
            p.entries[i].size != take.FrameIndex[i].size) {
            return ::testing::AssertionFailure() << "entry " << i << " differs from FrameIndex";
        }
    }
    return ::testing::AssertionSuccess();
}

// The byte limits keep their defaults, so a part still ends early if its frames reach those first.
movie::PartLimits smallParts(std::int32_t frames) {
    movie::PartLimits limits;
    limits.firstFrames = frames;
    limits.partFrames = frames;
    return limits;
}

std::optional<std::vector<QByteArray>> completeMovieChunks(const QString& hostPath) {
    const QByteArray bytes = readHostFile(hostPath);
    fs::File file = fs::File::OpenRead(hostPath);
    const auto header = movie::FindMovieHeader(file);
    std::vector<take::FrameIndexEntry> entries;
    // A movie with a super index goes to the reader of parts. Anything else, even a file with no
    // header found, must pass the strict one-part check. A complete movie without frames gives an
    // empty list, not nullopt.
    if (header && header->superIndex > 0) {
        const auto parted = movie::ReadPartedMovie(file, *header);
        if (!parted || !parted->complete) {
            return std::nullopt;
        }
        entries = parted->frames;
    } else {
        ParsedMovie parsed;
        if (!IsCompleteMovie(bytes, &parsed)) {
            return std::nullopt;
        }
        entries = parsed.entries;
    }
    std::vector<QByteArray> chunks;
    for (const take::FrameIndexEntry& e : entries) {
        chunks.push_back(chunkBytes(bytes, e));
    }
    return chunks;
}

QByteArray chunkBytes(const QByteArray& file, const take::FrameIndexEntry& entry) {
    // An entry's size leaves out the 8-byte chunk header, so 768 bytes of data give 776 here; a
    // pad byte after odd data is not included.
    return file.mid(entry.offset, 8 + static_cast<qsizetype>(entry.size));
}

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const fs::FileError& e) {
        return e.text();
    }
    return QString();
}

std::vector<QByteArray> aviLibraryFrames(const QString& path, std::int64_t frameBytes) {
    using namespace avifile;
    std::vector<QByteArray> out;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, path.toLocal8Bit().constData(), OF_READ, nullptr), AVIERR_OK);
    EXPECT_EQ(AVIFileGetStream(file, &stream, 0, 0), AVIERR_OK);
    // Zeroed, so that a stream that could not be opened leaves dwLength at 0 and the loop reads
    // nothing.
    win::AVISTREAMINFOA info{};
    AVIStreamInfo(stream, &info, sizeof info);
    PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
    EXPECT_NE(getter, nullptr);
    for (win::LONG i = 0; getter && i < static_cast<win::LONG>(info.dwLength); ++i) {
        const auto* dib = static_cast<const char*>(AVIStreamGetFrame(getter, i));
        // The pixels are taken from right behind the header, which holds only for formats without
        // a colour table. They are copied at once because the getter may reuse its buffer for the
        // next frame.
        out.push_back(dib ? QByteArray(dib + sizeof(win::BITMAPINFOHEADER), frameBytes)
                          : QByteArray());
    }
    AVIStreamGetFrameClose(getter);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    return out;
}

TinyCapture::TinyCapture(QString captureFile, QSize size) : file_(std::move(captureFile)) {
    format_.header = win::bitmapHeader(size.width(), size.height(), 24, win::BI_RGB, 0);
    // frameBytes is worked out from the header, so the line above must come first.
    format_.header.biSizeImage = static_cast<win::DWORD>(format_.frameBytes());
}

std::uint32_t TinyCapture::frameBytes() const {
    return static_cast<std::uint32_t>(format_.frameBytes());
}

movie::SingleFrameCapture TinyCapture::operations() {
    return {[this] { writer_.open(file_, format_, 66667); },
            [this] {
                std::vector<std::uint8_t> frame(format_.frameBytes());
                for (std::size_t i = 0; i < frame.size(); ++i) {
                    // The first frame begins 1, 8, 15 and the second 2, 9, 16. The sum is cut to a
                    // byte and next_ wraps too, so frames 256 apart are alike.
                    frame[i] = static_cast<std::uint8_t>(next_ + i * 7);
                }
                ++next_;
                writer_.appendFrame(frame.data(), frame.size());
            },
            [this] { writer_.close(); }};
}

SceneCapture::SceneCapture(const char* captureFile) {
    host_.resize(320, 240);
    host_.show();
    window_ = avicap::capCreateCaptureWindowA("movie", avicap::WS_CHILD | avicap::WS_VISIBLE, 0, 0,
                                              320, 240, win::handleFor(&host_), 0);
    const auto scene =
        static_cast<win::WPARAM>(avicap::DriverRegistry::instance().entries().size() - 1);
    EXPECT_EQ(win::SendMessage(window_, avicap::WM_CAP_DRIVER_CONNECT, scene, 0), win::TRUE);
    EXPECT_EQ(win::SendMessage(window_, avicap::WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                               reinterpret_cast<win::LPARAM>(captureFile)),
              win::TRUE);
}

// The capture window goes before host_, its parent, which is destroyed after this body.
SceneCapture::~SceneCapture() { win::DestroyWindow(window_); }

void SceneCapture::choose(avicap::SceneFormat kind, QSize size) {
    auto* capture = static_cast<avicap::CaptureWindow*>(win::widgetFor(window_));
    static_cast<avicap::TestSceneDriver*>(capture->driver())->choose(kind, size);
}

win::LRESULT SceneCapture::send(win::UINT message) {
    // The capture operations return nothing, so the result is kept for lastSucceeded; each message
    // overwrites the one before.
    lastResult_ = win::SendMessage(window_, message, 0, 0);
    return lastResult_;
}

movie::SingleFrameCapture SceneCapture::operations() {
    return {[this] { send(avicap::WM_CAP_SINGLE_FRAME_OPEN); },
            [this] { send(avicap::WM_CAP_SINGLE_FRAME); },
            [this] { send(avicap::WM_CAP_SINGLE_FRAME_CLOSE); }};
}

Take::Take(movie::FrameFlush flush) : flush_(flush) {
    state->ScratchDrive = 'c';
    state->PlayFile = fs::DrivePath('c', QStringLiteral("cx103.avi"));
    state->CaptureFile = fs::DrivePath('c', QStringLiteral("cx104.tmp"));
}

void Take::useCapture(movie::SingleFrameCapture capture) {
    // Copied before the move below empties the parameter: grab calls this copy, the assembly its
    // own, and both drive the same source.
    capture_ = capture;
    assembly = std::make_unique<movie::PlayFileAssembly>(
        *state, std::move(capture), [this](const QString& line) { lines << line; }, flush_);
}

void Take::start() {
    assembly->PrepareFiles();
    assembly->OpenSingleFrameCapture();
    state->FrameCount = 0;
}

void Take::grab() {
    // Must come before the capture, so that the frame is appended to the file this call leaves in
    // place.
    assembly->EnsureCaptureFile();
    capture_.capture();
    QFile capture(captureHost());
    // Cleared first, so that a capture file that cannot be read leaves no bytes of an earlier
    // grab.
    captured.clear();
    if (capture.open(QIODevice::ReadOnly) && capture.seek(state->CaptureReadOffset)) {
        captured = capture.readAll();
    }
    // Counted before the copy; nothing here takes the count back if CopyFrame throws.
    ++state->FrameCount;
    state->CurrentFrame = state->FrameCount;
    assembly->CopyFrame();
}

QString Take::playHost() const { return fs::HostPath(state->PlayFile); }
QString Take::captureHost() const { return fs::HostPath(state->CaptureFile); }

FailingChange::FailingChange(QStringList hostPaths, fs::FileEvent::Kind kind, int n)
    : paths_(std::move(hostPaths)), kind_(kind), n_(n) {
    fs::SetEventObserver([this](const fs::FileEvent& e) {
        // The order of the tests matters: seen_ rises only for a matching kind and path. With n =
        // 2 the first match passes, the second throws and later ones pass again; if fewer than n
        // come, nothing fails.
        if (e.kind == kind_ && paths_.contains(e.path) && ++seen_ == n_) {
            throw fs::FileError(QStringLiteral("Input/output error."));
        }
    });
}

// The observer holds this object's address, so it must be gone before the object is. An observer
// set earlier is not put back.
FailingChange::~FailingChange() { fs::SetEventObserver({}); }

std::vector<take::FrameIndexEntry> completePartedFrames(const QString& path) {
    fs::File file = fs::File::OpenRead(path);
    const auto header = movie::FindMovieHeader(file);
    EXPECT_TRUE(header && header->superIndex > 0) << path.toStdString();
    // EXPECT lets the function run on, so a missing header is caught again here before it would be
    // dereferenced.
    const auto parted = header ? movie::ReadPartedMovie(file, *header) : std::nullopt;
    EXPECT_TRUE(parted && parted->complete) << path.toStdString();
    return parted && parted->complete ? parted->frames : std::vector<take::FrameIndexEntry>{};
}

} // namespace movietest
