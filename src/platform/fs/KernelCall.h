#pragma once
// Every call that the file operations make into the kernel goes through counted(), so that
// KernelCalls covers all of them.

#include <atomic>
#include <cstdint>

namespace fs {

inline std::atomic<std::uint64_t>& kernelCallCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

template <typename Call> auto counted(Call call) {
    return [call](auto... args) {
        kernelCallCount().fetch_add(1, std::memory_order_relaxed);
        return call(args...);
    };
}

} // namespace fs
