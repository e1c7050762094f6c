// The camera's answers to the ioctls of its formats, frame rates and controls.

#include "support/fakev4l2/FakeCamera.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <linux/version.h>

namespace fakev4l2 {
namespace {

// Takes the bytes lowest first, the order in which V4L2 packs them: YUYV is 0x56595559, so the
// bytes 0x59, 0x55, 0x59, 0x56 come out as "YUYV".
std::string fourCC(std::uint32_t code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>((code >> shift) & 0xFF);
    }
    return text;
}

// Every format but MJPEG counts as two bytes a pixel; tryFormat() bases its line and image sizes
// on this, so a format with another layout needs changes there too.
bool packed(std::uint32_t pixelFormat) { return pixelFormat != V4L2_PIX_FMT_MJPEG; }

// Copies at most size - 1 bytes over a zeroed field, so the text always ends in a zero: a 32-byte
// field keeps 31 characters. The size must be at least 1.
void copyName(std::uint8_t* to, std::size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(size - 1, from.size()));
}

// The control framework's rounding: into the range, to the nearest step.
std::int32_t clampToStep(const Control& c, std::int32_t value) {
    // The sums run in 64 bits because a range such as the whole of int32 would overflow when the
    // minimum is subtracted.
    const std::int64_t v = std::clamp<std::int64_t>(value, c.minimum, c.maximum);
    // A step of 0, as the class headings have, would divide by zero below.
    const std::int64_t step = std::max(1, c.step);
    // Steps count from the minimum, not from zero, and a half rounds up: with minimum 2800 and
    // step 10, 4604 gives 4600 and 4605 gives 4610.
    const std::int64_t offset = (v - c.minimum + step / 2) / step * step;
    // Rounding up can pass a maximum that is not on a step: in 0 to 10 by 4, the value 10 rounds
    // to 12 and is cut back to 10.
    return static_cast<std::int32_t>(std::min<std::int64_t>(c.minimum + offset, c.maximum));
}

} // namespace

// --- ioctl ---

int Camera::ioctl(OpenFile& file, unsigned long request, void* arg) {
    std::unique_lock lock(mutex_);
    // Counted before the check below, so calls on a dead descriptor count as well.
    ++calls_;
    // The epoch is compared as well as the flag because plugBack() sets plugged_ again: a
    // descriptor opened at epoch 0 must still fail once unplug() has moved the epoch to 1.
    if (file.plug != plugEpoch_ || !plugged_) {
        return ENODEV;
    }
    // Dequeuing alone is handed the lock object itself, and it returns without the unlock and
    // notification that follow the other requests.
    if (request == VIDIOC_DQBUF) {
        return dequeueBuffer(file, *static_cast<v4l2_buffer*>(arg), lock);
    }
    const int error = answer(file, request, arg);
    // Any of these requests may have changed the state, so every thread waiting on changed_ looks
    // again; unlocking first lets it take the mutex at once.
    lock.unlock();
    changed_.notify_all();
    return error;
}

// Runs with mutex_ held by ioctl(). Each case casts arg to the structure its request code stands
// for, so a wrong pairing here would write over the caller's memory.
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
        if (!isCapture(f.type)) {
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
        return isCapture(*static_cast<std::uint32_t*>(arg)) ? streamOn(file) : EINVAL;
    case VIDIOC_STREAMOFF:
        return isCapture(*static_cast<std::uint32_t*>(arg)) ? streamOff(file) : EINVAL;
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
        // The request goes into the event log, so a test can see what was asked for in vain. A
        // 32-bit code makes 24 characters; snprintf cuts anything longer to fit.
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
    // V4L2_CAP_DEVICE_CAPS tells the program that the device_caps field is filled in.
    cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int Camera::enumFormat(v4l2_fmtdesc& desc) const {
    if (!isCapture(desc.type)) {
        return EINVAL;
    }
    // The modes repeat a format once for each size, so the distinct ones are gathered in order of
    // first appearance. The default modes give YUYV at index 0 and MJPEG at 1; index 2 gets
    // EINVAL, which ends the program's enumeration.
    std::vector<std::uint32_t> formats;
    for (const Mode& m : setup_.modes) {
        if (std::find(formats.begin(), formats.end(), m.pixelFormat) == formats.end()) {
            formats.push_back(m.pixelFormat);
        }
    }
    if (desc.index >= formats.size()) {
        return EINVAL;
    }
    // Saved because the whole structure is cleared next, so that no reserved field keeps what the
    // caller had in it.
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
        // The format test comes first so that seen counts only modes of that format: index 1 of
        // MJPEG in the default modes passes over both YUYV entries and 320x240, and gives 160x120.
        // A format not listed falls through to EINVAL.
        if (m.pixelFormat == size.pixel_format && seen++ == size.index) {
            size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size.discrete = {m.width, m.height};
            return 0;
        }
    }
    return EINVAL;
}

int Camera::enumInterval(v4l2_frmivalenum& interval) const {
    // The size must match a listed mode exactly; a size that appears only as the target of an
    // adjustment gets EINVAL.
    const Mode* m = modeFor(interval.pixel_format, interval.width, interval.height);
    if (!m || interval.index >= m->rates.size()) {
        return EINVAL;
    }
    interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    // An interval is the time for one frame in seconds, so 30 frames a second is 1/30.
    interval.discrete = {1, m->rates[interval.index]};
    return 0;
}

// The pointer leads into setup_.modes and holds only while that vector is unchanged.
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
    if (!isCapture(f.type) || setup_.modes.empty()) {
        return EINVAL;
    }
    v4l2_pix_format& p = f.fmt.pix;
    const bool offered = std::any_of(setup_.modes.begin(), setup_.modes.end(),
                                     [&](const Mode& m) { return m.pixelFormat == p.pixelformat; });
    const std::uint32_t pixelFormat = offered ? p.pixelformat : setup_.modes.front().pixelFormat;
    const Mode* best = nullptr;
    std::int64_t bestDistance = 0;
    // Squared distance over width and height: 200x150 is 22500 from 320x240 and 2500 from 160x120,
    // so the smaller wins. On a tie the mode listed first stays. best is never null afterwards, as
    // pixelFormat was taken from a listed mode.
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
    // For MJPEG this is room for the largest picture, two bytes a pixel, not the size of a frame.
    // YUYV at 320x240 without padding has lines of 640 bytes and 153600 in all.
    p.sizeimage = packed(pixelFormat) ? p.bytesperline * p.height : p.width * p.height * 2;
    p.colorspace = packed(pixelFormat) ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_JPEG;
    return 0;
}

int Camera::setFormat(OpenFile& file, v4l2_format& f) {
    // Checked before tryFormat() so that a refused call leaves the caller's structure as it was.
    if ((owner_ && !owns(file)) || !buffers_.empty()) {
        record("s_fmt refused: busy");
        return EBUSY; // buffers of this format are out, here or in another program
    }
    if (const int error = tryFormat(f); error != 0) {
        return error;
    }
    format_ = f.fmt.pix;
    const Mode* listed = nullptr;
    // The first mode of the format is only a fallback; one with the exact size replaces it.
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
    // The current rate survives a change of format if the new mode has it; otherwise the mode's
    // first rate is taken, or 30 if it lists none. Without a mode the rate stays.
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
    if (!isCapture(p.type)) {
        return EINVAL;
    }
    p.parm.capture = v4l2_captureparm{};
    p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p.parm.capture.timeperframe = {1, rate_};
    return 0;
}

int Camera::setParm(OpenFile& file, v4l2_streamparm& p) {
    if (!isCapture(p.type)) {
        return EINVAL;
    }
    // Unlike setFormat(), this allows allocated buffers, since the rate does not alter their size;
    // only a running stream or another owner refuses it.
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
        // The interval is turned into a rate: 1/20 means 20, and of 30 and 15 the nearer is 15.
        // For 2/45, or 22.5, both are 7.5 away and min_element keeps the first, 30. A zero in
        // either part skips this and leaves the rate alone.
        const double wanted = static_cast<double>(asked.denominator) / asked.numerator;
        rate_ = *std::min_element(mode->rates.begin(), mode->rates.end(),
                                  [wanted](std::uint32_t a, std::uint32_t b) {
                                      return std::abs(a - wanted) < std::abs(b - wanted);
                                  });
    }
    ++stream_;
    record("s_parm " + std::to_string(rate_));
    // Hands back the rate really set, which may differ from the one asked for.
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

// A control whose holder is not in the list counts as active. This only sets a flag in
// queryControl(); setControl() takes a value for a held control all the same.
bool Camera::inactive(const Control& c) const {
    const Control* holder = c.heldBy ? findControl(c.heldBy) : nullptr;
    return holder && holder->value != c.freeWhen;
}

int Camera::queryControl(v4l2_queryctrl& q) const {
    const Control* c = nullptr;
    if (q.id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) {
        const std::uint32_t after =
            q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        // The first id above the given one is the next one only because the Camera constructor
        // sorts the controls by id. Starting from 0 and passing back each id returned visits them
        // all, until EINVAL after the last.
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
        // Both flags together mark a heading that can be neither read nor written, matching the
        // EACCES of getControl() and setControl().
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
    // findControl() is const for the sake of the readers; setup_ itself is not const, so writing
    // through the cast is well defined here.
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
    // Menu values are refused, not rounded: with the standard exposure menu, whose items are 1 and
    // 3, the value 4 gives ERANGE and 2 gives EINVAL.
    case V4L2_CTRL_TYPE_MENU:
        if (c.value < control->minimum || c.value > control->maximum) {
            return ERANGE;
        }
        if (!control->menu.count(c.value)) {
            return EINVAL;
        }
        break;
    default:
        // The adjusted value goes back to the caller too: 300 for a brightness of 0 to 255 returns
        // as 255, and the event shows 255.
        c.value = clampToStep(*control, c.value);
        break;
    }
    control->value = c.value;
    char text[48];
    std::snprintf(text, sizeof text, "s_ctrl 0x%08x %d", c.id, c.value);
    record(text);
    return 0;
}

} // namespace fakev4l2
