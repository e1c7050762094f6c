#pragma once
// Takes of numbered frames: tiny uncompressed frames that each begin with their number, so that
// no two are alike, and what every reader of the movie makes of them, frame by frame.

#include "movie/MovieTestSupport.h"
#include "movie/PlayFileAssembly.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "take/TakeState.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace movietest {

inline constexpr qsizetype NumberedFrameBytes = 16 * 16 * 3;

// Frame n of a numbered capture.
QByteArray numberedFrame(std::uint32_t n);

// A capture driver stand-in whose frames all differ.
class NumberedCapture {
public:
    explicit NumberedCapture(QString file);
    movie::SingleFrameCapture operations();
    // Every frame captured, the two of the capture file's header first.
    std::vector<QByteArray> frames;

private:
    QString file_;
    avicap::VideoFormat format_;
    avicap::CaptureFileWriter writer_;
    std::uint32_t next_ = 0;
};

// A take of numbered frames; frames() are those it grabbed, in order.
struct NumberedTake {
    explicit NumberedTake(movie::FrameFlush flush, const movie::PartLimits& limits = {});
    std::vector<QByteArray> frames() const;
    Take take;
    NumberedCapture capture;
};

// ffprobe, ffmpeg, GStreamer and our own reader each play exactly these frames.
void expectEveryReaderPlays(const QString& path, const std::vector<QByteArray>& frames);
// The rescue finds the movie complete, its frames the take's: it would keep it as it is.
void expectTheRescueFindsItWhole(const take::TakeState& take);

} // namespace movietest
