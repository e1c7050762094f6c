#pragma once
// An open file descriptor with one owner: it moves but is never copied, and it is closed when
// its owner goes, so that no descriptor is closed twice or left open by an error.

namespace fs {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    // -1 when there is none.
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes it now and returns the error number of a close that failed, 0 otherwise; the
    // descriptor is gone either way.
    int close();

private:
    int fd_ = -1;
};

} // namespace fs
