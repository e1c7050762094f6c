/*
 * Moves and closes descriptors so that one object owns each: a move leaves -1 in its source, and
 * close takes that as nothing to do.
 */
#include "platform/fs/Descriptor.h"

#include "platform/fs/KernelCall.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace fs {

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() { close(); }

int Descriptor::close() {
    if (fd_ < 0) {
        return 0;
    }
    // Cleared before the call: Linux frees the number even when close fails, and a second try
    // could hit a descriptor opened since.
    const int fd = std::exchange(fd_, -1);
    return counted(::close)(fd) == 0 ? 0 : errno;
}

} // namespace fs
