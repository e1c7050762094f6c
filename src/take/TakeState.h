#pragma once
// The shared values of the current take. One record lives as long as the program; the main
// window owns it and the subsystems read and write it.

#include <QString>

#include <array>
#include <cstdint>

namespace take {

inline constexpr int MaxFrames = 32000;
// The farthest a marker can trail the newest frame.
inline constexpr std::int32_t MaxTrailDistance = 32000;

// Where frame i of the play file lies: the absolute offset of its "00db" chunk, and the chunk's
// own size field (the frame data, without the 8-byte chunk header).
struct FrameIndexEntry {
    std::int32_t offset = 0;
    std::uint32_t size = 0;
};

using FrameIndexTable = std::array<FrameIndexEntry, MaxFrames>;

struct TakeState {
    std::int32_t FrameCount = 0;
    std::int32_t CurrentFrame = 0; // FrameCount is the live picture
    std::int32_t InPoint = 0;
    std::int32_t OutPoint = 0;
    std::int32_t NumPoint = 0;
    std::int32_t InTrailDistance = 0;
    std::int32_t OutTrailDistance = 0;
    std::int32_t NumTrailDistance = 0;
    std::int32_t GrabFrames = 1;
    std::int32_t StepSize = 1;
    std::int32_t FramesPerSecond = 15;
    bool LoopOn = false;
    bool PlayingAll = false;
    bool Grabbing = false;
    bool DeviceOpen = false;
    bool DebugView = false;
    std::int32_t VideoWindowWidth = 160;
    std::int32_t VideoWindowHeight = 120;
    char ScratchDrive = 0; // none until the working files are first derived
    QString PlayFile;
    QString CaptureFile;
    std::int32_t CaptureReadOffset = 0;
    std::int32_t PlayWriteOffset = 0;
    FrameIndexTable FrameIndex{};
};

} // namespace take
