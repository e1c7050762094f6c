#pragma once
// What a camera offers: its own pixel formats, each at its sizes and frame intervals, and how
// the capture facility takes each one: MJPG kept compressed, YUYV as YUY2, anything else
// converted to 24-bit RGB by libv4l2.

#include "platform/avicap/file/VideoFormat.h"
#include "platform/avicap/v4l2/V4l2Io.h"

#include <QString>

#include <cstdint>
#include <linux/videodev2.h>
#include <vector>

namespace avicap {

enum class CameraKind { Yuy2, Mjpg, Rgb24 };

struct CameraMode {
    std::uint32_t pixelFormat = 0; // the camera's own
    int width = 0;
    int height = 0;
    std::vector<v4l2_fract> intervals; // fastest first; empty when the camera does not say

    CameraKind kind() const;
    // The pixel format asked of the device for this mode.
    std::uint32_t captureFormat() const;
    // Frames a second at the fastest interval; 0 when unknown.
    double bestRate() const;
};

double framesPerSecond(const v4l2_fract& interval);
QString fourCCText(std::uint32_t code);
QString cameraKindName(const CameraMode& mode);

// Every format, size and interval the device reports (the formats libv4l2 makes up are left
// out: the kinds above already say how each format is taken).
std::vector<CameraMode> enumerateModes(V4l2Io& io, int fd);

// Modes in the order they are tried: the largest size at 10 frames a second or more first
// (YUY2 before MJPG before converted at the same size), then the slower ones, fastest first.
std::vector<std::size_t> preferredModes(const std::vector<CameraMode>& modes);

// The kind of frames the device delivers in this V4L2 format, when it is one of ours.
bool cameraKindOf(std::uint32_t pixelFormat, CameraKind& kind);

// The capture format of frames of this kind and size; sizeImage is the device's buffer size.
VideoFormat cameraVideoFormat(CameraKind kind, int width, int height, std::uint32_t sizeImage);

} // namespace avicap
