#pragma once
// The calls a camera driver makes on a V4L2 device, and nothing more. The real one goes
// through libv4l2, which also converts the formats the program does not take directly into
// 24-bit RGB; tests put a scripted camera behind the same calls. Failures are reported as the
// system calls report them: -1 (or MAP_FAILED) with errno set.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>

namespace avicap {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;

    // Opens the device node read-write and non-blocking; a descriptor the event loop can watch.
    virtual int open(const QString& path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(std::size_t length, int fd, std::int64_t offset) = 0;
    virtual int munmap(void* start, std::size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The machine's cameras through libv4l2.
std::shared_ptr<V4l2Io> libv4l2Io();

} // namespace avicap
