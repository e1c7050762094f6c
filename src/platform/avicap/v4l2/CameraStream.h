#pragma once
// A streaming camera's memory-mapped buffers: asked for, mapped and queued at start, taken
// back and unmapped at stop. dequeue() never waits; the caller waits through the event loop or
// poll() on the descriptor.

#include "platform/avicap/v4l2/V4l2Io.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace avicap {

class CameraStream {
public:
    static constexpr std::uint32_t BufferCount = 4;

    struct Frame {
        std::uint32_t index = 0;
        const std::uint8_t* data = nullptr;
        std::size_t bytes = 0;
    };

    CameraStream(V4l2Io& io, int fd) : io_(io), fd_(fd) {}
    ~CameraStream() { stop(); }
    CameraStream(const CameraStream&) = delete;
    CameraStream& operator=(const CameraStream&) = delete;

    // 0, or the errno of the call that failed (everything done so far is undone).
    int start();
    void stop();
    bool running() const { return running_; }

    // The next filled buffer; nothing with EAGAIN when none is ready yet, without asking the
    // device when its descriptor says so.
    std::optional<Frame> dequeue(int& error);
    // Gives a dequeued buffer back to the camera; 0 or the errno.
    int requeue(std::uint32_t index);

private:
    struct Mapping {
        void* start = nullptr;
        std::size_t length = 0;
    };
    int mapAndQueue();

    V4l2Io& io_;
    int fd_;
    bool running_ = false;
    std::vector<Mapping> buffers_;
};

} // namespace avicap
