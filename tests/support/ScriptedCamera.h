#pragma once
// Scripted V4L2 cameras behind the same calls as libv4l2: formats, sizes, intervals and
// controls as a test lays them out; buffers that fill when the test says time passes (or
// while the driver waits in poll); and the faults of real cameras on demand: held by another
// program, unplugged mid-stream, refusing a format, damaged MJPG frames. Each frame shows its
// number: a white band over the top rows and a grey level below, frameLevel(sequence).

#include "platform/avicap/v4l2/V4l2Devices.h"
#include "platform/avicap/v4l2/V4l2Io.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <linux/videodev2.h>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace testsupport {

struct ScriptedSize {
    int width = 0;
    int height = 0;
    std::vector<v4l2_fract> intervals; // as the camera lists them
};

struct ScriptedFormat {
    std::uint32_t pixelFormat = 0;
    std::vector<ScriptedSize> sizes;
    bool emulated = false; // as libv4l2 lists the formats it converts to
};

struct ScriptedControl {
    v4l2_queryctrl query{};
    std::vector<QString> menu; // names by index, for menus
    std::int32_t value = 0;
    std::uint32_t heldBy = 0; // inactive unless that control has the value freeWhen
    std::int32_t freeWhen = 0;
};

// Rows of the white band at the top of every frame.
inline constexpr int BandRows = 8;
int frameLevel(std::uint32_t sequence);

class ScriptedCamera {
public:
    QString card = QStringLiteral("Scripted Cam");
    QString bus = QStringLiteral("usb-0000:00:14.0-1");
    std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<ScriptedFormat> formats;
    std::vector<ScriptedControl> controls;

    // Faults.
    bool heldByOther = false;        // EBUSY when a format is set or buffers are asked for
    int openError = 0;               // the errno of every open, when not 0
    bool plugged = true;             // false: every call fails with ENODEV
    std::set<std::uint32_t> refused; // formats S_FMT answers with the first one not refused
    std::set<std::uint32_t> damaged; // sequence numbers whose MJPG data does not decode
    // Sequence numbers libv4l2 cannot convert: their dequeue fails with EIO and the buffer goes
    // back to the queue, as libv4l2 answers after failing to convert frames.
    std::set<std::uint32_t> unconvertible;
    bool sendsWhileWaiting = true; // poll() that waits sees a new frame arrive

    // Time passes: the camera fills up to n queued buffers (frames without one are dropped).
    void deliver(int n = 1);
    void unplug();

    // What the driver did.
    std::vector<unsigned long> requests; // every ioctl, in order
    std::vector<std::pair<std::uint32_t, std::int32_t>> controlsSet;
    v4l2_pix_format current{};
    v4l2_fract interval{1, 30};
    bool streaming = false;
    std::uint32_t nextSequence = 0; // of the next frame the camera makes
    int opens = 0;
    int openNow = 0;

    ScriptedControl* control(std::uint32_t id);
    std::int32_t controlValue(std::uint32_t id) { return control(id)->value; }

private:
    friend class ScriptedV4l2;
    struct Buffer {
        std::vector<std::uint8_t> memory;
        std::uint32_t bytesUsed = 0;
        std::uint32_t sequence = 0;
    };
    int answer(unsigned long request, void* arg);
    int setFormat(v4l2_format& f);
    int queryControl(v4l2_queryctrl& q);
    bool inactive(const ScriptedControl& c);
    int requestBuffers(v4l2_requestbuffers& r);
    int dequeue(v4l2_buffer& b);
    void fill(Buffer& b, std::uint32_t sequence) const;
    int fail(int error);

    std::vector<Buffer> buffers_;
    std::deque<std::uint32_t> queued_;
    std::deque<std::uint32_t> done_;
    int wake_ = -1; // the descriptor of the open device: readable while a frame is done
};

// The calls, answered by the cameras at their node paths.
class ScriptedV4l2 : public avicap::V4l2Io {
public:
    void plugIn(const QString& path, std::shared_ptr<ScriptedCamera> camera);
    void unplugNode(const QString& path);

    int open(const QString& path) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(std::size_t length, int fd, std::int64_t offset) override;
    int munmap(void* start, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;

    int polls = 0;

private:
    std::map<QString, std::shared_ptr<ScriptedCamera>> nodes_;
    std::map<int, std::shared_ptr<ScriptedCamera>> open_;
};

// The registry as on a machine with one camera: the camera at index 0, the test scene at 1.
// The machine's own drivers come back when the object goes.
class CameraRegistry {
public:
    CameraRegistry(std::shared_ptr<avicap::V4l2Io> io, const avicap::V4l2Device& device);
    ~CameraRegistry();
    CameraRegistry(const CameraRegistry&) = delete;
    CameraRegistry& operator=(const CameraRegistry&) = delete;
};

// A camera with the usual webcam controls: brightness, exposure (auto and absolute), focus
// (auto and absolute), white balance (auto and temperature), gain and a button.
std::vector<ScriptedControl> webcamControls();

// MJPG and YUYV at the given sizes, each with the given intervals.
ScriptedFormat scriptedFormat(std::uint32_t pixelFormat, std::vector<ScriptedSize> sizes);

} // namespace testsupport
