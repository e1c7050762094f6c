#pragma once
// What the fake camera films: its frame counter as a grid of black and white cells over the
// top half (the counter's 32 bits, then the same bits inverted, so that a reader can tell a
// counter from a damaged or foreign picture), and the lower half at the grey level its
// brightness control sets. The cells are large enough to come through JPEG and libv4lconvert.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fakev4l2 {

inline constexpr int CounterColumns = 16;
inline constexpr int CounterRows = 4; // two of the bits, two of the inverted bits

// The picture's luma, width x height, top row first.
std::vector<std::uint8_t> lumaPicture(std::uint32_t counter, int width, int height, int grey);

// The frame as the camera sends it in pixelFormat (YUYV, UYVY or MJPG); lines of the packed
// formats are bytesPerLine long. Empty for a format the camera cannot make.
std::vector<std::uint8_t> framePicture(std::uint32_t pixelFormat, std::uint32_t counter, int width,
                                       int height, std::uint32_t bytesPerLine, int grey);

// The counter a picture shows, read from its luma (step bytes from one pixel to the next,
// stride from one row to the next); nothing when the cells do not hold one.
std::optional<std::uint32_t> readCounter(const std::uint8_t* luma, int width, int height,
                                         std::ptrdiff_t stride, std::ptrdiff_t step = 1);

// The grey level of the lower half, read the same way.
int readGrey(const std::uint8_t* luma, int width, int height, std::ptrdiff_t stride,
             std::ptrdiff_t step = 1);

} // namespace fakev4l2
