/*
 * Keeps the camera's life and state: it is plugged in with factory settings, opened through
 * descriptors, unplugged or retired, and it records what happens as events. Public methods take
 * mutex_ and then call private helpers that expect it held, so a helper must never call a public
 * method that locks. Each unplugging raises an epoch, which kills the descriptors opened before it
 * while new ones work. Changes to the filled buffers or the epoch reach a polling program only
 * through updateReadiness(), which moves each descriptor's eventfd between readable and not.
 */
#include "support/fakev4l2/FakeCamera.h"

#include "support/fakev4l2/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/eventfd.h>
#include <unistd.h>

namespace fakev4l2 {
namespace {

// A name that cannot be resolved, such as that of a node already removed, comes back unchanged.
std::string path(const std::string& node) {
    char resolved[PATH_MAX];
    return ::realpath(node.c_str(), resolved) ? std::string(resolved) : node;
}

} // namespace

// Integer, boolean and menu controls, two of them held by an automatic mode, under the two
// class headings a camera's controls come in.
std::vector<Control> Setup::standardControls() {
    const auto control = [](std::uint32_t id, std::uint32_t type, const char* name,
                            std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                            std::int32_t defaultValue) {
        Control c;
        c.id = id;
        c.type = type;
        c.name = name;
        c.minimum = minimum;
        c.maximum = maximum;
        c.step = step;
        // The value starts at the default; plugBack() restores it in the same way.
        c.defaultValue = c.value = defaultValue;
        return c;
    };
    // The control is free only while the one named by the id has the value freeWhen: the white
    // balance temperature is free when the automatic mode is 0.
    const auto held = [](Control c, std::uint32_t by, std::int32_t freeWhen) {
        c.heldBy = by;
        c.freeWhen = freeWhen;
        return c;
    };
    const auto withMenu = [](Control c, std::map<std::int32_t, std::string> menu) {
        c.menu = std::move(menu);
        return c;
    };
    constexpr auto Integer = V4L2_CTRL_TYPE_INTEGER;
    constexpr auto Menu = V4L2_CTRL_TYPE_MENU;
    constexpr auto Heading = V4L2_CTRL_TYPE_CTRL_CLASS;
    // The order here is free, since the Camera constructor sorts by id.
    return {
        control(V4L2_CID_USER_CLASS, Heading, "User Controls", 0, 0, 0, 0),
        control(V4L2_CID_BRIGHTNESS, Integer, "Brightness", 0, 255, 1, 128),
        control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0,
                1, 1, 1),
        withMenu(control(V4L2_CID_POWER_LINE_FREQUENCY, Menu, "Power Line Frequency", 0, 2, 1, 1),
                 {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}),
        held(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, Integer, "White Balance Temperature", 2800,
                     6500, 10, 4600),
             V4L2_CID_AUTO_WHITE_BALANCE, 0),
        control(V4L2_CID_CAMERA_CLASS, Heading, "Camera Controls", 0, 0, 0, 0),
        withMenu(control(V4L2_CID_EXPOSURE_AUTO, Menu, "Auto Exposure", 0, 3, 1,
                         V4L2_EXPOSURE_APERTURE_PRIORITY),
                 {{V4L2_EXPOSURE_MANUAL, "Manual Mode"},
                  {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}}),
        held(control(V4L2_CID_EXPOSURE_ABSOLUTE, Integer, "Exposure Time, Absolute", 3, 2047, 1,
                     250),
             V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL),
    };
}

FakeCamera::FakeCamera(const std::string& node, Setup setup, const std::string& persistentName)
    : camera_(std::make_shared<Camera>(node, std::move(setup), persistentName)) {
    // Registered only once the camera is complete, with its node made and its clock running.
    addCamera(camera_);
}

FakeCamera::~FakeCamera() {
    // Retiring must be explicit: each OpenFile shares ownership of the camera, so it can outlive
    // this object while a program keeps a descriptor.
    removeCamera(camera_.get());
    camera_->retire();
}

Camera::Camera(std::string node, Setup setup, std::string persistentName)
    : node_(std::move(node)), persistentName_(std::move(persistentName)), setup_(std::move(setup)) {
    // queryControl() finds the next control by taking the first larger id, which needs ascending
    // order.
    std::sort(setup_.controls.begin(), setup_.controls.end(),
              [](const Control& a, const Control& b) { return a.id < b.id; });
    // Sets the format and rate before the clock thread starts.
    plugBack();
    // Started last, because the thread uses the other members as soon as it runs.
    clock_ = std::thread([this] { run(); });
}

// Does nothing if FakeCamera has retired the camera already; otherwise it stops the thread, as
// destroying a joinable std::thread ends the program.
Camera::~Camera() { retire(); }

void Camera::retire() {
    {
        std::lock_guard lock(mutex_);
        if (retired_) {
            return;
        }
        retired_ = true;
        plugged_ = false;
        // Must come before updateReadiness(), which finds dead descriptors by comparing epochs.
        ++plugEpoch_;
        stopStream();
        freeBuffers();
        owner_ = nullptr;
        removeNodes();
        updateReadiness();
        if (log_ >= 0) {
            ::close(log_);
            // Events after this, such as the "close" of a descriptor still open, go to events_
            // only.
            log_ = -1;
        }
    }
    changed_.notify_all();
    // Joined after the lock is released: a clock thread waiting for mutex_ could otherwise never
    // finish.
    if (clock_.joinable()) {
        clock_.join();
    }
}

// --- Driven by the test ---

void Camera::unplug() {
    {
        std::lock_guard lock(mutex_);
        // A second call changes nothing, so the log has one "unplugged" for each time the camera
        // goes.
        if (!plugged_) {
            return;
        }
        plugged_ = false;
        ++plugEpoch_; // the descriptors open now stay dead, as after a real unplug
        stopStream();
        freeBuffers(); // the program's own mappings stay valid: they hold the memfd's pages
        owner_ = nullptr;
        removeNodes();
        // With the epoch raised, every open descriptor turns readable, so a program asleep in
        // poll() wakes and meets ENODEV on its next call.
        updateReadiness();
        record("unplugged");
    }
    changed_.notify_all();
}

// Also makes the first plugging in, from the constructor. The frame counter, pending damages and
// busy settings carry over; a retired camera stays gone.
void Camera::plugBack(const std::string& node) {
    std::lock_guard lock(mutex_);
    if (retired_) {
        return;
    }
    if (!node.empty()) {
        node_ = node;
    }
    plugged_ = true;
    // A camera plugged in starts as from the factory.
    for (Control& c : setup_.controls) {
        c.value = c.defaultValue;
    }
    if (!setup_.modes.empty()) {
        const Mode& first = setup_.modes.front();
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.pixelformat = first.pixelFormat;
        f.fmt.pix.width = first.width;
        f.fmt.pix.height = first.height;
        // Goes through tryFormat() so that line padding and adjusted sizes apply to the starting
        // format as to any that a program sets.
        tryFormat(f);
        format_ = f.fmt.pix;
        rate_ = first.rates.empty() ? 30 : first.rates.front();
    }
    // Comes before the event, as makeNodes() may replace node_ with its resolved path.
    makeNodes();
    record("plugged " + node_);
}

void Camera::setBusyAtOpen(bool busy) {
    std::lock_guard lock(mutex_);
    busyAtOpen_ = busy;
}

void Camera::setBusyAtStreamOn(bool busy) {
    std::lock_guard lock(mutex_);
    busyAtStreamOn_ = busy;
}

void Camera::setSending(bool sending) {
    {
        std::lock_guard lock(mutex_);
        sending_ = sending;
        record(sending ? "sending" : "not sending");
    }
    changed_.notify_all();
}

void Camera::damageNext(std::vector<Damage> damages) {
    std::lock_guard lock(mutex_);
    // Added behind damages still waiting, so successive calls queue up in order.
    damage_.insert(damage_.end(), damages.begin(), damages.end());
}

void Camera::logTo(const std::string& file) {
    std::lock_guard lock(mutex_);
    if (log_ >= 0) {
        ::close(log_);
    }
    // Appends to an existing file. If the open fails, log_ is -1 and events are kept in memory
    // only.
    log_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void Camera::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    record(text);
}

// --- What the device saw ---

std::string Camera::node() const {
    std::lock_guard lock(mutex_);
    return node_;
}

v4l2_pix_format Camera::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

std::uint32_t Camera::framesPerSecond() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

std::int32_t Camera::control(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const Control* c = findControl(id);
    // An unknown id reads as 0, which looks the same as a control set to 0.
    return c ? c->value : 0;
}

bool Camera::streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

int Camera::openDescriptors() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(files_.size());
}

std::uint64_t Camera::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::uint64_t Camera::emptyDequeues() const {
    std::lock_guard lock(mutex_);
    return emptyDequeues_;
}

std::uint32_t Camera::nextCounter() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

std::optional<std::chrono::system_clock::time_point> Camera::madeAt(std::uint32_t counter) const {
    std::lock_guard lock(mutex_);
    const auto at = made_.find(counter);
    return at == made_.end() ? std::nullopt : std::optional(at->second);
}

std::vector<Event> Camera::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int Camera::waitForEvent(const std::string& text, std::size_t from,
                         std::chrono::milliseconds timeout) const {
    // "frame 1*" matches "frame 12" as well as "frame 1", and "*" alone matches any event.
    const bool prefix = !text.empty() && text.back() == '*';
    const std::string wanted = prefix ? text.substr(0, text.size() - 1) : text;
    std::unique_lock lock(mutex_);
    int found = -1;
    // The condition is tested before any waiting, so an event already recorded at or after from is
    // found at once. To look for the next one, pass the returned number plus 1.
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < events_.size(); ++i) {
            const std::string& t = events_[i].text;
            if (prefix ? t.rfind(wanted, 0) == 0 : t == wanted) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

// --- The node files ---

void Camera::makeNodes() {
    const int fd = ::open(node_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
    }
    // Resolved only now, because realpath() needs the file to exist. answersAt() compares resolved
    // names with this one.
    node_ = path(node_);
    if (persistentName_.empty()) {
        return;
    }
    namespace fs = std::filesystem;
    const fs::path byId = fs::path(node_).parent_path() / "v4l" / "by-id";
    std::error_code ignored;
    fs::create_directories(byId, ignored);
    // An old link must go first, as create_symlink() fails on a name that exists.
    fs::remove(byId / persistentName_, ignored);
    // The link is relative to its own directory: from v4l/by-id, two levels up is the node's
    // directory, so video0 becomes ../../video0.
    fs::create_symlink(fs::path("../..") / fs::path(node_).filename(), byId / persistentName_,
                       ignored);
}

void Camera::removeNodes() {
    ::unlink(node_.c_str());
    if (!persistentName_.empty()) {
        const auto link =
            std::filesystem::path(node_).parent_path() / "v4l" / "by-id" / persistentName_;
        ::unlink(link.c_str());
    }
}

bool Camera::answersAt(const std::string& file) const {
    std::lock_guard lock(mutex_);
    // Resolving the name lets the persistent link lead here too. An unplugged camera still answers
    // for its node, so that open() can give ENOENT; only a retired one does not.
    return !retired_ && (file == node_ || path(file) == node_);
}

// --- Descriptors ---

std::shared_ptr<OpenFile> Camera::open(int flags, int& error) {
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        error = ENOENT;
        return nullptr;
    }
    if (busyAtOpen_) {
        record("open refused");
        error = EBUSY;
        return nullptr;
    }
    // The count starts at 0, so a new descriptor is not readable, in step with OpenFile::ready
    // being false.
    const int signal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (signal < 0) {
        error = errno;
        return nullptr;
    }
    auto file = std::make_shared<OpenFile>(shared_from_this(), signal, (flags & O_NONBLOCK) != 0,
                                           plugEpoch_);
    // A bare pointer that does not keep the file alive: release() must take it out before the
    // OpenFile is destroyed, as the destructor does not.
    files_.push_back(file.get());
    record("open");
    return file;
}

void Camera::release(OpenFile& file) {
    std::lock_guard lock(mutex_);
    std::erase(files_, &file);
    // Closing a descriptor that does not hold the buffers leaves another one's stream running.
    if (owns(file)) {
        stopStream();
        freeBuffers();
        owner_ = nullptr;
    }
    record("close");
}

OpenFile::~OpenFile() { ::close(eventFd); }

void Camera::updateReadiness() {
    for (OpenFile* f : files_) {
        const bool ready = f->plug != plugEpoch_ || (owns(*f) && !done_.empty());
        // Writing only on a change keeps the count at 0 or 1, so a single read is enough to clear
        // it.
        if (ready == f->ready) {
            continue;
        }
        std::uint64_t value = 1;
        // An eventfd is readable while its count is not zero; reading sets it to zero.
        const auto moved = ready ? ::write(f->eventFd, &value, sizeof value)
                                 : ::read(f->eventFd, &value, sizeof value);
        // The flag follows only if all eight bytes moved; after a failed call it keeps its old
        // value and the next update tries again.
        f->ready = moved == static_cast<ssize_t>(sizeof value) ? ready : f->ready;
    }
}

void Camera::record(std::string text) {
    // One time serves both the file and events_, so the two agree. Called with mutex_ held, which
    // also keeps lines and events in the same order.
    const auto now = std::chrono::system_clock::now();
    if (log_ >= 0) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
        const std::string line = std::to_string(micros) + ' ' + text + '\n';
        [[maybe_unused]] const auto written = ::write(log_, line.data(), line.size());
    }
    // The text is moved away here, so the log line has to be built before this.
    events_.push_back({now, std::move(text)});
    changed_.notify_all();
}

} // namespace fakev4l2
