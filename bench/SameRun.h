#pragma once
// A subject and its anchor timed by turns in every iteration, so that both meet the same load
// on a shared machine. The row's time is the subject's; x_anchor is the median subject time
// over the median anchor time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double median(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// The median seconds of the subject and of the anchor.
struct Medians {
    double subject = 0;
    double anchor = 0;
};

template <typename Subject, typename Anchor>
Medians againstAnchor(benchmark::State& state, Subject subject, Anchor anchor) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> subjectTimes;
    std::vector<double> anchorTimes;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        subject();
        const auto t1 = Clock::now();
        anchor();
        const auto t2 = Clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        subjectTimes.push_back(s);
        anchorTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(s);
    }
    const Medians m{median(subjectTimes), median(anchorTimes)};
    state.counters["x_anchor"] = m.anchor > 0 ? m.subject / m.anchor : 0;
    state.counters["anchor_ms"] = m.anchor * 1e3;
    return m;
}

} // namespace bench
