/*
 * Makes a GIF in two passes, each through its own libavfilter graph. Studied pictures run into
 * palettegen; the first write ends that graph, takes its palette and builds a second graph, where
 * paletteuse dithers the written pictures on their way to the muxer. All studying must therefore
 * come before the first write, and finish drains what the second graph still holds.
 */
#include "platform/encoder/GifMovie.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace encoder::av {
namespace {

Graph newGraph() {
    Graph graph(avfilter_graph_alloc());
    if (!graph) {
        fail(QStringLiteral("Out of memory for the GIF palette."));
    }
    graph->nb_threads = 1;
    return graph;
}

void link(AVFilterContext* from, AVFilterContext* to, unsigned toPad = 0) {
    check(avfilter_link(from, 0, to, toPad), "join the GIF palette's filters");
}

} // namespace

// The source is named as BGRA instead of the scaler's default BGR0, so the pictures' fourth byte,
// 255, counts as opaque alpha.
GifMovie::GifMovie(std::unique_ptr<MovieSink> file, const Settings& settings)
    : settings_(settings), muxer_(std::move(file), settings),
      scaler_(AV_PIX_FMT_BGRA, settings.width, settings.height, AV_PIX_FMT_BGRA) {
    openStudy();
}

// The graph owns the filter returned, so the pointer is good only as long as that graph lives.
AVFilterContext* GifMovie::addFilter(AVFilterGraph& graph, const char* name, const QString& args) {
    AVFilterContext* filter = nullptr;
    const QByteArray text = args.toLatin1();
    check(avfilter_graph_create_filter(&filter, avfilter_get_by_name(name), nullptr,
                                       args.isEmpty() ? nullptr : text.constData(), nullptr,
                                       &graph),
          "set up the GIF palette");
    return filter;
}

// Every colour of every picture counts, and all 256 entries hold colours: no picture of a
// take is transparent.
void GifMovie::openStudy() {
    study_ = newGraph();
    const QString source = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/%4:pixel_aspect=1/1")
                               .arg(settings_.width)
                               .arg(settings_.height)
                               .arg(static_cast<int>(AV_PIX_FMT_BGRA))
                               .arg(settings_.rate);
    studyIn_ = addFilter(*study_, "buffer", source);
    AVFilterContext* gen =
        addFilter(*study_, "palettegen", QStringLiteral("stats_mode=full:reserve_transparent=0"));
    studyOut_ = addFilter(*study_, "buffersink", {});
    link(studyIn_, gen);
    link(gen, studyOut_);
    check(avfilter_graph_config(study_.get(), nullptr), "set up the GIF palette");
}

void GifMovie::study(const Picture& picture) {
    if (!study_) {
        fail(QStringLiteral("The GIF's palette is made before its first picture is written."));
    }
    Frame frame = scaler_.convert(picture);
    frame->pts = nextPts_++;
    // The graph takes over the frame's pixels and leaves the frame empty, so each picture needs a
    // fresh one from the scaler.
    check(av_buffersrc_add_frame(studyIn_, frame.get()), "study a picture for the GIF palette");
}

// Ordered dithering, redrawn only where a picture differs from the one before: the still
// parts of a take do not shimmer from picture to picture.
void GifMovie::openDither() {
    // A null frame marks the end of the input; palettegen gives out its palette only then, since
    // any later picture could change it.
    check(av_buffersrc_add_frame(studyIn_, nullptr), "make the GIF palette");
    Frame palette = newFrame();
    check(av_buffersink_get_frame(studyOut_, palette.get()), "make the GIF palette");
    // The palette frame holds its own reference to its pixels and outlives the graph. studyIn_ and
    // studyOut_ do not, and the empty study_ makes a later study throw.
    study_.reset();

    dither_ = newGraph();
    const QString source = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/%4:pixel_aspect=1/1");
    const int bgra = static_cast<int>(AV_PIX_FMT_BGRA);
    ditherIn_ = addFilter(*dither_, "buffer",
                          source.arg(settings_.width).arg(settings_.height).arg(bgra).arg(settings_.rate));
    paletteIn_ = addFilter(*dither_, "buffer",
                           source.arg(palette->width).arg(palette->height).arg(palette->format).arg(settings_.rate));
    AVFilterContext* use = addFilter(
        *dither_, "paletteuse", QStringLiteral("dither=bayer:bayer_scale=3:diff_mode=rectangle"));
    ditherOut_ = addFilter(*dither_, "buffersink", {});
    // Input 0 of paletteuse takes the pictures, input 1 the palette.
    link(ditherIn_, use, 0);
    link(paletteIn_, use, 1);
    link(use, ditherOut_);
    check(avfilter_graph_config(dither_.get(), nullptr), "set up the GIF dithering");
    palette->pts = 0;
    check(av_buffersrc_add_frame(paletteIn_, palette.get()), "hand over the GIF palette");
    // Ending the palette input tells paletteuse that no further palette will come, so pictures
    // need not wait for one.
    check(av_buffersrc_add_frame(paletteIn_, nullptr), "hand over the GIF palette");
    // The studied pictures advanced the count; the dithering graph's timestamps start again at 0.
    nextPts_ = 0;
}

void GifMovie::write(const Picture& picture, int copies) {
    if (!dither_) {
        openDither();
    }
    Frame frame = scaler_.convert(picture);
    frame->pts = nextPts_++;
    // The count waits in a queue because the graph may give a picture out later than it went in.
    // After writes with 3 and 1 copies, the first dithered picture takes the 3 and the next the 1.
    // A count of 0 still passes through the dithering but sends nothing to the muxer.
    copies_.push_back(copies);
    check(av_buffersrc_add_frame(ditherIn_, frame.get()), "dither a picture for the GIF");
    pullDithered();
}

void GifMovie::pullDithered() {
    Frame dithered = newFrame();
    for (;;) {
        const int got = av_buffersink_get_frame(ditherOut_, dithered.get());
        // Neither is a failure, though both are negative: the graph wants more input, or it has
        // ended. They must be caught before check, which would throw.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        check(got, "dither a picture for the GIF");
        const int copies = copies_.empty() ? 1 : copies_.front();
        if (!copies_.empty()) {
            copies_.pop_front();
        }
        for (int i = 0; i < copies; ++i) {
            muxer_.send(*dithered);
        }
        // Lets go of the pixels so that the same frame can receive the next picture.
        av_frame_unref(dithered.get());
    }
}

void GifMovie::finish() {
    // Without a single write there is no dithering graph to drain, and only the muxer is finished.
    if (dither_) {
        check(av_buffersrc_add_frame(ditherIn_, nullptr), "dither the GIF's last picture");
        pullDithered();
    }
    muxer_.finish();
}

} // namespace encoder::av
