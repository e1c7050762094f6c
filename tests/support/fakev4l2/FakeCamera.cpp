#include "support/fakev4l2/FakeCamera.h"

#include "support/fakev4l2/Kernel.h"
#include "support/fakev4l2/Picture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/version.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fakev4l2 {
namespace {

std::string fourCC(std::uint32_t code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>((code >> shift) & 0xFF);
    }
    return text;
}

bool packed(std::uint32_t pixelFormat) { return pixelFormat != V4L2_PIX_FMT_MJPEG; }

void copyName(std::uint8_t* to, std::size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(size - 1, from.size()));
}

bool captureType(std::uint32_t type) { return type == V4L2_BUF_TYPE_VIDEO_CAPTURE; }

// The control framework's rounding: into the range, to the nearest step.
std::int32_t clampToStep(const Control& c, std::int32_t value) {
    const std::int64_t v = std::clamp<std::int64_t>(value, c.minimum, c.maximum);
    const std::int64_t step = std::max(1, c.step);
    const std::int64_t offset = (v - c.minimum + step / 2) / step * step;
    return static_cast<std::int32_t>(std::min<std::int64_t>(c.minimum + offset, c.maximum));
}

std::string path(const std::string& node) {
    char resolved[PATH_MAX];
    return ::realpath(node.c_str(), resolved) ? std::string(resolved) : node;
}

} // namespace

std::vector<Control> Setup::standardControls() {
    return {
        {V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0, {}, 0, 0, 0},
        {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, {}, 0, 0, 128},
        {V4L2_CID_AUTO_WHITE_BALANCE,
         V4L2_CTRL_TYPE_BOOLEAN,
         "White Balance, Automatic",
         0,
         1,
         1,
         1,
         {},
         0,
         0,
         1},
        {V4L2_CID_POWER_LINE_FREQUENCY,
         V4L2_CTRL_TYPE_MENU,
         "Power Line Frequency",
         0,
         2,
         1,
         1,
         {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}},
         0,
         0,
         1},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE,
         V4L2_CTRL_TYPE_INTEGER,
         "White Balance Temperature",
         2800,
         6500,
         10,
         4600,
         {},
         V4L2_CID_AUTO_WHITE_BALANCE,
         0,
         4600},
        {V4L2_CID_CAMERA_CLASS,
         V4L2_CTRL_TYPE_CTRL_CLASS,
         "Camera Controls",
         0,
         0,
         0,
         0,
         {},
         0,
         0,
         0},
        {V4L2_CID_EXPOSURE_AUTO,
         V4L2_CTRL_TYPE_MENU,
         "Auto Exposure",
         0,
         3,
         1,
         V4L2_EXPOSURE_APERTURE_PRIORITY,
         {{V4L2_EXPOSURE_MANUAL, "Manual Mode"},
          {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}},
         0,
         0,
         V4L2_EXPOSURE_APERTURE_PRIORITY},
        {V4L2_CID_EXPOSURE_ABSOLUTE,
         V4L2_CTRL_TYPE_INTEGER,
         "Exposure Time, Absolute",
         3,
         2047,
         1,
         250,
         {},
         V4L2_CID_EXPOSURE_AUTO,
         V4L2_EXPOSURE_MANUAL,
         250},
    };
}

FakeCamera::FakeCamera(const std::string& node, Setup setup, const std::string& persistentName)
    : camera_(std::make_shared<Camera>(node, std::move(setup), persistentName)) {
    addCamera(camera_);
}

FakeCamera::~FakeCamera() {
    removeCamera(camera_.get());
    camera_->retire();
}

Camera::Camera(std::string node, Setup setup, std::string persistentName)
    : node_(std::move(node)), persistentName_(std::move(persistentName)), setup_(std::move(setup)) {
    std::sort(setup_.controls.begin(), setup_.controls.end(),
              [](const Control& a, const Control& b) { return a.id < b.id; });
    plugBack();
    clock_ = std::thread([this] { run(); });
}

Camera::~Camera() { retire(); }

void Camera::retire() {
    {
        std::lock_guard lock(mutex_);
        if (retired_) {
            return;
        }
        retired_ = true;
        plugged_ = false;
        ++plugEpoch_;
        stopStream();
        freeBuffers();
        owner_ = nullptr;
        removeNodes();
        updateReadiness();
        if (log_ >= 0) {
            ::close(log_);
            log_ = -1;
        }
    }
    changed_.notify_all();
    if (clock_.joinable()) {
        clock_.join();
    }
}

// --- Driven by the test ---

void Camera::unplug() {
    {
        std::lock_guard lock(mutex_);
        if (!plugged_) {
            return;
        }
        plugged_ = false;
        ++plugEpoch_; // the descriptors open now stay dead, as after a real unplug
        stopStream();
        freeBuffers(); // the program's own mappings stay valid: they hold the memfd's pages
        owner_ = nullptr;
        removeNodes();
        updateReadiness();
        record("unplugged");
    }
    changed_.notify_all();
}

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
        tryFormat(f);
        format_ = f.fmt.pix;
        rate_ = first.rates.empty() ? 30 : first.rates.front();
    }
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
    damage_.insert(damage_.end(), damages.begin(), damages.end());
}

void Camera::logTo(const std::string& file) {
    std::lock_guard lock(mutex_);
    if (log_ >= 0) {
        ::close(log_);
    }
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
    const bool prefix = !text.empty() && text.back() == '*';
    const std::string wanted = prefix ? text.substr(0, text.size() - 1) : text;
    std::unique_lock lock(mutex_);
    int found = -1;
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
    node_ = path(node_);
    if (persistentName_.empty()) {
        return;
    }
    namespace fs = std::filesystem;
    const fs::path byId = fs::path(node_).parent_path() / "v4l" / "by-id";
    std::error_code ignored;
    fs::create_directories(byId, ignored);
    fs::remove(byId / persistentName_, ignored);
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
    const int signal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (signal < 0) {
        error = errno;
        return nullptr;
    }
    auto file = std::make_shared<OpenFile>(shared_from_this(), signal, (flags & O_NONBLOCK) != 0,
                                           plugEpoch_);
    files_.push_back(file.get());
    record("open");
    return file;
}

void Camera::release(OpenFile& file) {
    std::lock_guard lock(mutex_);
    std::erase(files_, &file);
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
        if (ready == f->ready) {
            continue;
        }
        std::uint64_t value = 1;
        // An eventfd is readable while its count is not zero; reading sets it to zero.
        const auto moved = ready ? ::write(f->eventFd, &value, sizeof value)
                                 : ::read(f->eventFd, &value, sizeof value);
        f->ready = moved == static_cast<ssize_t>(sizeof value) ? ready : f->ready;
    }
}

void Camera::record(std::string text) {
    const auto now = std::chrono::system_clock::now();
    if (log_ >= 0) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
        const std::string line = std::to_string(micros) + ' ' + text + '\n';
        [[maybe_unused]] const auto written = ::write(log_, line.data(), line.size());
    }
    events_.push_back({now, std::move(text)});
    changed_.notify_all();
}

// --- ioctl ---

int Camera::ioctl(OpenFile& file, unsigned long request, void* arg) {
    std::unique_lock lock(mutex_);
    ++calls_;
    if (file.plug != plugEpoch_ || !plugged_) {
        return ENODEV;
    }
    if (request == VIDIOC_DQBUF) {
        return dequeueBuffer(file, *static_cast<v4l2_buffer*>(arg), lock);
    }
    const int error = answer(file, request, arg);
    lock.unlock();
    changed_.notify_all();
    return error;
}

int Camera::answer(OpenFile& file, unsigned long request, void* arg) {
    switch (request) {
    case VIDIOC_QUERYCAP:
        return queryCapability(*static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT:
        return enumFormat(*static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
        return enumSize(*static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return enumInterval(*static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_G_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (!captureType(f.type)) {
            return EINVAL;
        }
        f.fmt.pix = format_;
        return 0;
    }
    case VIDIOC_TRY_FMT:
        return tryFormat(*static_cast<v4l2_format*>(arg));
    case VIDIOC_S_FMT:
        return setFormat(file, *static_cast<v4l2_format*>(arg));
    case VIDIOC_G_PARM:
        return getParm(*static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_S_PARM:
        return setParm(file, *static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_QUERYCTRL:
        return queryControl(*static_cast<v4l2_queryctrl*>(arg));
    case VIDIOC_QUERYMENU:
        return queryMenu(*static_cast<v4l2_querymenu*>(arg));
    case VIDIOC_G_CTRL:
        return getControl(*static_cast<v4l2_control*>(arg));
    case VIDIOC_S_CTRL:
        return setControl(*static_cast<v4l2_control*>(arg));
    case VIDIOC_REQBUFS:
        return requestBuffers(file, *static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
        return queryBuffer(*static_cast<v4l2_buffer*>(arg));
    case VIDIOC_QBUF:
        return queueBuffer(file, *static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
        return captureType(*static_cast<std::uint32_t*>(arg)) ? streamOn(file) : EINVAL;
    case VIDIOC_STREAMOFF:
        return captureType(*static_cast<std::uint32_t*>(arg)) ? streamOff(file) : EINVAL;
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
    case VIDIOC_ENUMINPUT: {
        auto& input = *static_cast<v4l2_input*>(arg);
        if (input.index != 0) {
            return EINVAL;
        }
        const std::uint32_t index = input.index;
        input = v4l2_input{};
        input.index = index;
        copyName(input.name, sizeof input.name, "Camera 1");
        input.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    default:
        char text[32];
        std::snprintf(text, sizeof text, "unknown ioctl 0x%08lx", request);
        record(text);
        return ENOTTY;
    }
}

int Camera::queryCapability(v4l2_capability& cap) const {
    cap = v4l2_capability{};
    copyName(cap.driver, sizeof cap.driver, setup_.driver);
    copyName(cap.card, sizeof cap.card, setup_.card);
    copyName(cap.bus_info, sizeof cap.bus_info, setup_.bus);
    cap.version = KERNEL_VERSION(6, 1, 0);
    cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int Camera::enumFormat(v4l2_fmtdesc& desc) const {
    if (!captureType(desc.type)) {
        return EINVAL;
    }
    std::vector<std::uint32_t> formats;
    for (const Mode& m : setup_.modes) {
        if (std::find(formats.begin(), formats.end(), m.pixelFormat) == formats.end()) {
            formats.push_back(m.pixelFormat);
        }
    }
    if (desc.index >= formats.size()) {
        return EINVAL;
    }
    const std::uint32_t index = desc.index;
    desc = v4l2_fmtdesc{};
    desc.index = index;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    desc.pixelformat = formats[index];
    const bool mjpg = desc.pixelformat == V4L2_PIX_FMT_MJPEG;
    desc.flags = mjpg ? V4L2_FMT_FLAG_COMPRESSED : 0;
    copyName(desc.description, sizeof desc.description,
             mjpg ? "Motion-JPEG" : fourCC(desc.pixelformat) + " 4:2:2");
    return 0;
}

int Camera::enumSize(v4l2_frmsizeenum& size) const {
    std::uint32_t seen = 0;
    for (const Mode& m : setup_.modes) {
        if (m.pixelFormat == size.pixel_format && seen++ == size.index) {
            size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size.discrete = {m.width, m.height};
            return 0;
        }
    }
    return EINVAL;
}

int Camera::enumInterval(v4l2_frmivalenum& interval) const {
    const Mode* m = modeFor(interval.pixel_format, interval.width, interval.height);
    if (!m || interval.index >= m->rates.size()) {
        return EINVAL;
    }
    interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    interval.discrete = {1, m->rates[interval.index]};
    return 0;
}

const Mode* Camera::modeFor(std::uint32_t pixelFormat, std::uint32_t width,
                            std::uint32_t height) const {
    for (const Mode& m : setup_.modes) {
        if (m.pixelFormat == pixelFormat && m.width == width && m.height == height) {
            return &m;
        }
    }
    return nullptr;
}

// The nearest size the camera lists in the format asked for (or in its first format), then
// whatever the camera makes of that size.
int Camera::tryFormat(v4l2_format& f) const {
    if (!captureType(f.type) || setup_.modes.empty()) {
        return EINVAL;
    }
    v4l2_pix_format& p = f.fmt.pix;
    const bool offered = std::any_of(setup_.modes.begin(), setup_.modes.end(),
                                     [&](const Mode& m) { return m.pixelFormat == p.pixelformat; });
    const std::uint32_t pixelFormat = offered ? p.pixelformat : setup_.modes.front().pixelFormat;
    const Mode* best = nullptr;
    std::int64_t bestDistance = 0;
    for (const Mode& m : setup_.modes) {
        const std::int64_t dw = std::int64_t{m.width} - p.width;
        const std::int64_t dh = std::int64_t{m.height} - p.height;
        if (m.pixelFormat == pixelFormat && (!best || dw * dw + dh * dh < bestDistance)) {
            best = &m;
            bestDistance = dw * dw + dh * dh;
        }
    }
    std::pair<std::uint32_t, std::uint32_t> size{best->width, best->height};
    if (const auto adjusted = setup_.adjusted.find(size); adjusted != setup_.adjusted.end()) {
        size = adjusted->second;
    }
    p = v4l2_pix_format{};
    p.pixelformat = pixelFormat;
    p.width = size.first;
    p.height = size.second;
    p.field = V4L2_FIELD_NONE;
    p.bytesperline = packed(pixelFormat) ? p.width * 2 + setup_.linePadding : 0;
    p.sizeimage = packed(pixelFormat) ? p.bytesperline * p.height : p.width * p.height * 2;
    p.colorspace = packed(pixelFormat) ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_JPEG;
    return 0;
}

int Camera::setFormat(OpenFile& file, v4l2_format& f) {
    if ((owner_ && !owns(file)) || !buffers_.empty()) {
        record("s_fmt refused: busy");
        return EBUSY; // buffers of this format are out, here or in another program
    }
    if (const int error = tryFormat(f); error != 0) {
        return error;
    }
    format_ = f.fmt.pix;
    const Mode* listed = nullptr;
    for (const Mode& m : setup_.modes) {
        if (m.pixelFormat == format_.pixelformat &&
            (listed == nullptr || (m.width == format_.width && m.height == format_.height))) {
            listed = &m;
        }
    }
    // An adjusted size runs at the rates of the size it came from.
    for (const auto& [from, to] : setup_.adjusted) {
        if (to == std::pair{format_.width, format_.height}) {
            listed = modeFor(format_.pixelformat, from.first, from.second);
        }
    }
    if (listed &&
        std::find(listed->rates.begin(), listed->rates.end(), rate_) == listed->rates.end()) {
        rate_ = listed->rates.empty() ? 30 : listed->rates.front();
    }
    ++stream_;
    record("s_fmt " + fourCC(format_.pixelformat) + ' ' + std::to_string(format_.width) + 'x' +
           std::to_string(format_.height));
    return 0;
}

int Camera::getParm(v4l2_streamparm& p) const {
    if (!captureType(p.type)) {
        return EINVAL;
    }
    p.parm.capture = v4l2_captureparm{};
    p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p.parm.capture.timeperframe = {1, rate_};
    return 0;
}

int Camera::setParm(OpenFile& file, v4l2_streamparm& p) {
    if (!captureType(p.type)) {
        return EINVAL;
    }
    if ((owner_ && !owns(file)) || streaming_) {
        return EBUSY;
    }
    const v4l2_fract asked = p.parm.capture.timeperframe;
    const Mode* mode = nullptr;
    for (const Mode& m : setup_.modes) {
        if (m.pixelFormat == format_.pixelformat && !m.rates.empty() &&
            (mode == nullptr || (m.width == format_.width && m.height == format_.height))) {
            mode = &m;
        }
    }
    if (mode && asked.numerator != 0 && asked.denominator != 0) {
        const double wanted = static_cast<double>(asked.denominator) / asked.numerator;
        rate_ = *std::min_element(mode->rates.begin(), mode->rates.end(),
                                  [wanted](std::uint32_t a, std::uint32_t b) {
                                      return std::abs(a - wanted) < std::abs(b - wanted);
                                  });
    }
    ++stream_;
    record("s_parm " + std::to_string(rate_));
    return getParm(p);
}

const Control* Camera::findControl(std::uint32_t id) const {
    for (const Control& c : setup_.controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

bool Camera::inactive(const Control& c) const {
    const Control* holder = c.heldBy ? findControl(c.heldBy) : nullptr;
    return holder && holder->value != c.freeWhen;
}

int Camera::queryControl(v4l2_queryctrl& q) const {
    const Control* c = nullptr;
    if (q.id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) {
        const std::uint32_t after =
            q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        for (const Control& candidate : setup_.controls) {
            if (candidate.id > after) {
                c = &candidate;
                break;
            }
        }
    } else {
        c = findControl(q.id);
    }
    if (!c) {
        return EINVAL;
    }
    q = v4l2_queryctrl{};
    q.id = c->id;
    q.type = c->type;
    copyName(q.name, sizeof q.name, c->name);
    q.minimum = c->minimum;
    q.maximum = c->maximum;
    q.step = c->step;
    q.default_value = c->defaultValue;
    if (c->type == V4L2_CTRL_TYPE_CTRL_CLASS) {
        q.flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
    } else if (inactive(*c)) {
        q.flags = V4L2_CTRL_FLAG_INACTIVE;
    }
    return 0;
}

int Camera::queryMenu(v4l2_querymenu& m) const {
    const Control* c = findControl(m.id);
    if (!c || c->type != V4L2_CTRL_TYPE_MENU) {
        return EINVAL;
    }
    const auto item = c->menu.find(static_cast<std::int32_t>(m.index));
    if (item == c->menu.end()) {
        return EINVAL; // a gap in the menu
    }
    copyName(m.name, sizeof m.name, item->second);
    return 0;
}

int Camera::getControl(v4l2_control& c) const {
    const Control* control = findControl(c.id);
    if (!control) {
        return EINVAL;
    }
    if (control->type == V4L2_CTRL_TYPE_CTRL_CLASS) {
        return EACCES;
    }
    c.value = control->value;
    return 0;
}

int Camera::setControl(v4l2_control& c) {
    auto* control = const_cast<Control*>(findControl(c.id));
    if (!control) {
        return EINVAL;
    }
    switch (control->type) {
    case V4L2_CTRL_TYPE_CTRL_CLASS:
        return EACCES;
    case V4L2_CTRL_TYPE_BOOLEAN:
        c.value = c.value != 0;
        break;
    case V4L2_CTRL_TYPE_MENU:
        if (c.value < control->minimum || c.value > control->maximum) {
            return ERANGE;
        }
        if (!control->menu.count(c.value)) {
            return EINVAL;
        }
        break;
    default:
        c.value = clampToStep(*control, c.value);
        break;
    }
    control->value = c.value;
    char text[48];
    std::snprintf(text, sizeof text, "s_ctrl 0x%08x %d", c.id, c.value);
    record(text);
    return 0;
}

// --- Buffers ---

bool Camera::buffersMapped() const {
    return std::any_of(buffers_.begin(), buffers_.end(),
                       [](const Buffer& b) { return b.mappings > 0; });
}

void Camera::freeBuffers() {
    if (memory_) {
        ::munmap(memory_, static_cast<std::size_t>(bufferSize_) * buffers_.size());
        memory_ = nullptr;
    }
    if (memfd_ >= 0) {
        ::close(memfd_);
        memfd_ = -1;
    }
    buffers_.clear();
    queued_.clear();
    done_.clear();
    ++generation_;
}

int Camera::requestBuffers(OpenFile& file, v4l2_requestbuffers& r) {
    if (!captureType(r.type) || r.memory != V4L2_MEMORY_MMAP) {
        return EINVAL;
    }
    if ((owner_ && !owns(file)) || streaming_ || buffersMapped()) {
        record("reqbufs refused: busy");
        return EBUSY; // another's buffers, a running stream, or buffers still mapped
    }
    freeBuffers();
    if (r.count == 0) {
        owner_ = nullptr;
        record("reqbufs 0");
        return 0;
    }
    r.count = std::clamp(r.count, 2u, 8u);
    const auto page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
    bufferSize_ = (format_.sizeimage + page - 1) / page * page;
    const std::size_t total = static_cast<std::size_t>(bufferSize_) * r.count;
    memfd_ = ::memfd_create("fakev4l2", MFD_CLOEXEC);
    if (memfd_ < 0 || ::ftruncate(memfd_, static_cast<off_t>(total)) != 0) {
        const int error = errno;
        freeBuffers();
        return error;
    }
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0);
    if (memory == MAP_FAILED) {
        const int error = errno;
        freeBuffers();
        return error;
    }
    memory_ = static_cast<std::uint8_t*>(memory);
    buffers_.resize(r.count);
    owner_ = &file;
    r.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    record("reqbufs " + std::to_string(r.count));
    return 0;
}

void Camera::describe(std::uint32_t index, v4l2_buffer& b) const {
    const Buffer& buffer = buffers_[index];
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.m.offset = index * bufferSize_;
    b.length = format_.sizeimage;
    b.field = V4L2_FIELD_NONE;
    b.bytesused = buffer.state == Buffer::State::Dequeued || buffer.state == Buffer::State::Done
                      ? buffer.bytesUsed
                      : 0;
    b.sequence = buffer.sequence;
    b.timestamp = buffer.timestamp;
    b.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    b.flags |= buffer.mappings > 0 ? V4L2_BUF_FLAG_MAPPED : 0;
    b.flags |= buffer.state == Buffer::State::Queued ? V4L2_BUF_FLAG_QUEUED : 0;
    b.flags |= buffer.state == Buffer::State::Done ? V4L2_BUF_FLAG_DONE : 0;
    b.flags |= buffer.error ? V4L2_BUF_FLAG_ERROR : 0;
}

int Camera::queryBuffer(v4l2_buffer& b) const {
    if (!captureType(b.type) || b.memory != V4L2_MEMORY_MMAP || b.index >= buffers_.size()) {
        return EINVAL;
    }
    describe(b.index, b);
    return 0;
}

int Camera::queueBuffer(OpenFile& file, v4l2_buffer& b) {
    if (owner_ && !owns(file)) {
        return EBUSY;
    }
    if (!captureType(b.type) || b.memory != V4L2_MEMORY_MMAP || b.index >= buffers_.size() ||
        buffers_[b.index].state != Buffer::State::Dequeued) {
        return EINVAL;
    }
    buffers_[b.index].state = Buffer::State::Queued;
    queued_.push_back(b.index);
    describe(b.index, b);
    return 0;
}

int Camera::dequeueBuffer(OpenFile& file, v4l2_buffer& b, std::unique_lock<std::mutex>& lock) {
    if (owner_ && !owns(file)) {
        return EBUSY;
    }
    if (!captureType(b.type) || b.memory != V4L2_MEMORY_MMAP || !streaming_) {
        return EINVAL;
    }
    const std::uint64_t plug = plugEpoch_;
    if (!file.nonBlocking) {
        changed_.wait(lock, [&] { return !done_.empty() || !streaming_ || plugEpoch_ != plug; });
        if (plugEpoch_ != plug) {
            return ENODEV;
        }
        if (!streaming_) {
            return EINVAL;
        }
    }
    if (done_.empty()) {
        ++emptyDequeues_;
        return EAGAIN;
    }
    const std::uint32_t index = done_.front();
    done_.pop_front();
    buffers_[index].state = Buffer::State::Dequeued;
    describe(index, b);
    updateReadiness();
    record("dqbuf " + std::to_string(buffers_[index].counter));
    return 0;
}

int Camera::streamOn(OpenFile& file) {
    if (!owns(file) || buffers_.empty()) {
        return owner_ ? EBUSY : EINVAL;
    }
    if (busyAtStreamOn_) {
        record("streamon refused: busy");
        return EBUSY;
    }
    if (!streaming_) {
        streaming_ = true;
        sequence_ = 0;
        ++stream_;
        record("streamon");
    }
    return 0;
}

void Camera::stopStream() {
    if (!streaming_) {
        return;
    }
    streaming_ = false;
    for (Buffer& b : buffers_) {
        b.state = Buffer::State::Dequeued; // every buffer is the program's again
    }
    queued_.clear();
    done_.clear();
    ++stream_;
    updateReadiness();
    record("streamoff");
}

int Camera::streamOff(OpenFile& file) {
    if (!owns(file)) {
        return owner_ ? EBUSY : EINVAL;
    }
    stopStream();
    return 0;
}

// --- mmap ---

void* Camera::mmap(OpenFile& file, void* address, std::size_t length, int protection, int flags,
                   std::int64_t offset, std::uint64_t& generation, std::uint32_t& index,
                   int& error) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (file.plug != plugEpoch_ || !plugged_) {
        error = ENODEV;
        return MAP_FAILED;
    }
    if (!(flags & MAP_SHARED) || bufferSize_ == 0 || offset < 0 || offset % bufferSize_ != 0 ||
        static_cast<std::uint64_t>(offset) / bufferSize_ >= buffers_.size() ||
        length > bufferSize_) {
        error = EINVAL;
        return MAP_FAILED;
    }
    index = static_cast<std::uint32_t>(offset / bufferSize_);
    void* mapped = ::mmap(address, length, protection, flags, memfd_, offset);
    if (mapped == MAP_FAILED) {
        error = errno;
        return MAP_FAILED;
    }
    ++buffers_[index].mappings;
    generation = generation_;
    return mapped;
}

void Camera::unmapped(std::uint64_t generation, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (generation == generation_ && index < buffers_.size() && buffers_[index].mappings > 0) {
        --buffers_[index].mappings;
    }
}

// --- The camera's own clock: frames at the frame rate, into the buffers queued ---

void Camera::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    std::uint64_t scheduled = ~std::uint64_t{0};
    while (!retired_) {
        if (!streaming_ || !plugged_) {
            changed_.wait(lock);
            continue;
        }
        const auto period = std::chrono::microseconds(1'000'000 / std::max(1u, rate_));
        if (scheduled != stream_) {
            scheduled = stream_; // a stream (or rate) starts: its first frame one period on
            next = std::chrono::steady_clock::now() + period;
        }
        const std::uint64_t stream = stream_;
        if (changed_.wait_until(lock, next, [&] { return retired_ || stream_ != stream; })) {
            continue;
        }
        next += period;
        if (!sending_ || queued_.empty()) {
            continue; // nothing sent, or no buffer to put it in: the frame is lost
        }
        const v4l2_pix_format f = format_;
        const Control* brightness = findControl(V4L2_CID_BRIGHTNESS);
        const int grey = brightness ? brightness->value : 128;
        std::optional<Damage> damage;
        if (!damage_.empty()) {
            damage = damage_.front();
            damage_.pop_front();
        }
        const std::uint32_t counter = counter_;
        lock.unlock();
        Rendered frame = render(f, counter, grey, damage);
        lock.lock();
        deliver(stream, counter, std::move(frame));
    }
}

Camera::Rendered Camera::render(const v4l2_pix_format& f, std::uint32_t counter, int grey,
                                std::optional<Damage> damage) const {
    Rendered r;
    r.damage = damage;
    r.bytes = framePicture(f.pixelformat, counter, static_cast<int>(f.width),
                           static_cast<int>(f.height), f.bytesperline, grey);
    if (!damage) {
        return r;
    }
    const bool mjpg = f.pixelformat == V4L2_PIX_FMT_MJPEG;
    switch (*damage) {
    case Damage::Garbage:
        if (mjpg) {
            std::vector<std::uint8_t> noise = {0xFF, 0xD8};
            std::uint32_t seed = counter * 2654435761u + 1;
            for (int i = 0; i < 512; ++i) {
                seed = seed * 1103515245u + 12345u;
                noise.push_back(static_cast<std::uint8_t>(seed >> 16));
            }
            noise.insert(noise.end(), {0xFF, 0xD9});
            r.bytes = std::move(noise);
        } else {
            r.error = true; // raw pixels cannot tell noise from a picture: the driver flags it
        }
        break;
    case Damage::Half:
        r.bytes.resize(r.bytes.size() / 2);
        break;
    case Damage::NoEnd:
        if (mjpg && r.bytes.size() >= 2) {
            r.bytes.resize(r.bytes.size() - 2);
        } else {
            r.error = true;
        }
        break;
    case Damage::ErrorFlag:
        r.error = true;
        break;
    }
    return r;
}

void Camera::deliver(std::uint64_t stream, std::uint32_t counter, Rendered frame) {
    if (stream != stream_ || !streaming_ || queued_.empty() || counter != counter_) {
        return; // the stream changed while the picture was made
    }
    const std::uint32_t index = queued_.front();
    queued_.pop_front();
    Buffer& b = buffers_[index];
    const std::size_t bytes = std::min<std::size_t>(frame.bytes.size(), format_.sizeimage);
    std::memcpy(memory_ + static_cast<std::size_t>(index) * bufferSize_, frame.bytes.data(), bytes);
    b.state = Buffer::State::Done;
    b.bytesUsed = static_cast<std::uint32_t>(bytes);
    b.sequence = sequence_++;
    b.counter = counter_++;
    b.error = frame.error;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
    done_.push_back(index);
    made_[b.counter] = std::chrono::system_clock::now();
    updateReadiness();
    record("frame " + std::to_string(b.counter) + (frame.damage ? " damaged" : ""));
}

} // namespace fakev4l2
