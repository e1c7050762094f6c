#include "support/fakev4l2/Kernel.h"

#include "support/fakev4l2/FakeCamera.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// libv4l2 and libv4lconvert call the kernel through syscall(): openat, ioctl, mmap, munmap,
// close and dup; libv4lconvert also calls close() itself. These two functions take the calls
// on a fake camera's descriptors and pass every other one through untouched.
//
// Both are called by much else (libstdc++ waits through syscall(SYS_futex), Qt too), also
// before main and from any thread, so the path for a call that is not ours takes no lock and
// touches nothing that needs constructing.

namespace fakev4l2 {
namespace {

using SyscallFunction = long (*)(long, ...);
using CloseFunction = int (*)(int);

std::atomic<SyscallFunction> realSyscall{nullptr};
std::atomic<CloseFunction> realClose{nullptr};

long forward(long number, const long (&a)[6]) {
    SyscallFunction f = realSyscall.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
        realSyscall.store(f, std::memory_order_release);
    }
    return f(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int forwardClose(int fd) {
    CloseFunction f = realClose.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
        realClose.store(f, std::memory_order_release);
    }
    return f(fd);
}

// Which descriptors are a camera's, readable without a lock.
constexpr int MaxDescriptor = 65536;
std::array<std::atomic<bool>, MaxDescriptor> ours{};
std::atomic<int> mappingCount{0};

bool isOurs(long fd) {
    return fd >= 0 && fd < MaxDescriptor && ours[static_cast<std::size_t>(fd)].load();
}

struct Mapping {
    std::weak_ptr<Camera> camera;
    std::uint64_t generation = 0;
    std::uint32_t index = 0;
};

// The state behind the lock: made on first use and never destroyed, since calls arrive until
// the very end of the process.
struct Table {
    std::mutex mutex;
    std::vector<std::weak_ptr<Camera>> cameras;
    std::map<int, std::shared_ptr<OpenFile>> files;
    std::map<std::uintptr_t, Mapping> mappings;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

long failWith(int error) {
    errno = error;
    return -1;
}

std::shared_ptr<OpenFile> fileOf(long fd) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto f = t.files.find(static_cast<int>(fd));
    return f == t.files.end() ? nullptr : f->second;
}

// A descriptor the program holds for the open file.
long hand(std::shared_ptr<OpenFile> file, bool closeOnExec) {
    const int fd = ::fcntl(file->eventFd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (fd < 0 || fd >= MaxDescriptor) {
        const int error = fd < 0 ? errno : EMFILE;
        if (fd >= 0) {
            forwardClose(fd);
        }
        return failWith(error);
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.files[fd] = std::move(file);
    ours[static_cast<std::size_t>(fd)].store(true);
    return fd;
}

bool openAt(const long (&a)[6], long& result) {
    const auto* path = reinterpret_cast<const char*>(a[1]);
    if (!path || (path[0] != '/' && static_cast<int>(a[0]) != AT_FDCWD)) {
        return false;
    }
    std::shared_ptr<Camera> camera;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        for (const auto& weak : t.cameras) {
            if (auto c = weak.lock(); c && c->answersAt(path)) {
                camera = std::move(c);
                break;
            }
        }
    }
    if (!camera) {
        return false;
    }
    const int flags = static_cast<int>(a[2]);
    int error = 0;
    std::shared_ptr<OpenFile> file = camera->open(flags, error);
    if (!file) {
        result = failWith(error);
        return true;
    }
    result = hand(file, (flags & O_CLOEXEC) != 0);
    if (result < 0) {
        camera->release(*file);
    }
    return true;
}

long closeDescriptor(int fd) {
    std::shared_ptr<OpenFile> file;
    bool last = true;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        const auto f = t.files.find(fd);
        if (f == t.files.end()) {
            return forwardClose(fd);
        }
        file = std::move(f->second);
        t.files.erase(f);
        ours[static_cast<std::size_t>(fd)].store(false);
        for (const auto& [other, held] : t.files) {
            last = last && held != file;
        }
    }
    const int result = forwardClose(fd);
    if (last) {
        file->camera->release(*file);
    }
    return result;
}

long mapBuffer(const long (&a)[6]) {
    const std::shared_ptr<OpenFile> file = fileOf(a[4]);
    if (!file) {
        return failWith(EBADF);
    }
    std::uint64_t generation = 0;
    std::uint32_t index = 0;
    int error = 0;
    void* mapped = file->camera->mmap(*file, reinterpret_cast<void*>(a[0]),
                                      static_cast<std::size_t>(a[1]), static_cast<int>(a[2]),
                                      static_cast<int>(a[3]), a[5], generation, index, error);
    if (mapped == MAP_FAILED) {
        return failWith(error);
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.mappings[reinterpret_cast<std::uintptr_t>(mapped)] = {file->camera, generation, index};
    mappingCount.store(static_cast<int>(t.mappings.size()));
    return reinterpret_cast<long>(mapped);
}

// Tells the camera a buffer mapping goes; the unmapping itself is the kernel's.
void unmapping(long address) {
    if (mappingCount.load() == 0) {
        return;
    }
    Mapping m;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        const auto found = t.mappings.find(static_cast<std::uintptr_t>(address));
        if (found == t.mappings.end()) {
            return;
        }
        m = found->second;
        t.mappings.erase(found);
        mappingCount.store(static_cast<int>(t.mappings.size()));
    }
    if (auto camera = m.camera.lock()) {
        camera->unmapped(m.generation, m.index);
    }
}

// Whether the call is a camera's; then its result.
bool answer(long number, const long (&a)[6], long& result) {
    switch (number) {
    case SYS_openat:
        return openAt(a, result);
    case SYS_ioctl:
        if (!isOurs(a[0])) {
            return false;
        }
        if (const auto file = fileOf(a[0])) {
            const int error = file->camera->ioctl(*file, static_cast<unsigned int>(a[1]),
                                                  reinterpret_cast<void*>(a[2]));
            result = error == 0 ? 0 : failWith(error);
        } else {
            result = failWith(EBADF);
        }
        return true;
    case SYS_mmap:
        if (!isOurs(a[4])) {
            return false;
        }
        result = mapBuffer(a);
        return true;
    case SYS_munmap:
        unmapping(a[0]);
        return false;
    case SYS_close:
        if (!isOurs(a[0])) {
            return false;
        }
        result = closeDescriptor(static_cast<int>(a[0]));
        return true;
    case SYS_dup:
        if (!isOurs(a[0])) {
            return false;
        }
        if (auto file = fileOf(a[0])) {
            result = hand(std::move(file), false);
        } else {
            result = failWith(EBADF);
        }
        return true;
    case SYS_read:
    case SYS_write:
        if (!isOurs(a[0])) {
            return false;
        }
        result = failWith(EINVAL); // a streaming camera, not one to read()
        return true;
    default:
        return false;
    }
}

} // namespace

void addCamera(const std::shared_ptr<Camera>& camera) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.cameras.push_back(camera);
}

void removeCamera(const Camera* camera) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::erase_if(t.cameras, [camera](const std::weak_ptr<Camera>& weak) {
        const auto c = weak.lock();
        return !c || c.get() == camera;
    });
}

} // namespace fakev4l2

extern "C" long syscall(long number, ...) noexcept {
    long a[6];
    va_list args;
    va_start(args, number);
    for (long& arg : a) {
        arg = va_arg(args, long); // unused ones are whatever the registers hold, as in libc
    }
    va_end(args);
    long result = 0;
    if (fakev4l2::answer(number, a, result)) {
        return result;
    }
    return fakev4l2::forward(number, a);
}

extern "C" int close(int fd) {
    if (!fakev4l2::isOurs(fd)) {
        return fakev4l2::forwardClose(fd);
    }
    return static_cast<int>(fakev4l2::closeDescriptor(fd));
}
