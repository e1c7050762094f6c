#pragma once
// An animated GIF with one palette for the whole movie: every picture is studied first for the
// palette, then written dithered onto it.

#include "platform/encoder/Muxer.h"

#include <deque>

namespace encoder::av {

class GifMovie : public MovieWriter {
public:
    GifMovie(std::unique_ptr<MovieSink> file, const Settings& settings);

    bool wantsStudy() const override { return true; }
    void study(const Picture& picture) override;
    void write(const Picture& picture, int copies) override;
    void finish() override;

private:
    AVFilterContext* addFilter(AVFilterGraph& graph, const char* name, const QString& args);
    void openStudy();
    void openDither();
    void pullDithered();

    Settings settings_;
    Muxer muxer_;
    Scaler scaler_;
    Graph study_;
    AVFilterContext* studyIn_ = nullptr;
    AVFilterContext* studyOut_ = nullptr;
    Graph dither_;
    AVFilterContext* ditherIn_ = nullptr;
    AVFilterContext* paletteIn_ = nullptr;
    AVFilterContext* ditherOut_ = nullptr;
    std::deque<int> copies_; // of each picture in the dithering, in order
    std::int64_t nextPts_ = 0;
};

} // namespace encoder::av
