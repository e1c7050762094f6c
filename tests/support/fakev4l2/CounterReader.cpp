// Reads the frame counters of the fake camera's pictures from raw 8-bit grey frames on standard
// input (as `ffmpeg -i movie.avi -f rawvideo -pix_fmt gray -` writes them) and prints one line
// a frame: the counter, or "-" when the picture shows none.
// Usage: fakev4l2_counters WIDTH HEIGHT

#include "support/fakev4l2/Picture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT < frames\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0) {
        return 2;
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height);
    while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        if (const auto counter = fakev4l2::readCounter(frame.data(), width, height, width)) {
            std::printf("%u\n", *counter);
        } else {
            std::printf("-\n");
        }
    }
    return 0;
}
