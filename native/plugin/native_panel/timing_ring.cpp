// Timing rings of the native panel.
#include "native_panel/timing_ring.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvane::panelui {

// Once 256 samples are in, count stays at 256 and next wraps to 0, overwriting the oldest.
void TimingRing::add(double milliseconds) noexcept {
    samples[next] = milliseconds;
    next = (next + 1) % kSize;
    count = std::min(count + 1, kSize);
}

Timed::~Timed() {
    ring_.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count());
}

std::optional<std::string> ringSummary(const char* stage, const TimingRing& ring) {
    const std::size_t n = ring.count;
    if (n == 0)
        return std::nullopt;
    // Until the ring is full the samples fill the front of the array; afterwards their order is
    // rotated, which sorting makes irrelevant.
    std::vector<double> sorted(ring.samples.begin(), ring.samples.begin() + std::ptrdiff_t(n));
    std::sort(sorted.begin(), sorted.end());
    // With n = 10, p50 gives 599 / 100 - 1 = 4, the fifth smallest, and p95 gives 1049 / 100 - 1 =
    // 9, the largest.
    const auto at = [&](std::size_t p) { return sorted[std::min((n * p + 99) / 100 - 1, n - 1)]; };
    char line[160];
    std::snprintf(line, sizeof line, "%s n=%zu p50=%.3f p95=%.3f max=%.3f ms", stage, n, at(50), at(95), sorted.back());
    return std::string(line);
}

} // namespace orvane::panelui
