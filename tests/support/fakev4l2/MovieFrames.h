#pragma once
// The fake camera's pictures in a movie (or capture file), as an outside reader decodes them:
// ffmpeg turns every frame into grey, and the counter and grey level are read from that.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace fakev4l2 {

struct FilmedFrame {
    std::optional<std::uint32_t> counter; // nothing when the picture shows none
    int grey = -1;                        // of the lower half, 0 to 255
};

// Empty when ffmpeg cannot read the file.
std::vector<FilmedFrame> filmedFrames(const QString& file);

} // namespace fakev4l2
