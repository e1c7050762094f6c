/*
 * Encodes pictures and muxes them into a container whose bytes reach the sink through FFmpeg's I/O
 * callbacks. The constructor opens the container, the encoder and the stream and writes the
 * header; then comes one send for each picture, and finish drains the encoder and closes the file.
 * An exception must not pass through FFmpeg's C code, so the callbacks store the sink's error and
 * return an error number, and the check after the FFmpeg call throws the stored error.
 */
#include "platform/encoder/Muxer.h"

#include <QFile>

extern "C" {
#include <libavutil/mem.h>
}

#include <cstdio>

namespace encoder::av {
namespace {

constexpr int OutBufferBytes = 1 << 16;

const char* containerOf(Codec codec) {
    switch (codec) {
    case Codec::H264:
        return "mp4";
    case Codec::Vp9:
        return "webm";
    case Codec::Gif:
        return "gif";
    case Codec::Ffv1:
        return "matroska";
    case Codec::Png:
    case Codec::Jpeg:
        break;
    }
    return nullptr;
}

} // namespace

Muxer::Muxer(std::unique_ptr<MovieSink> file, const Settings& settings)
    : file_(std::move(file)), settings_(settings) {
    if (const QString refused = checkSettings(settings); !refused.isEmpty()) {
        fail(refused);
    }
    openContainer();
}

Muxer::~Muxer() {
    // The GIF muxer frees the picture it holds back only in its trailer, which is cheap; the
    // others free everything with the context.
    if (format_ && headerWritten_ && !finished_ && settings_.codec == Codec::Gif) {
        av_write_trailer(format_);
    }
    if (format_) {
        if (format_->pb) {
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
        avformat_free_context(format_);
    }
}

void Muxer::openContainer() {
    const char* container = containerOf(settings_.codec);
    if (!container) {
        fail(QStringLiteral("A still picture format makes no movie."));
    }
    check(avformat_alloc_output_context2(&format_, nullptr, container, nullptr),
          "set up the movie file");
    // The muxer reads the movie back through its name to put MP4's index at the front.
    format_->url = av_strdup(QFile::encodeName(file_->hostPath()).constData());
    auto* buffer = static_cast<unsigned char*>(av_malloc(OutBufferBytes));
    // The null is the read callback, which a context that only writes does not need. FFmpeg may
    // replace the buffer later, so the destructor frees pb->buffer and not this pointer.
    format_->pb = avio_alloc_context(buffer, OutBufferBytes, 1, this, nullptr, &Muxer::writeOut,
                                     &Muxer::seekOut);
    if (!buffer || !format_->pb) {
        av_free(buffer);
        fail(QStringLiteral("Out of memory for the movie file."));
    }
    // Some containers keep the codec's setup data in their own header and not in the stream; the
    // encoder has to know this before it is opened.
    const bool globalHeader = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    encoder_ = openEncoder(settings_, globalHeader);
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) {
        fail(QStringLiteral("Out of memory for the movie's stream."));
    }
    // Only a wish: avformat_write_header may choose another time base, which is why encode
    // rescales each packet.
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    stream_->r_frame_rate = encoder_->framerate;
    stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()),
          "describe the movie's stream");
    AVDictionary* options = nullptr;
    if (settings_.codec == Codec::H264) {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int written = avformat_write_header(format_, &options);
    // The call leaves the options it did not use in the dictionary, which is freed before the
    // check because the check may throw.
    av_dict_free(&options);
    checked(written, "write the movie's header");
    headerWritten_ = true;
}

// A failed write keeps the file layer's own text: it names the file and the reason.
int Muxer::checked(int result, const char* what) {
    if (result < 0 && fileError_) {
        throw *fileError_;
    }
    return check(result, what);
}

int Muxer::writeOut(void* opaque, std::uint8_t* bytes, int size) {
    auto* self = static_cast<Muxer*>(opaque);
    try {
        self->file_->write(bytes, static_cast<std::size_t>(size));
        // Moves only after a write that succeeded, so that SEEK_CUR counts from the sink's real
        // place.
        self->position_ += size;
        return size;
    } catch (const EncodeError& e) {
        self->fileError_ = e;
        return AVERROR(EIO);
    }
}

std::int64_t Muxer::seekOut(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Muxer*>(opaque);
    try {
        // AVSEEK_FORCE is a flag that may be mixed into whence, so it is masked off first.
        // AVSEEK_SIZE asks for the length and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->file_->length();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            // With the position at 1000, an offset of -200 becomes 800, counted from the start as
            // the sink wants it.
            offset += self->position_;
            break;
        case SEEK_END:
            offset += self->file_->length();
            break;
        default:
            return AVERROR(EINVAL);
        }
        self->file_->seek(offset);
        self->position_ = offset;
        return offset;
    } catch (const EncodeError& e) {
        self->fileError_ = e;
        return AVERROR(EIO);
    }
}

void Muxer::send(AVFrame& frame) {
    // Counts the pictures from 0 in units of the encoder's time base.
    frame.pts = next_++;
    encode(&frame);
}

// Sends one picture, or null to begin draining, then takes out each packet that is ready. EAGAIN
// means that the encoder wants another picture first and EOF that it is drained; both end the loop
// without an error.
void Muxer::encode(AVFrame* frame) {
    checked(avcodec_send_frame(encoder_.get(), frame), "encode a picture");
    for (;;) {
        const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        checked(got, "encode a picture");
        if (packet_->duration == 0) {
            packet_->duration = 1; // every picture stands for one period of the movie's rate
        }
        // With an encoder time base of 1/25 and a stream time base of 1/1000, for example, pts 3
        // becomes 120.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // The call takes over the packet's data and leaves the packet blank, so the loop can use
        // it again without an unref.
        checked(av_interleaved_write_frame(format_, packet_.get()), "write the movie");
    }
}

void Muxer::finish() {
    if (finished_) {
        return;
    }
    // Set before the work, so that after a failure neither a second call nor the destructor writes
    // the trailer again.
    finished_ = true;
    encode(nullptr);
    checked(av_write_trailer(format_), "finish the movie");
    // avio_flush returns nothing, so a failure of the last bytes shows only in pb->error. The sink
    // closes the file and therefore comes last.
    avio_flush(format_->pb);
    checked(format_->pb->error, "finish the movie");
    file_->finish();
}

} // namespace encoder::av
