#pragma once
// A file a camera made for a grabbed frame beside the frame itself (a still camera's JPEG and
// RAW file), as it came from the camera.

#include <QString>

#include <cstdint>
#include <vector>

namespace avicap {

struct FrameOriginal {
    QString name;
    std::vector<std::uint8_t> bytes;
};

} // namespace avicap
