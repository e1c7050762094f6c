/*
 * Makes takes whose frames can be told apart by content and checks what comes back from the movie.
 * The capture keeps a copy of each frame it hands to the capture file, and those copies are the
 * expected side of the playback check, compared as MD5 hashes of their rows. The rescue check
 * compares chunk offsets and sizes with the take's index instead and reads no pixels.
 */
#include "movie/NumberedTake.h"

#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"

#include <QCryptographicHash>
#include <QStringList>
#include <gtest/gtest.h>

namespace movietest {
namespace {

// 48 bytes is already a multiple of four, so the rows carry no padding.
constexpr qsizetype RowBytes = 16 * 3;

QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A bottom-up frame's rows top-down, as ffmpeg and GStreamer hand it on.
std::vector<std::string> topDownHashes(const std::vector<QByteArray>& frames) {
    std::vector<std::string> hashes;
    for (const QByteArray& f : frames) {
        QByteArray rows;
        // Starts at the last stored row: for 768 bytes at 720, then 672, down to 0.
        for (qsizetype at = f.size() - RowBytes; at >= 0; at -= RowBytes) {
            rows += f.mid(at, RowBytes);
        }
        hashes.push_back(md5(rows).toStdString());
    }
    return hashes;
}

std::vector<std::string> printable(const QStringList& hashes) {
    std::vector<std::string> out;
    for (const QString& h : hashes) {
        out.push_back(h.toStdString());
    }
    return out;
}

} // namespace

QByteArray numberedFrame(std::uint32_t n) {
    QByteArray frame(NumberedFrameBytes, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    for (qsizetype i = 0; i < frame.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(n * 13 + static_cast<std::uint32_t>(i) * 7);
    }
    // The pattern alone repeats every 256 frames, as n * 13 wraps in a byte; the number written
    // over the first four bytes keeps frames 0 and 256 apart.
    win::storeLE32(p, n);
    return frame;
}

NumberedCapture::NumberedCapture(QString file) : file_(std::move(file)) {
    format_.header = win::bitmapHeader(16, 16, 24, win::BI_RGB, 0);
    format_.header.biSizeImage = static_cast<win::DWORD>(format_.frameBytes());
}

movie::SingleFrameCapture NumberedCapture::operations() {
    // The callbacks hold this, so the capture must stay in place for as long as they may be
    // called.
    return {[this] { writer_.open(file_, format_, 66667); },
            [this] {
                const QByteArray frame = numberedFrame(next_++);
                writer_.appendFrame(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                    static_cast<std::size_t>(frame.size()));
                frames.push_back(frame);
            },
            [this] { writer_.close(); }};
}

// take is declared before capture, so its state exists when capture asks for the file name.
NumberedTake::NumberedTake(movie::FrameFlush flush, const movie::PartLimits& limits)
    : take(flush), capture(take.state->CaptureFile) {
    take.useCapture(capture.operations());
    take.assembly->SetPartLimits(limits);
    take.start();
}

std::vector<QByteArray> NumberedTake::frames() const {
    // Needs at least two captured frames; the first one returned is numbered 2.
    return {capture.frames.begin() + 2, capture.frames.end()};
}

void expectEveryReaderPlays(const QString& path, const std::vector<QByteArray>& frames) {
    const std::vector<std::string> hashes = topDownHashes(frames);
    EXPECT_EQ(testsupport::ffprobeFrameCount(path), std::ssize(frames));
    EXPECT_EQ(printable(testsupport::ffmpegFrameHashes(path)), hashes);
    EXPECT_EQ(printable(testsupport::gstreamerFrameHashes(path)), hashes);
    // These frames come back bottom-up like the kept copies, so they get the same flip before
    // comparing.
    EXPECT_EQ(topDownHashes(aviLibraryFrames(path, NumberedFrameBytes)), hashes);
}

void expectTheRescueFindsItWhole(const take::TakeState& take) {
    const std::vector<take::FrameIndexEntry> found = completePartedFrames(take.PlayFile);
    const auto frames = take::TakeFrames(take);
    // A differing count ends the check here, before the loop could index past the end of found.
    ASSERT_EQ(found.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(found[i].offset, frames[i].offset) << "frame " << i;
        EXPECT_EQ(found[i].size, frames[i].size) << "frame " << i;
    }
}

} // namespace movietest
