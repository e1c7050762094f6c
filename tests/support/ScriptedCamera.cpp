/*
 * Plays a V4L2 camera in memory, so that capture code runs without a device. ScriptedV4l2 stands
 * in for the system calls: it finds a camera by path or descriptor and passes ioctls to
 * ScriptedCamera::answer. A buffer goes from VIDIOC_QBUF into queued_, is filled by deliver, waits
 * in done_ and leaves through dequeue. The descriptor is a real eventfd, which deliver raises by
 * one for each filled buffer and dequeue lowers again. CameraRegistry offers such a camera to the
 * application as a driver.
 */
#include "support/ScriptedCamera.h"

#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/DriverRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace testsupport {
namespace {

// VIDIOC_QUERYBUF gives buffer 2 the offset 0x2000000, and mmap divides by the spacing to get back
// to 2. At most 4 buffers exist, so the offsets fit in 32 bits.
constexpr std::int64_t BufferSpacing = 0x1000000; // offsets handed out for mmap

// Cuts the text to leave at least one zero byte at the end: a 32-byte field takes 31 bytes of
// UTF-8.
void copyText(std::uint8_t* to, std::size_t size, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::memset(to, 0, size);
    std::memcpy(to, bytes.constData(), std::min<std::size_t>(size - 1, bytes.size()));
}

// A JPEG as webcams send it: without Huffman tables (the decoder uses the standard ones).
std::vector<std::uint8_t> withoutHuffmanTables(const std::vector<std::uint8_t>& jpeg) {
    // The start marker has no length field, so it is copied before the walk over the segments.
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        // Big-endian, and it counts its own two bytes but not the marker: bytes 01 A2 mean 418, so
        // the next segment is 420 further on.
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        // Start of scan: the compressed data behind it is not made of segments, so the walk ends
        // and the rest is copied as it is.
        if (marker == 0xDA) {
            break;
        }
        // C4 marks a Huffman table segment, the one kind left out.
        if (marker != 0xC4) {
            out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
        }
        i += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + i, jpeg.end());
    return out;
}

// Everything up to the picture data, then the end marker: it begins and ends as a JPEG but
// holds no picture.
std::vector<std::uint8_t> damagedJpeg(const std::vector<std::uint8_t>& jpeg) {
    // Looks for the start-of-scan marker; a JPEG without one gives an empty result.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + i + 12);
            out.push_back(0xFF);
            out.push_back(0xD9);
            return out;
        }
    }
    return {};
}

// Takes tightly packed BGR rows (pitch 0). The library allocates the output, which is copied into
// the vector before tjFree releases it.
std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& bgr, int width, int height) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, bgr.data(), width, 0, height, TJPF_BGR, &jpeg, &size, TJSAMP_422, 90, 0);
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

// Fails the way a system call does, with errno set and -1 returned, so callers can return its
// result directly.
int setErrno(int error) {
    errno = error;
    return -1;
}

} // namespace

// The grey level tells a test which frame it sees: sequence 0 gives 30, 15 gives 180, and 16
// starts again at 30.
int frameLevel(std::uint32_t sequence) { return 30 + static_cast<int>(sequence % 16) * 10; }

// Null when the camera has no control of this id; answer turns that into EINVAL.
ScriptedControl* ScriptedCamera::control(std::uint32_t id) {
    for (ScriptedControl& c : controls) {
        if (c.query.id == id) {
            return &c;
        }
    }
    return nullptr;
}

int ScriptedCamera::fail(int error) { return setErrno(error); }

// Sends up to n frames, and none while the stream is off or the camera unplugged. A dropped frame
// still uses up its sequence number, so the reader sees a gap: with one buffer queued, deliver(3)
// fills it with the first frame and loses the next two.
void ScriptedCamera::deliver(int n) {
    for (int i = 0; i < n && streaming && plugged; ++i) {
        const std::uint32_t sequence = nextSequence++;
        if (queued_.empty()) {
            continue; // no buffer to fill: the frame is dropped
        }
        const std::uint32_t index = queued_.front();
        queued_.pop_front();
        fill(buffers_[index], sequence);
        done_.push_back(index);
        eventfd_write(wake_, 1);
    }
}

// Only marks the camera dead: from here on answer fails with ENODEV and poll reports an error. The
// buffers stay until the descriptor is closed, so memory handed out by mmap remains valid.
void ScriptedCamera::unplug() {
    plugged = false;
    if (wake_ >= 0) {
        eventfd_write(wake_, 1); // a dead device polls as ready, with an error
    }
}

// Draws a bright band over the top BandRows rows and the frame's grey level below it, so a test
// can tell a picture's top from its bottom. A format other than YUYV and BGR24 is sent as JPEG.
void ScriptedCamera::fill(Buffer& b, std::uint32_t sequence) const {
    const int w = static_cast<int>(current.width);
    const int h = static_cast<int>(current.height);
    const auto level = static_cast<std::uint8_t>(frameLevel(sequence));
    b.sequence = sequence;
    // Buffers are used again, so nothing of an earlier frame may show through.
    std::fill(b.memory.begin(), b.memory.end(), 0);
    if (current.pixelformat == V4L2_PIX_FMT_YUYV) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = b.memory.data() + current.bytesperline * y;
            for (int x = 0; x < w; ++x) {
                // Luma in the even bytes, with 235 as video white; the odd bytes hold chroma,
                // where 128 means no colour.
                row[2 * x] = y < BandRows ? 235 : level;
                row[2 * x + 1] = 128;
            }
        }
        b.bytesUsed = current.bytesperline * current.height;
        return;
    }
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        std::fill_n(bgr.begin() + static_cast<std::ptrdiff_t>(y) * w * 3, w * 3,
                    y < BandRows ? std::uint8_t{255} : level);
    }
    if (current.pixelformat == V4L2_PIX_FMT_BGR24) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(b.memory.data() + current.bytesperline * y, bgr.data() + y * w * 3, w * 3);
        }
        b.bytesUsed = current.bytesperline * current.height;
        return;
    }
    std::vector<std::uint8_t> jpeg = withoutHuffmanTables(encodeJpeg(bgr, w, h));
    // The sequence number decides, so a test can name in advance the frames that arrive broken.
    if (damaged.count(sequence)) {
        jpeg = damagedJpeg(jpeg);
    }
    // Adds up to 64 zero bytes, but never grows beyond the buffer. bytesUsed counts them too, so a
    // reader has to cope with data behind the end marker.
    jpeg.resize(std::min(jpeg.size() + 64, b.memory.size()), 0); // cameras pad their buffers
    std::copy(jpeg.begin(), jpeg.end(), b.memory.begin());
    b.bytesUsed = static_cast<std::uint32_t>(jpeg.size());
}

// Changes the request to what the camera really took, so the caller must read the answer back. An
// unknown or refused format becomes the first usable one that is not emulated, and an unknown size
// becomes the first of the format, which therefore needs at least one. The frame interval starts
// again at the size's first.
int ScriptedCamera::setFormat(v4l2_format& f) {
    if (heldByOther || streaming) {
        return fail(EBUSY);
    }
    auto& pix = f.fmt.pix;
    // A refused format is still listed by VIDIOC_ENUM_FMT but cannot be set.
    const auto offered = [&](std::uint32_t code) {
        return std::find_if(formats.begin(), formats.end(), [&](const ScriptedFormat& s) {
            return s.pixelFormat == code && !refused.count(code);
        });
    };
    auto format = offered(pix.pixelformat);
    if (format == formats.end()) {
        // As V4L2 does: the nearest thing it can do instead.
        format = std::find_if(formats.begin(), formats.end(), [&](const ScriptedFormat& s) {
            // An emulated format has to be asked for by name; it is never the substitute.
            return !s.emulated && !refused.count(s.pixelFormat);
        });
        if (format == formats.end()) {
            return fail(EINVAL);
        }
    }
    auto size =
        std::find_if(format->sizes.begin(), format->sizes.end(), [&](const ScriptedSize& s) {
            return s.width == static_cast<int>(pix.width) &&
                   s.height == static_cast<int>(pix.height);
        });
    if (size == format->sizes.end()) {
        size = format->sizes.begin();
    }
    current = {};
    current.pixelformat = format->pixelFormat;
    current.width = static_cast<std::uint32_t>(size->width);
    current.height = static_cast<std::uint32_t>(size->height);
    current.field = V4L2_FIELD_NONE;
    const std::uint32_t pixels = current.width * current.height;
    // The buffers get sizeimage bytes each: YUYV at 640x480 has rows of 1280 bytes and 614400 in
    // all. For JPEG that is room to spare instead of an exact size, and bytesperline stays 0.
    switch (current.pixelformat) {
    case V4L2_PIX_FMT_YUYV:
        current.bytesperline = current.width * 2;
        current.sizeimage = pixels * 2;
        break;
    case V4L2_PIX_FMT_BGR24:
        current.bytesperline = current.width * 3;
        current.sizeimage = pixels * 3;
        break;
    default:
        current.sizeimage = pixels * 2;
        break;
    }
    if (!size->intervals.empty()) {
        interval = size->intervals.front();
    }
    pix = current;
    return 0;
}

// A control is inactive while its holder has another value than freeWhen. Exposure Time, for one,
// is free when Auto Exposure is 1 (manual) and inactive at its default 3. With heldBy 0 or a
// holder that is not there, it is active.
bool ScriptedCamera::inactive(const ScriptedControl& c) {
    const ScriptedControl* holder = c.heldBy ? control(c.heldBy) : nullptr;
    return holder && holder->value != c.freeWhen;
}

// Without the flag the id has to match. With it, the answer is the lowest id above the given one,
// so a caller can walk the controls by passing each id back, whatever their order in the list.
// EINVAL ends the walk.
int ScriptedCamera::queryControl(v4l2_queryctrl& q) {
    const bool next = (q.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const std::uint32_t id = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    const ScriptedControl* found = nullptr;
    for (const ScriptedControl& c : controls) {
        if (next ? c.query.id > id && (!found || c.query.id < found->query.id) : c.query.id == id) {
            found = &c;
        }
    }
    if (!found) {
        return fail(EINVAL);
    }
    q = found->query;
    // Worked out at each query and set in the reply alone, as the holder's value may change in
    // between.
    if (inactive(*found)) {
        q.flags |= V4L2_CTRL_FLAG_INACTIVE;
    }
    return 0;
}

// Replaces the buffers, so pointers from an earlier mmap are no longer valid. The format must be
// set first, since sizeimage gives their size. At most 4 are granted: asking for 8 returns a count
// of 4, and 0 frees them, which is allowed even while streaming.
int ScriptedCamera::requestBuffers(v4l2_requestbuffers& r) {
    if (heldByOther) {
        return fail(EBUSY);
    }
    if (streaming && r.count > 0) {
        return fail(EBUSY);
    }
    buffers_.assign(std::min<std::uint32_t>(r.count, 4), Buffer{});
    for (Buffer& b : buffers_) {
        b.memory.assign(current.sizeimage, 0);
    }
    queued_.clear();
    done_.clear();
    r.count = static_cast<std::uint32_t>(buffers_.size());
    return 0;
}

// Hands out the oldest filled buffer. The caller then owns it, and it is in neither list until
// VIDIOC_QBUF brings it back.
int ScriptedCamera::dequeue(v4l2_buffer& b) {
    if (done_.empty()) {
        return fail(EAGAIN);
    }
    const std::uint32_t index = done_.front();
    done_.pop_front();
    eventfd_t unused;
    // Takes one count off the eventfd, to match the one deliver added for this buffer.
    eventfd_read(wake_, &unused);
    // The frame is lost with EIO, yet its buffer returns to the queue; otherwise each such frame
    // would leave the camera one buffer poorer.
    if (unconvertible.count(buffers_[index].sequence)) {
        queued_.push_back(index);
        return fail(EIO);
    }
    b.index = index;
    b.bytesused = buffers_[index].bytesUsed;
    b.sequence = buffers_[index].sequence;
    b.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
    return 0;
}

// The camera's side of ioctl. Each request is noted before anything can fail, so requests also
// lists those made after an unplug.
int ScriptedCamera::answer(unsigned long request, void* arg) {
    requests.push_back(request);
    if (!plugged) {
        return fail(ENODEV);
    }
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(arg);
        cap = {};
        copyText(cap.driver, sizeof cap.driver, QStringLiteral("scripted"));
        copyText(cap.card, sizeof cap.card, card);
        copyText(cap.bus_info, sizeof cap.bus_info, bus);
        cap.version = 0x060100;
        // device_caps counts only when V4L2_CAP_DEVICE_CAPS is set, so the flag is added to what
        // the test scripted.
        cap.capabilities = capabilities | V4L2_CAP_DEVICE_CAPS;
        cap.device_caps = capabilities;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& d = *static_cast<v4l2_fmtdesc*>(arg);
        // Callers raise the index from 0 until EINVAL tells them that the list is over; sizes and
        // intervals below end the same way.
        if (d.index >= formats.size()) {
            return fail(EINVAL);
        }
        d.pixelformat = formats[d.index].pixelFormat;
        d.flags = formats[d.index].emulated ? V4L2_FMT_FLAG_EMULATED : 0;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& e = *static_cast<v4l2_frmsizeenum*>(arg);
        for (const ScriptedFormat& f : formats) {
            if (f.pixelFormat == e.pixel_format && e.index < f.sizes.size()) {
                e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
                e.discrete = {static_cast<std::uint32_t>(f.sizes[e.index].width),
                              static_cast<std::uint32_t>(f.sizes[e.index].height)};
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& e = *static_cast<v4l2_frmivalenum*>(arg);
        for (const ScriptedFormat& f : formats) {
            for (const ScriptedSize& s : f.sizes) {
                if (f.pixelFormat == e.pixel_format && s.width == static_cast<int>(e.width) &&
                    s.height == static_cast<int>(e.height) && e.index < s.intervals.size()) {
                    e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    e.discrete = s.intervals[e.index];
                    return 0;
                }
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_FMT:
        static_cast<v4l2_format*>(arg)->fmt.pix = current;
        return 0;
    case VIDIOC_S_FMT:
        return setFormat(*static_cast<v4l2_format*>(arg));
    case VIDIOC_S_PARM:
        // Any interval is accepted unchecked, then the shared code below reports it back.
        interval = static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe;
        [[fallthrough]];
    case VIDIOC_G_PARM: {
        auto& p = *static_cast<v4l2_streamparm*>(arg);
        p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p.parm.capture.timeperframe = interval;
        return 0;
    }
    case VIDIOC_REQBUFS:
        return requestBuffers(*static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (b.index >= buffers_.size()) {
            return fail(EINVAL);
        }
        b.length = static_cast<std::uint32_t>(buffers_[b.index].memory.size());
        b.m.offset = static_cast<std::uint32_t>(b.index * BufferSpacing);
        return 0;
    }
    case VIDIOC_QBUF: {
        const auto& b = *static_cast<v4l2_buffer*>(arg);
        // A buffer can be queued only while the caller holds it. One already waiting or filled is
        // refused, so no index is in the lists twice.
        if (b.index >= buffers_.size() || std::count(queued_.begin(), queued_.end(), b.index) ||
            std::count(done_.begin(), done_.end(), b.index)) {
            return fail(EINVAL);
        }
        queued_.push_back(b.index);
        return 0;
    }
    case VIDIOC_DQBUF:
        return dequeue(*static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
        if (heldByOther) {
            return fail(EBUSY);
        }
        streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        streaming = false;
        queued_.clear();
        // Going through dequeue instead of clearing done_ also takes the counts off the eventfd,
        // which would otherwise still poll as ready.
        while (!done_.empty()) {
            v4l2_buffer unused{};
            dequeue(unused);
        }
        return 0;
    case VIDIOC_QUERYCTRL:
        return queryControl(*static_cast<v4l2_queryctrl*>(arg));
    case VIDIOC_QUERYMENU: {
        auto& m = *static_cast<v4l2_querymenu*>(arg);
        const ScriptedControl* c = control(m.id);
        // An empty text is a hole in the menu: of Auto Exposure's entries 0 to 3, only 1 and 3 can
        // be asked for.
        if (!c || m.index >= c->menu.size() || c->menu[m.index].isEmpty()) {
            return fail(EINVAL);
        }
        copyText(m.name, sizeof m.name, c->menu[m.index]);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto& v = *static_cast<v4l2_control*>(arg);
        const ScriptedControl* c = control(v.id);
        if (!c) {
            return fail(EINVAL);
        }
        v.value = c->value;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        const auto& v = *static_cast<v4l2_control*>(arg);
        ScriptedControl* c = control(v.id);
        if (!c) {
            return fail(EINVAL);
        }
        // Checked before the range, so an inactive control gives EACCES even for a value out of
        // bounds.
        if ((c->query.flags & V4L2_CTRL_FLAG_READ_ONLY) || inactive(*c)) {
            return fail(EACCES);
        }
        if (c->query.type != V4L2_CTRL_TYPE_BUTTON &&
            (v.value < c->query.minimum || v.value > c->query.maximum)) {
            return fail(ERANGE);
        }
        // Only accepted settings are noted. A button press is noted too, but it has no range to
        // check and no value to keep.
        controlsSet.emplace_back(v.id, v.value);
        if (c->query.type != V4L2_CTRL_TYPE_BUTTON) {
            c->value = v.value;
        }
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

// The same camera may be plugged in again after an unplug, and a path already in use passes to the
// new camera.
void ScriptedV4l2::plugIn(const QString& path, std::shared_ptr<ScriptedCamera> camera) {
    camera->plugged = true;
    nodes_[path] = std::move(camera);
}

// The path vanishes for later opens, but open_ still shares the camera, so descriptors in use go
// on answering with errors until they are closed.
void ScriptedV4l2::unplugNode(const QString& path) {
    const auto node = nodes_.find(path);
    if (node != nodes_.end()) {
        node->second->unplug();
        nodes_.erase(node);
    }
}

int ScriptedV4l2::open(const QString& path) {
    const auto node = nodes_.find(path);
    if (node == nodes_.end()) {
        return setErrno(ENOENT);
    }
    ScriptedCamera& camera = *node->second;
    if (camera.openError != 0) {
        return setErrno(camera.openError);
    }
    // A semaphore eventfd loses one count per read, not all at once, so it stays readable while
    // filled buffers remain. Non-blocking, so a read at zero returns instead of hanging.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE | EFD_CLOEXEC);
    if (camera.wake_ < 0) {
        camera.wake_ = fd; // the first descriptor streams; another one (a listing) only asks
    }
    ++camera.opens;
    ++camera.openNow;
    open_[fd] = node->second;
    return fd;
}

// Only closing the descriptor that streams stops the camera and frees its buffers. Closing another
// one, such as a listing's, leaves a running stream alone.
int ScriptedV4l2::close(int fd) {
    const auto it = open_.find(fd);
    if (it == open_.end()) {
        return setErrno(EBADF);
    }
    ScriptedCamera& camera = *it->second;
    --camera.openNow;
    if (camera.wake_ == fd) {
        camera.streaming = false;
        camera.queued_.clear();
        camera.done_.clear();
        camera.buffers_.clear();
        camera.wake_ = -1;
    }
    open_.erase(it);
    return ::close(fd);
}

int ScriptedV4l2::ioctl(int fd, unsigned long request, void* arg) {
    const auto it = open_.find(fd);
    return it == open_.end() ? setErrno(EBADF) : it->second->answer(request, arg);
}

// Returns the camera's own memory, not a mapping, so it stays valid until the buffers are
// requested anew or the streaming descriptor is closed.
void* ScriptedV4l2::mmap(std::size_t length, int fd, std::int64_t offset) {
    const auto it = open_.find(fd);
    if (it == open_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    auto& buffers = it->second->buffers_;
    const auto index = static_cast<std::size_t>(offset / BufferSpacing);
    if (index >= buffers.size() || length > buffers[index].memory.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return buffers[index].memory.data();
}

// Nothing to undo, as the buffers belong to the camera.
int ScriptedV4l2::munmap(void*, std::size_t) { return 0; }

// Never really waits: it returns at once how many descriptors have something to report, whatever
// the timeout.
int ScriptedV4l2::poll(pollfd* fds, nfds_t count, int timeoutMs) {
    ++polls;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        const auto it = open_.find(fds[i].fd);
        if (it == open_.end()) {
            fds[i].revents = POLLNVAL;
            ++ready;
            continue;
        }
        ScriptedCamera& camera = *it->second;
        if (!camera.plugged) {
            fds[i].revents = POLLERR | POLLHUP;
        } else {
            // A timeout of 0 just asks, so it makes no frame. Otherwise one is delivered on the
            // spot, and a stopped stream or an empty queue still ends as a timeout with 0.
            if (camera.done_.empty() && camera.sendsWhileWaiting && timeoutMs != 0) {
                camera.deliver(1); // the wait is the time the camera takes
            }
            fds[i].revents = camera.done_.empty() ? 0 : POLLIN;
        }
        ready += fds[i].revents != 0;
    }
    return ready;
}

namespace {

// The control starts at its default value. A class entry is only a heading, and its read-only flag
// makes VIDIOC_S_CTRL refuse it with EACCES.
ScriptedControl makeControl(std::uint32_t id, std::uint32_t type, const char* name, int minimum,
                            int maximum, int step, int defaultValue) {
    ScriptedControl c;
    c.query.id = id;
    c.query.type = type;
    std::strncpy(reinterpret_cast<char*>(c.query.name), name, sizeof c.query.name - 1);
    c.query.minimum = minimum;
    c.query.maximum = maximum;
    c.query.step = static_cast<std::uint32_t>(step);
    c.query.default_value = defaultValue;
    c.value = defaultValue;
    if (type == V4L2_CTRL_TYPE_CTRL_CLASS) {
        c.query.flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
    }
    return c;
}

} // namespace

// The controls of a typical webcam, with three values held by an automatic mode. Each mode starts
// switched on, so white balance temperature, exposure time and focus are inactive until a test
// turns it off.
std::vector<ScriptedControl> webcamControls() {
    std::vector<ScriptedControl> c;
    c.push_back(
        makeControl(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0));
    c.push_back(
        makeControl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128));
    c.push_back(makeControl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN,
                            "White Balance, Automatic", 0, 1, 1, 1));
    c.push_back(makeControl(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 0));
    c.push_back(makeControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                            "White Balance Temperature", 2800, 6500, 10, 4000));
    c.back().heldBy = V4L2_CID_AUTO_WHITE_BALANCE;
    c.back().freeWhen = 0;
    c.push_back(makeControl(V4L2_CID_CAMERA_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "Camera Controls", 0,
                            0, 0, 0));
    c.push_back(
        makeControl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3));
    // The position in the list is the menu index, so the empty texts have to stay.
    c.back().menu = {QString(), QStringLiteral("Manual Mode"), QString(),
                     QStringLiteral("Aperture Priority Mode")};
    c.push_back(makeControl(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER,
                            "Exposure Time, Absolute", 3, 2047, 1, 250));
    c.back().heldBy = V4L2_CID_EXPOSURE_AUTO;
    c.back().freeWhen = V4L2_EXPOSURE_MANUAL;
    c.push_back(makeControl(V4L2_CID_PAN_RESET, V4L2_CTRL_TYPE_BUTTON, "Pan, Reset", 0, 0, 0, 0));
    c.push_back(makeControl(V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Focus, Absolute", 0,
                            250, 5, 0));
    c.back().heldBy = V4L2_CID_FOCUS_AUTO;
    c.back().freeWhen = 0;
    c.push_back(makeControl(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN,
                            "Focus, Automatic Continuous", 0, 1, 1, 1));
    return c;
}

// Replaces the application's whole driver list until the destructor resets it: first the scripted
// camera, then the test scene. The factory keeps copies of io and device, since drivers may be
// made long after this constructor has returned.
CameraRegistry::CameraRegistry(std::shared_ptr<avicap::V4l2Io> io,
                               const avicap::V4l2Device& device) {
    std::vector<avicap::DriverEntry> entries;
    entries.push_back({device.description(), device.version,
                       [io, device] { return std::make_unique<avicap::V4l2Driver>(device, io); }});
    entries.push_back({avicap::TestSceneDriver::Name, avicap::TestSceneDriver::Version,
                       [] { return std::make_unique<avicap::TestSceneDriver>(); }});
    avicap::DriverRegistry::instance().replace(std::move(entries));
}

CameraRegistry::~CameraRegistry() { avicap::DriverRegistry::instance().reset(); }

ScriptedFormat scriptedFormat(std::uint32_t pixelFormat, std::vector<ScriptedSize> sizes) {
    return {pixelFormat, std::move(sizes), false};
}

} // namespace testsupport
