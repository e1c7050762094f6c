/*
 * Draws a test picture as luma, wraps it in the pixel format asked for, and reads the counter and
 * grey level back out of luma. Drawing and reading share cellAt for the grid's geometry, but each
 * works out a cell's bit itself, so cellIsWhite and readCounter must change together. Nothing is
 * kept between calls.
 */
#include "support/fakev4l2/Picture.h"

#include <algorithm>
#include <linux/videodev2.h>
#include <turbojpeg.h>

namespace fakev4l2 {
namespace {

// Both levels lie far from the 128 at which readCounter splits them, which leaves room for
// compression and scaling to shift them.
constexpr std::uint8_t Black = 16;
constexpr std::uint8_t White = 235;

struct Cell {
    int x, y, width, height;
};

// Divisions round down: 640x480 gives cells of 40x60, while at width 650 the last 10 columns
// belong to no cell and stay grey.
Cell cellAt(int column, int row, int width, int height) {
    const int w = width / CounterColumns;
    const int h = height / 2 / CounterRows;
    return {column * w, row * h, w, h};
}

// Row 0 and 1 hold the counter from its highest bit; rows 2 and 3 the same bits inverted.
bool cellIsWhite(std::uint32_t counter, int column, int row) {
    // Row 1, column 0 gives 31 - 16 = bit 15; row 3, column 0 gives the same bit, shown inverted.
    const int bit = 31 - ((row % 2) * CounterColumns + column);
    const bool set = ((counter >> bit) & 1u) != 0;
    return row < 2 ? set : !set;
}

int cellMean(const std::uint8_t* luma, const Cell& c, std::ptrdiff_t stride, std::ptrdiff_t step) {
    // The middle half of the cell: its edges blur in JPEG and in scaling.
    const int x0 = c.x + c.width / 4;
    const int y0 = c.y + c.height / 4;
    // At least one pixel is sampled, so the division below never has a zero divisor.
    const int w = std::max(1, c.width / 2);
    const int h = std::max(1, c.height / 2);
    long sum = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            sum += luma[y * stride + x * step];
        }
    }
    return static_cast<int>(sum / (static_cast<long>(w) * h));
}

// Needs bytesPerLine of at least 2 * width, or the last line would run past the buffer; bytes
// beyond the pixels stay zero.
void packYuv422(const std::vector<std::uint8_t>& luma, int width, int height,
                std::uint32_t bytesPerLine, bool lumaFirst, std::vector<std::uint8_t>& out) {
    out.assign(static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = out.data() + static_cast<std::size_t>(bytesPerLine) * y;
        const std::uint8_t* row = luma.data() + static_cast<std::size_t>(width) * y;
        for (int x = 0; x < width; ++x) {
            line[2 * x + (lumaFirst ? 0 : 1)] = row[x];
            line[2 * x + (lumaFirst ? 1 : 0)] = 128; // no colour
        }
    }
}

std::vector<std::uint8_t> jpeg(const std::vector<std::uint8_t>& luma, int width, int height) {
    // 4:2:2 halves the chroma width and keeps the full height; one plane of neutral 128 serves as
    // both Cb and Cr.
    const std::vector<std::uint8_t> chroma(static_cast<std::size_t>((width + 1) / 2) * height, 128);
    const unsigned char* planes[3] = {luma.data(), chroma.data(), chroma.data()};
    unsigned char* data = nullptr;
    unsigned long size = 0;
    tjhandle coder = tjInitCompress();
    // With data null, TurboJPEG allocates the output itself, hence tjFree below. A failure leaves
    // the result empty.
    const int failed = tjCompressFromYUVPlanes(coder, planes, width, nullptr, height, TJSAMP_422,
                                               &data, &size, 90, 0);
    tjDestroy(coder);
    std::vector<std::uint8_t> out;
    if (failed == 0) {
        out.assign(data, data + size);
    }
    tjFree(data);
    return out;
}

} // namespace

std::vector<std::uint8_t> lumaPicture(std::uint32_t counter, int width, int height, int grey) {
    // Grey fills everything first, so whatever the cells don't cover keeps it, the lower half
    // included.
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height,
                                   static_cast<std::uint8_t>(std::clamp(grey, 0, 255)));
    for (int row = 0; row < CounterRows; ++row) {
        for (int column = 0; column < CounterColumns; ++column) {
            const Cell c = cellAt(column, row, width, height);
            const std::uint8_t level = cellIsWhite(counter, column, row) ? White : Black;
            for (int y = c.y; y < c.y + c.height; ++y) {
                std::fill_n(luma.begin() + static_cast<std::ptrdiff_t>(y) * width + c.x, c.width,
                            level);
            }
        }
    }
    return luma;
}

std::vector<std::uint8_t> framePicture(std::uint32_t pixelFormat, std::uint32_t counter, int width,
                                       int height, std::uint32_t bytesPerLine, int grey) {
    const std::vector<std::uint8_t> luma = lumaPicture(counter, width, height, grey);
    std::vector<std::uint8_t> out;
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        packYuv422(luma, width, height, bytesPerLine, true, out);
        break;
    case V4L2_PIX_FMT_UYVY:
        packYuv422(luma, width, height, bytesPerLine, false, out);
        break;
    case V4L2_PIX_FMT_MJPEG:
        out = jpeg(luma, width, height);
        break;
    default:
        break;
    }
    return out;
}

std::optional<std::uint32_t> readCounter(const std::uint8_t* luma, int width, int height,
                                         std::ptrdiff_t stride, std::ptrdiff_t step) {
    // Smaller pictures would give cells zero pixels wide or high.
    if (width < CounterColumns || height < 2 * CounterRows) {
        return std::nullopt;
    }
    std::uint32_t bits[2] = {0, 0}; // as read, and as read from the inverted rows
    for (int row = 0; row < CounterRows; ++row) {
        for (int column = 0; column < CounterColumns; ++column) {
            const bool white =
                cellMean(luma, cellAt(column, row, width, height), stride, step) > 128;
            std::uint32_t& word = bits[row / 2];
            const int bit = 31 - ((row % 2) * CounterColumns + column);
            word |= static_cast<std::uint32_t>(row < 2 ? white : !white) << bit;
        }
    }
    // An evenly lit picture fails here: at 128 no cell counts as white, so the first word is 0 and
    // the second has all its bits set.
    if (bits[0] != bits[1]) {
        return std::nullopt;
    }
    return bits[0];
}

int readGrey(const std::uint8_t* luma, int width, int height, std::ptrdiff_t stride,
             std::ptrdiff_t step) {
    // Treats the lower half as one big cell, so only its middle counts: for 640x480, columns 160
    // to 479 and rows 300 to 419.
    return cellMean(luma, {0, height / 2, width, height / 2}, stride, step);
}

} // namespace fakev4l2
