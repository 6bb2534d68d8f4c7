#pragma once
// A fixed ring of timing samples in milliseconds and its nearest-rank summary. Pushing never
// allocates and takes constant time; summaries sort a copy of the window, never the ring itself.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane {

// A timing sample is kept only when it is finite and not negative (0 and -0 count).
inline bool acceptedSample(double ms) noexcept {
    return std::isfinite(ms) && !(ms < 0.0);
}

// The newest N samples, how many were ever pushed and the largest ever pushed.
template <size_t N>
struct SampleRing {
    static constexpr size_t kCapacity = N;
    std::array<double, N> samples{};
    uint64_t count = 0; // valid samples, at most N
    uint64_t next = 0;  // where the next sample goes
    uint64_t total = 0; // samples ever pushed
    double peak = 0;    // the largest sample ever pushed

    // Stores v unconditionally; callers apply their own acceptance rule first.
    void push(double v) noexcept {
        samples[next] = v;
        count = std::min<uint64_t>(count + 1, N);
        next = (next + 1) % N;
        ++total;
        peak = std::max(peak, v);
    }

    // The valid samples (slots 0..count-1 before the ring wraps, all slots after).
    std::span<const double> window() const noexcept { return {samples.data(), static_cast<size_t>(count)}; }
};

// Median, 95th percentile and maximum of a window by nearest rank: the sorted sample at index
// ceil(p * n) - 1, clamped into the list. All zero for an empty window.
struct RankSummary {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
};

// Sorts `samples` in place and summarises it.
inline RankSummary rankSummary(std::span<double> samples) {
    const size_t n = samples.size();
    if (n == 0)
        return {};
    std::sort(samples.begin(), samples.end());
    const size_t p50 = std::min((50 * n + 98) / 100 - 1, n - 1);
    const size_t p95 = std::min((95 * n + 99) / 100 - 1, n - 1);
    return {samples[p50], samples[p95], samples[n - 1]};
}

} // namespace orvane
