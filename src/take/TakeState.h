#pragma once
// The shared values of the current take. One record lives as long as the program; the main
// window owns it and the subsystems read and write it.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace take {

// The most frames a movie holds: 32,000 in its first part, the rest in the parts after it.
inline constexpr int MaxFrames = 1000000;
// The farthest a marker can trail the newest frame.
inline constexpr std::int32_t MaxTrailDistance = MaxFrames;

// Where frame i of the play file lies: the absolute offset of its "00db" chunk, and the chunk's
// own size field (the frame data, without the 8-byte chunk header).
struct FrameIndexEntry {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
};

// The frames of the play file, frame 0 first. It grows with the take and is not cleared at
// Start: entries past FrameCount are left from an earlier take and never read.
using FrameIndexTable = std::vector<FrameIndexEntry>;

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
    std::int64_t CaptureReadOffset = 0;
    std::int64_t PlayWriteOffset = 0;
    FrameIndexTable FrameIndex;
};

// The index entries of the take's frames: the first FrameCount, as far as the index holds them.
inline std::span<const FrameIndexEntry> TakeFrames(const TakeState& take) {
    const auto count = static_cast<std::size_t>(std::max(take.FrameCount, 0));
    return std::span(take.FrameIndex).first(std::min(count, take.FrameIndex.size()));
}

// The frames given become the index's first entries, the index growing to hold them; what lies
// after them stays. FrameCount is left to the caller; frames do not lie in the index itself.
inline void SetTakeFrames(TakeState& take, std::span<const FrameIndexEntry> frames) {
    if (take.FrameIndex.size() < frames.size()) {
        take.FrameIndex.resize(frames.size());
    }
    std::copy(frames.begin(), frames.end(), take.FrameIndex.begin());
}

} // namespace take
