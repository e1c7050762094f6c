/*
 * Chooses the writer for a movie by its codec: GIF gets the one that studies the pictures for a
 * palette first, while the others get one that converts and encodes each picture as it arrives.
 */
#include "platform/encoder/GifMovie.h"
#include "platform/encoder/Muxer.h"

namespace encoder {
namespace {

// A movie whose pictures go to the encoder as they come.
class PlainMovie : public MovieWriter {
public:
    PlainMovie(std::unique_ptr<MovieSink> file, const Settings& s)
        : muxer_(std::move(file), s), scaler_(av::pixelFormatOf(s.codec), s.width, s.height),
          frame_(av::newPicture(av::pixelFormatOf(s.codec), s.width, s.height)) {}

    void write(const Picture& picture, int copies) override {
        scaler_.convert(picture, *frame_);
        // One conversion serves all copies. Each send gives the frame the next pts, so 3 copies
        // fill three periods of the movie and 0 copies leave the picture out.
        for (int i = 0; i < copies; ++i) {
            muxer_.send(*frame_);
        }
    }
    void finish() override { muxer_.finish(); }

private:
    av::Muxer muxer_;
    av::Scaler scaler_;
    av::Frame frame_;
};

} // namespace

std::unique_ptr<MovieWriter> av::makeMovieWriter(std::unique_ptr<MovieSink> file,
                                                 const Settings& settings) {
    if (settings.codec == Codec::Gif) {
        return std::make_unique<av::GifMovie>(std::move(file), settings);
    }
    return std::make_unique<PlainMovie>(std::move(file), settings);
}

} // namespace encoder
