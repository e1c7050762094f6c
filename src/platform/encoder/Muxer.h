#pragma once
// One encoded video stream in a container file written through the program's sink: packets
// go out as the encoder gives them, the header first and the trailer at the end.

#include "platform/encoder/Av.h"
#include "platform/encoder/Module.h"

#include <QString>

#include <optional>

namespace encoder::av {

class Muxer {
public:
    // Throws EncodeError.
    Muxer(std::unique_ptr<MovieSink> file, const Settings& settings);
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    // Encodes one picture as the next of the movie (its pts set here).
    void send(AVFrame& frame);
    // Drains the encoder, writes the trailer and puts the file on the disk.
    void finish();

private:
    static int writeOut(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seekOut(void* opaque, std::int64_t offset, int whence);
    void openContainer();
    void encode(AVFrame* frame);
    int checked(int result, const char* what);

    std::unique_ptr<MovieSink> file_;
    std::int64_t position_ = 0;
    std::optional<EncodeError> fileError_; // what the file layer said when a write failed
    Settings settings_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    CodecContext encoder_;
    Packet packet_ = newPacket();
    std::int64_t next_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
};

} // namespace encoder::av
