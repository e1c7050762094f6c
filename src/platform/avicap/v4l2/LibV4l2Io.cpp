/*
 * Passes camera calls to libv4l2, which keeps its conversion state by descriptor, so one opened
 * here has to be used and closed through the same object's calls; only poll() goes straight to the
 * system.
 */
#include "platform/avicap/v4l2/V4l2Io.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <libv4l2.h>
#include <sys/mman.h>

namespace avicap {
namespace {

class LibV4l2Io : public V4l2Io {
public:
    int open(const QString& path) override {
        // Non-blocking, so that a dequeue with no filled buffer fails with EAGAIN instead of
        // waiting.
        return v4l2_open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int result;
        do {
            // Callers of ioctl() need not handle EINTR, but those of poll() do.
            result = v4l2_ioctl(fd, request, arg);
        } while (result == -1 && errno == EINTR);
        return result;
    }
    void* mmap(std::size_t length, int fd, std::int64_t offset) override {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* start, std::size_t length) override { return v4l2_munmap(start, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
};

} // namespace

std::shared_ptr<V4l2Io> libv4l2Io() {
    static const std::shared_ptr<V4l2Io> io = std::make_shared<LibV4l2Io>();
    return io;
}

} // namespace avicap
