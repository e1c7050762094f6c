/*
 * Makes colour tables for 8-bit pictures, either from fixed arithmetic or from the pixels of
 * sample frames. For sample frames, one pass over the pixels fills a coarse histogram and, beside
 * it, a set of exact colours that stops growing once it passes the limit. If the set stayed within
 * the limit, it becomes the palette. Otherwise the occupied bins go into one index list, and
 * boxes, which are ranges of that list, are split until there are enough of them. A split reorders
 * the list only inside its own box, so the ranges of the other boxes stay valid.
 */
#include "platform/avicap/formats/Palette.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace avicap {
namespace {

// Arguments come as red, green, blue, but RGBQUAD stores blue first, so the order is turned round
// here.
win::RGBQUAD quad(int r, int g, int b) {
    return {static_cast<win::BYTE>(b), static_cast<win::BYTE>(g), static_cast<win::BYTE>(r), 0};
}

// Median cut works on a histogram of 6 bits per channel; every bin keeps the sums of the exact
// channel values of its pixels, so a box's colour is the true mean of the pixels it holds.
constexpr int BinBits = 6;
constexpr int BinSide = 1 << BinBits;

// The sums need 64 bits: nine 1920x1080 frames of one bright colour already bring 255 times their
// pixel count past 32 bits.
struct Bin {
    std::uint64_t count = 0;
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
};

// Red takes the top six bits of the index, green the middle six and blue the lowest. The colour
// (255, 128, 3) gives 63, 32 and 0, so its bin is 63 * 4096 + 32 * 64 = 260096.
int binOf(QRgb c) {
    constexpr int shift = 8 - BinBits;
    return ((qRed(c) >> shift) << (2 * BinBits)) | ((qGreen(c) >> shift) << BinBits) |
           (qBlue(c) >> shift);
}

// Undoes binOf for one channel: axis 0 is red (shift 12), axis 1 green (shift 6), axis 2 blue (no
// shift).
int axisValue(int bin, int axis) { return (bin >> (BinBits * (2 - axis))) & (BinSide - 1); }

// Pixels of the frames gathered once: the histogram, and the exact distinct colours for as long
// as there are no more of them than the palette may hold.
class Census {
public:
    explicit Census(std::size_t limit) : bins_(std::size_t{1} << (3 * BinBits)), limit_(limit) {}

    void add(const QImage& frame) {
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                addPixel(row[x] & 0xFFFFFFu);
            }
        }
    }

    std::vector<Bin>& bins() { return bins_; }
    bool fewColours() const { return !overflowed_; }
    std::vector<QRgb> distinct() const {
        std::vector<QRgb> out(distinct_.begin(), distinct_.end());
        // The set's own order is unspecified; sorting makes the palette the same on every run.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    void addPixel(QRgb c) {
        Bin& bin = bins_[binOf(c)];
        ++bin.count;
        bin.red += qRed(c);
        bin.green += qGreen(c);
        bin.blue += qBlue(c);
        // last_ saves a set lookup inside runs of one colour. The test for an empty set is needed
        // because last_ starts as 0, which is also black: a first black pixel would otherwise be
        // left out.
        if (!overflowed_ && (distinct_.empty() || c != last_)) {
            distinct_.insert(c);
            overflowed_ = distinct_.size() > limit_;
            last_ = c;
        }
    }

    std::vector<Bin> bins_;
    std::size_t limit_;
    std::unordered_set<QRgb> distinct_;
    QRgb last_ = 0;
    bool overflowed_ = false;
};

// A box is a run [begin, end) of the occupied bins, which splitting keeps sorted by one axis.
struct Box {
    std::size_t begin;
    std::size_t end;
    std::uint64_t count;
    int longestAxis;
    int extent; // length of the longest side, in bins

    // A box of one bin cannot be split and scores 0, which medianCut reads as the sign to stop.
    // Otherwise many pixels and a long side both raise the score: 100 pixels with extent 3 give
    // 400.
    std::uint64_t score() const { return end - begin < 2 ? 0 : count * (extent + 1u); }
};

Box measure(const std::vector<int>& occupied, const std::vector<Bin>& bins, std::size_t begin,
            std::size_t end) {
    int lo[3] = {BinSide, BinSide, BinSide};
    int hi[3] = {-1, -1, -1};
    std::uint64_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        count += bins[occupied[i]].count;
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], axisValue(occupied[i], axis));
            hi[axis] = std::max(hi[axis], axisValue(occupied[i], axis));
        }
    }
    int longest = 0;
    for (int axis = 1; axis < 3; ++axis) {
        // The strict comparison settles ties in the order red, green, blue.
        if (hi[axis] - lo[axis] > hi[longest] - lo[longest]) {
            longest = axis;
        }
    }
    return {begin, end, count, longest, hi[longest] - lo[longest]};
}

// Splits a box at the pixel-weighted median of its longest axis; both halves keep a bin.
std::size_t splitRange(std::vector<int>& occupied, const std::vector<Bin>& bins, const Box& box) {
    const int axis = box.longestAxis;
    std::sort(occupied.begin() + box.begin, occupied.begin() + box.end, [axis](int a, int b) {
        const int va = axisValue(a, axis);
        const int vb = axisValue(b, axis);
        // Ties fall back to the bin number, because std::sort keeps no order among equals and the
        // cut could then vary.
        return va != vb ? va < vb : a < b;
    });
    std::uint64_t below = 0;
    // The box must hold at least two bins. Starting at begin + 1 and stopping at end - 1 leaves a
    // bin on each side: counts 5, 1, 1, 1 cut after the first bin, and 1, 1, 1, 5 cut before the
    // last.
    std::size_t cut = box.begin + 1;
    for (; cut < box.end - 1; ++cut) {
        below += bins[occupied[cut - 1]].count;
        if (2 * below >= box.count) {
            break;
        }
    }
    return cut;
}

win::RGBQUAD meanColour(const std::vector<int>& occupied, const std::vector<Bin>& bins,
                        const Box& box) {
    Bin sum;
    for (std::size_t i = box.begin; i < box.end; ++i) {
        const Bin& b = bins[occupied[i]];
        sum.count += b.count;
        sum.red += b.red;
        sum.green += b.green;
        sum.blue += b.blue;
    }
    const auto mean = [&](std::uint64_t total) {
        // Adding half the count rounds to nearest. The count is never 0, since only occupied bins
        // reach a box.
        return static_cast<int>((total + sum.count / 2) / sum.count);
    };
    return quad(mean(sum.red), mean(sum.green), mean(sum.blue));
}

std::vector<win::RGBQUAD> medianCut(std::vector<Bin>& bins, std::size_t colours) {
    std::vector<int> occupied;
    for (int i = 0; i < static_cast<int>(bins.size()); ++i) {
        if (bins[i].count > 0) {
            occupied.push_back(i);
        }
    }
    std::vector<Box> boxes{measure(occupied, bins, 0, occupied.size())};
    while (boxes.size() < colours) {
        const auto widest = std::max_element(
            boxes.begin(), boxes.end(), [](auto& a, auto& b) { return a.score() < b.score(); });
        // Every box is down to one bin, so the palette may be shorter than asked: 300 exact
        // colours lying in 5 bins give 5 entries.
        if (widest->score() == 0) {
            break;
        }
        // A copy, because *widest is overwritten with the left half before the right half is
        // measured up to box.end.
        const Box box = *widest;
        const std::size_t cut = splitRange(occupied, bins, box);
        *widest = measure(occupied, bins, box.begin, cut);
        boxes.push_back(measure(occupied, bins, cut, box.end));
    }
    std::vector<win::RGBQUAD> palette;
    for (const Box& box : boxes) {
        palette.push_back(meanColour(occupied, bins, box));
    }
    return palette;
}

} // namespace

std::vector<win::RGBQUAD> defaultPalette() {
    std::vector<win::RGBQUAD> palette;
    palette.reserve(256);
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.push_back(quad(r * 51, g * 51, b * 51));
            }
        }
    }
    for (int i = 1; i <= 40; ++i) {
        // Adding 20 rounds the division by 41; the greys run from 6 to 249, and with the cube's
        // 216 colours they make 256.
        const int v = (i * 255 + 20) / 41;
        palette.push_back(quad(v, v, v));
    }
    return palette;
}

std::vector<win::RGBQUAD> buildPalette(const std::vector<QImage>& frames, int colours) {
    const auto limit =
        static_cast<std::size_t>(std::clamp(colours, MinPaletteColours, MaxPaletteColours));
    Census census(limit);
    for (const QImage& frame : frames) {
        census.add(frame);
    }
    // Frames without pixels also end here with an empty palette, so medianCut never divides by a
    // zero count.
    if (census.fewColours()) {
        std::vector<win::RGBQUAD> palette;
        for (QRgb c : census.distinct()) {
            palette.push_back(quad(qRed(c), qGreen(c), qBlue(c)));
        }
        return palette;
    }
    return medianCut(census.bins(), limit);
}

bool samePalette(const std::vector<win::RGBQUAD>& a, const std::vector<win::RGBQUAD>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
    });
}

} // namespace avicap
