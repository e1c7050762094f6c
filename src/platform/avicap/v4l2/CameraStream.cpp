/*
 * Lends a camera's mapped buffers to the caller one at a time. start() sets up the buffers and the
 * streaming, dequeue() hands out a pointer straight into a mapping, and requeue() returns that
 * buffer by its index so that the camera can fill it again. A Frame's data is valid only until its
 * buffer is requeued or stop() unmaps it.
 */
#include "platform/avicap/v4l2/CameraStream.h"

#include <algorithm>
#include <cerrno>
#include <linux/videodev2.h>
#include <sys/mman.h>

namespace avicap {
namespace {

v4l2_buffer mmapBuffer(std::uint32_t index) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = index;
    return b;
}

} // namespace

int CameraStream::start() {
    stop();
    v4l2_requestbuffers request{};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_.ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) {
        return errno;
    }
    if (request.count == 0) {
        return ENOMEM;
    }
    // The driver may grant another count than the one asked for, so buffers_ takes its size from
    // the answer.
    buffers_.resize(request.count);
    int error = mapAndQueue();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (error == 0 && io_.ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        error = errno;
    }
    running_ = true; // so that stop() undoes what was done
    // The error was saved before this, since the calls in stop() may change errno.
    if (error != 0) {
        stop();
    }
    return error;
}

int CameraStream::mapAndQueue() {
    for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer b = mmapBuffer(i);
        if (io_.ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) {
            return errno;
        }
        void* start = io_.mmap(b.length, fd_, b.m.offset);
        if (start == MAP_FAILED) {
            return errno;
        }
        // Recorded before queueing, so that stop() unmaps this buffer even when VIDIOC_QBUF fails;
        // entries not reached keep a null start and are skipped there.
        buffers_[i] = {start, b.length};
        if (io_.ioctl(fd_, VIDIOC_QBUF, &b) != 0) {
            return errno;
        }
    }
    return 0;
}

void CameraStream::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    io_.ioctl(fd_, VIDIOC_STREAMOFF, &type); // fails harmlessly on an unplugged camera
    for (const Mapping& m : buffers_) {
        if (m.start) {
            io_.munmap(m.start, m.length);
        }
    }
    buffers_.clear();
    // A count of 0 frees the driver's buffers, once nothing is mapped; with buffers still
    // allocated, a driver may refuse the next format with EBUSY.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    io_.ioctl(fd_, VIDIOC_REQBUFS, &none);
}

std::optional<CameraStream::Frame> CameraStream::dequeue(int& error) {
    v4l2_buffer b = mmapBuffer(0);
    if (!running_) {
        error = ENODEV;
        return std::nullopt;
    }
    // libv4l2 prints an error for every dequeue that finds nothing: the descriptor says first.
    pollfd filled{fd_, POLLIN, 0};
    if (io_.poll(&filled, 1, 0) == 0) {
        error = EAGAIN;
        return std::nullopt;
    }
    if (io_.ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
        error = errno;
        return std::nullopt;
    }
    if (b.index >= buffers_.size()) {
        error = EIO;
        return std::nullopt;
    }
    // bytesused is the driver's figure: cut to the mapping's length, it cannot lead a reader past
    // the end.
    const Mapping& m = buffers_[b.index];
    Frame f{b.index, static_cast<const std::uint8_t*>(m.start),
            std::min<std::size_t>(b.bytesused, m.length)};
    if (b.flags & V4L2_BUF_FLAG_ERROR) {
        f.bytes = 0; // a frame the camera itself marks as damaged
    }
    return f;
}

int CameraStream::requeue(std::uint32_t index) {
    v4l2_buffer b = mmapBuffer(index);
    return io_.ioctl(fd_, VIDIOC_QBUF, &b) == 0 ? 0 : errno;
}

} // namespace avicap
