#pragma once
// A V4L2 camera below libv4l2. The library reaches the kernel only through syscall(), so this
// answers syscall() (and close()) for the camera's node: the descriptor is an eventfd, readable
// exactly while a filled buffer waits to be dequeued, so poll() and socket notifiers run in the
// kernel unchanged; the buffers live in a memfd, so their mappings are real shared memory. A
// thread of the camera's own fills the queued buffers at the frame rate, as the hardware would.
//
// The test drives the camera (faults on request) and reads back what the device was told and
// what it sent. Every picture shows its frame counter (Picture.h); counters go up by one for
// each frame the camera puts in a buffer, across streams and reconnections.

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakev4l2 {

struct Mode {
    std::uint32_t pixelFormat = V4L2_PIX_FMT_YUYV; // YUYV, UYVY or MJPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> rates; // frames a second, fastest first
};

struct Control {
    std::uint32_t id = 0;
    std::uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::string name;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    std::map<std::int32_t, std::string> menu; // of a menu: the items it has (gaps are normal)
    std::uint32_t heldBy = 0;                 // inactive unless that control has the value below
    std::int32_t freeWhen = 0;
    std::int32_t value = 0;
};

// Ways a frame comes out damaged.
enum class Damage {
    Garbage,   // MJPG: start and end markers with noise between (raw frames: flagged)
    Half,      // the first half of the frame only (MJPG without its end marker)
    NoEnd,     // MJPG: the whole picture but its end marker (raw frames: flagged)
    ErrorFlag, // the frame whole, but flagged as damaged by the driver
};

struct Setup {
    std::string card = "Fake Camera";
    std::string bus = "usb-fake-1";
    std::string driver = "fakecam";
    // YUYV and MJPG at two sizes and two rates each.
    std::vector<Mode> modes = {
        {V4L2_PIX_FMT_YUYV, 320, 240, {30, 15}},
        {V4L2_PIX_FMT_YUYV, 160, 120, {30, 15}},
        {V4L2_PIX_FMT_MJPEG, 320, 240, {30, 15}},
        {V4L2_PIX_FMT_MJPEG, 160, 120, {30, 15}},
    };
    // Integer, menu and boolean controls, and two held by an automatic mode.
    std::vector<Control> controls = standardControls();
    std::uint32_t linePadding = 0; // bytes after each line of the packed formats
    // Sizes the camera lists but, asked for, answers with another one.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>
        adjusted;

    static std::vector<Control> standardControls();
};

// Something the device was told or did, in order. Lines as the event log writes them.
struct Event {
    std::chrono::system_clock::time_point at;
    std::string text; // "open", "s_fmt YUYV 320x240", "s_parm 15", "streamon", "s_ctrl 0x00980900
                      // 140", "frame 12", "frame 13 damaged", "dqbuf 12", "streamoff", "close", ...
};

class Camera;
class OpenFile;

// The camera plugged in at a node for the length of a test: the node file is made (and its
// persistent name under by-id, when given) and the camera answers there through libv4l2.
class FakeCamera {
public:
    explicit FakeCamera(const std::string& node, Setup setup = {},
                        const std::string& persistentName = {});
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    Camera& operator*() const { return *camera_; }
    Camera* operator->() const { return camera_.get(); }

private:
    std::shared_ptr<Camera> camera_;
};

class Camera : public std::enable_shared_from_this<Camera> {
public:
    Camera(std::string node, Setup setup, std::string persistentName);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // --- Driven by the test ---

    // Gone as a camera unplugged: its node and persistent name vanish, every call on a
    // descriptor still open fails with ENODEV and the descriptor reads as ready.
    void unplug();
    // Back at the node given (with the persistent name pointing there), or at its old one.
    void plugBack(const std::string& node = {});
    // EBUSY for every open, as a camera another program holds alone.
    void setBusyAtOpen(bool busy);
    // EBUSY when a stream is started, as a camera another program streams from.
    void setBusyAtStreamOn(bool busy);
    // false: the camera streams but no frame comes (a cable that fails, a camera that hangs).
    void setSending(bool sending);
    // The next frames the camera makes come out so, one damage each.
    void damageNext(std::vector<Damage> damages);
    // The event log also goes to this file, one line each, as it happens.
    void logTo(const std::string& path);
    // A line of the test's own in the event log.
    void note(const std::string& text);
    // Takes the camera out of the machine for good (the FakeCamera does it).
    void retire();

    // --- What the device saw ---

    std::string node() const;
    v4l2_pix_format format() const;
    std::uint32_t framesPerSecond() const;
    std::int32_t control(std::uint32_t id) const;
    bool streaming() const;
    int openDescriptors() const;
    std::uint64_t calls() const;         // every ioctl, mmap and munmap answered
    std::uint64_t emptyDequeues() const; // dequeues that found no filled buffer
    std::uint32_t nextCounter() const;
    // When the frame with this counter was put in its buffer.
    std::optional<std::chrono::system_clock::time_point> madeAt(std::uint32_t counter) const;
    std::vector<Event> events() const;
    // Waits until an event with this text (or, with a trailing '*', this start) has happened
    // since event number `from`; its number, or -1 after the timeout.
    int waitForEvent(const std::string& text, std::size_t from = 0,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // --- Answered for the descriptor table (Kernel.cpp) ---

    bool answersAt(const std::string& path) const;
    std::shared_ptr<OpenFile> open(int flags, int& error);
    // 0 or the errno.
    int ioctl(OpenFile& file, unsigned long request, void* arg);
    // A mapping of a buffer's memory, or MAP_FAILED; which buffer of which request it is.
    void* mmap(OpenFile& file, void* address, std::size_t length, int protection, int flags,
               std::int64_t offset, std::uint64_t& generation, std::uint32_t& index, int& error);
    void unmapped(std::uint64_t generation, std::uint32_t index);
    void release(OpenFile& file);

private:
    struct Buffer {
        enum class State { Dequeued, Queued, Done } state = State::Dequeued;
        std::uint32_t bytesUsed = 0;
        std::uint32_t sequence = 0;
        std::uint32_t counter = 0;
        bool error = false;
        timeval timestamp{};
        int mappings = 0;
    };
    struct Rendered {
        std::vector<std::uint8_t> bytes;
        bool error = false;
        std::optional<Damage> damage;
    };

    // Each answers one ioctl with the lock held; 0 or an errno.
    int answer(OpenFile& file, unsigned long request, void* arg);
    int queryCapability(v4l2_capability& cap) const;
    int enumFormat(v4l2_fmtdesc& desc) const;
    int enumSize(v4l2_frmsizeenum& size) const;
    int enumInterval(v4l2_frmivalenum& interval) const;
    int tryFormat(v4l2_format& f) const;
    int setFormat(OpenFile& file, v4l2_format& f);
    int getParm(v4l2_streamparm& p) const;
    int setParm(OpenFile& file, v4l2_streamparm& p);
    int queryControl(v4l2_queryctrl& q) const;
    int queryMenu(v4l2_querymenu& m) const;
    int getControl(v4l2_control& c) const;
    int setControl(v4l2_control& c);
    int requestBuffers(OpenFile& file, v4l2_requestbuffers& r);
    int queryBuffer(v4l2_buffer& b) const;
    int queueBuffer(OpenFile& file, v4l2_buffer& b);
    int dequeueBuffer(OpenFile& file, v4l2_buffer& b, std::unique_lock<std::mutex>& lock);
    int streamOn(OpenFile& file);
    int streamOff(OpenFile& file);
    void describe(std::uint32_t index, v4l2_buffer& b) const;

    static bool isCapture(std::uint32_t type) { return type == V4L2_BUF_TYPE_VIDEO_CAPTURE; }
    const Mode* modeFor(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height) const;
    const Control* findControl(std::uint32_t id) const;
    bool inactive(const Control& c) const;
    bool owns(const OpenFile& file) const { return owner_ == &file; }
    bool buffersMapped() const;
    void freeBuffers();
    void stopStream();
    void updateReadiness();
    void record(std::string text);
    void makeNodes();
    void removeNodes();

    void run();
    Rendered render(const v4l2_pix_format& f, std::uint32_t counter, int grey,
                    std::optional<Damage> damage) const;
    void deliver(std::uint64_t stream, std::uint32_t counter, Rendered frame);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string node_;
    std::string persistentName_; // file name under v4l/by-id beside the node, or empty
    Setup setup_;
    bool plugged_ = true;
    std::uint64_t plugEpoch_ = 0; // a descriptor opened before the last unplug is dead
    bool retired_ = false;
    bool busyAtOpen_ = false;
    bool busyAtStreamOn_ = false;
    bool sending_ = true;
    std::deque<Damage> damage_;

    v4l2_pix_format format_{};
    std::uint32_t rate_ = 0;
    std::vector<OpenFile*> files_;
    OpenFile* owner_ = nullptr; // the descriptor that holds the buffers
    std::vector<Buffer> buffers_;
    std::uint32_t bufferSize_ = 0; // each buffer's share of the memfd, whole pages
    int memfd_ = -1;
    std::uint8_t* memory_ = nullptr; // the camera's own mapping of all buffers
    std::uint64_t generation_ = 0;   // of the buffers: a new one at each request
    std::deque<std::uint32_t> queued_;
    std::deque<std::uint32_t> done_;
    bool streaming_ = false;
    std::uint64_t stream_ = 0; // counts stream starts and format changes
    std::uint32_t sequence_ = 0;
    std::uint32_t counter_ = 0;

    std::uint64_t calls_ = 0;
    std::uint64_t emptyDequeues_ = 0;
    std::vector<Event> events_;
    std::map<std::uint32_t, std::chrono::system_clock::time_point> made_;
    int log_ = -1;

    std::thread clock_;
};

// What one open() of the node made. The program holds descriptors of the eventfd; this keeps
// one of its own to signal on, so that it stays valid whichever of them the program closes.
class OpenFile {
public:
    OpenFile(std::shared_ptr<Camera> of, int signal, bool nonBlockingOpen, std::uint64_t epoch)
        : camera(std::move(of)), eventFd(signal), nonBlocking(nonBlockingOpen), plug(epoch) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const std::shared_ptr<Camera> camera;
    const int eventFd;
    const bool nonBlocking;
    const std::uint64_t plug; // the camera's plug epoch when it was opened
    bool ready = false;       // the eventfd reads as ready (the camera's lock guards it)
};

} // namespace fakev4l2
