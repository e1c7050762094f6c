// The camera's buffers and stream, and its own clock that fills them.

#include "support/fakev4l2/FakeCamera.h"

#include "support/fakev4l2/Picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace fakev4l2 {

// --- Buffers ---

bool Camera::buffersMapped() const {
    // While this holds, requestBuffers() refuses to replace the memory the program still sees.
    return std::any_of(buffers_.begin(), buffers_.end(),
                       [](const Buffer& b) { return b.mappings > 0; });
}

// Also cleans up after a half-finished requestBuffers(), so each part is tested first. The
// munmap() length needs the old buffer count and must come before the clear.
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
    // Marks mappings of the old buffers as outdated, so that unmapped() ignores them.
    ++generation_;
}

// Replaces all buffers at once and makes the file their owner; a count of 0 frees them and gives
// up ownership. Returns 0 or an errno value, as the other calls here do.
int Camera::requestBuffers(OpenFile& file, v4l2_requestbuffers& r) {
    if (!isCapture(r.type) || r.memory != V4L2_MEMORY_MMAP) {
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
    // The caller reads the granted number back: 1 becomes 2, and 20 becomes 8.
    r.count = std::clamp(r.count, 2u, 8u);
    const auto page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, because each buffer is mapped by its own offset and mmap() takes
    // page-aligned ones. With 4096-byte pages, an image of 460800 bytes takes 113 pages, 462848
    // bytes.
    bufferSize_ = (format_.sizeimage + page - 1) / page * page;
    const std::size_t total = static_cast<std::size_t>(bufferSize_) * r.count;
    memfd_ = ::memfd_create("fakev4l2", MFD_CLOEXEC);
    if (memfd_ < 0 || ::ftruncate(memfd_, static_cast<off_t>(total)) != 0) {
        // Saved first, since the calls in freeBuffers() may change errno.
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

// Fills in what the program sees of one buffer. The caller must have checked the index.
void Camera::describe(std::uint32_t index, v4l2_buffer& b) const {
    const Buffer& buffer = buffers_[index];
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    // The program hands this offset to mmap(), which divides it by bufferSize_ to find the buffer
    // again.
    b.m.offset = index * bufferSize_;
    b.length = format_.sizeimage;
    b.field = V4L2_FIELD_NONE;
    // A queued buffer reports 0 bytes, as its old picture no longer counts.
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
    if (!isCapture(b.type) || b.memory != V4L2_MEMORY_MMAP || b.index >= buffers_.size()) {
        return EINVAL;
    }
    describe(b.index, b);
    return 0;
}

// Accepts a buffer only while the program holds it, so queueing the same one twice gives EINVAL.
// Buffers may be queued before the stream starts, and deliver() fills them in this order.
int Camera::queueBuffer(OpenFile& file, v4l2_buffer& b) {
    if (owner_ && !owns(file)) {
        return EBUSY;
    }
    if (!isCapture(b.type) || b.memory != V4L2_MEMORY_MMAP || b.index >= buffers_.size() ||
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
    if (!isCapture(b.type) || b.memory != V4L2_MEMORY_MMAP || !streaming_) {
        return EINVAL;
    }
    // Remembered before waiting, because the wait releases the lock and the camera may be
    // unplugged and plugged in again meanwhile. That is checked first and gives ENODEV even if
    // frames are ready.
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
    // Reached with an empty list only by a non-blocking file, since the wait above ends with a
    // frame or returns an error.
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
    // Starting a running stream again succeeds and changes nothing. A real start numbers its
    // frames from 0, while counter_ runs on across streams.
    if (!streaming_) {
        streaming_ = true;
        sequence_ = 0;
        // A new number makes run() set up its schedule afresh.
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
    // Finished frames that were not dequeued are lost along with the queue.
    queued_.clear();
    done_.clear();
    // Makes deliver() refuse a picture still being rendered for the stopped stream.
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
    // The zero test must precede the remainder and the division. With 462848-byte buffers, offset
    // 925696 is buffer 2, and offsets between two buffers are refused.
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
    // Handed back with the index so that unmapped() can tell which set of buffers this mapping
    // belongs to.
    generation = generation_;
    return mapped;
}

void Camera::unmapped(std::uint64_t generation, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    ++calls_;
    // A mapping from an earlier set must not lower the count of a new buffer with the same index.
    if (generation == generation_ && index < buffers_.size() && buffers_[index].mappings > 0) {
        --buffers_[index].mappings;
    }
}

// --- The camera's own clock: frames at the frame rate, into the buffers queued ---

void Camera::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    // No stream has this number yet, so the first one is seen as new.
    std::uint64_t scheduled = ~std::uint64_t{0};
    while (!retired_) {
        if (!streaming_ || !plugged_) {
            changed_.wait(lock);
            continue;
        }
        // A rate of 30 gives 33333 microseconds; a rate of 0 counts as 1 and cannot divide by
        // zero.
        const auto period = std::chrono::microseconds(1'000'000 / std::max(1u, rate_));
        if (scheduled != stream_) {
            scheduled = stream_; // a stream (or rate) starts: its first frame one period on
            next = std::chrono::steady_clock::now() + period;
        }
        const std::uint64_t stream = stream_;
        // True means the camera retires or the stream changed before the frame was due, so
        // everything is checked again from the top.
        if (changed_.wait_until(lock, next, [&] { return retired_ || stream_ != stream; })) {
            continue;
        }
        // Counted from the planned time, not from now, so that small delays do not add up.
        next += period;
        if (!sending_ || queued_.empty()) {
            continue; // nothing sent, or no buffer to put it in: the frame is lost
        }
        const v4l2_pix_format f = format_;
        const Control* brightness = findControl(V4L2_CID_BRIGHTNESS);
        const int grey = brightness ? brightness->value : 128;
        std::optional<Damage> damage;
        // Taken after the check for a buffer, so a lost frame uses up no planned damage.
        if (!damage_.empty()) {
            damage = damage_.front();
            damage_.pop_front();
        }
        const std::uint32_t counter = counter_;
        // Rendering works on the copies taken above, so the program's calls need not wait for it.
        // deliver() then checks that the stream and counter still match.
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
            // Seeded from the counter, so a given frame has the same noise on each run. Between
            // the JPEG start and end markers it makes 516 bytes.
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
        // Cut short without the error flag, so the program has to notice the missing bytes itself.
        r.bytes.resize(r.bytes.size() / 2);
        break;
    case Damage::NoEnd:
        // Removes the last two bytes of a JPEG, its end marker. Other formats have none and are
        // flagged instead.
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

// Needs the lock. Moves the oldest queued buffer to the done list; a refused picture leaves queue,
// sequence and counter as they were.
void Camera::deliver(std::uint64_t stream, std::uint32_t counter, Rendered frame) {
    if (stream != stream_ || !streaming_ || queued_.empty() || counter != counter_) {
        return; // the stream changed while the picture was made
    }
    const std::uint32_t index = queued_.front();
    queued_.pop_front();
    Buffer& b = buffers_[index];
    // Limits the copy to the image size, so a larger picture cannot run into the next buffer.
    const std::size_t bytes = std::min<std::size_t>(frame.bytes.size(), format_.sizeimage);
    std::memcpy(memory_ + static_cast<std::size_t>(index) * bufferSize_, frame.bytes.data(), bytes);
    b.state = Buffer::State::Done;
    b.bytesUsed = static_cast<std::uint32_t>(bytes);
    b.sequence = sequence_++;
    b.counter = counter_++;
    b.error = frame.error;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The time is in nanoseconds and the buffer wants microseconds.
    b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
    done_.push_back(index);
    made_[b.counter] = std::chrono::system_clock::now();
    updateReadiness();
    record("frame " + std::to_string(b.counter) + (frame.damage ? " damaged" : ""));
}

} // namespace fakev4l2
