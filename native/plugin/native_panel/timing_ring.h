#pragma once
// The panel's own timing: the last 256 durations of one kind of operation in a fixed array, a
// scope that records its lifetime into one, and the percentile line written when a panel closes.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace orvane::panelui {

struct TimingRing {
    static constexpr std::size_t kSize = 256;
    std::array<double, kSize> samples{};
    std::size_t count = 0;
    std::size_t next = 0;

    void add(double milliseconds) noexcept;
};

class Timed {
public:
    explicit Timed(TimingRing& ring) : ring_(ring), start_(std::chrono::steady_clock::now()) {}
    ~Timed();
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    TimingRing& ring_;
    std::chrono::steady_clock::time_point start_;
};

// "<stage> n=<n> p50=<x> p95=<x> max=<x> ms" (without the log prefix); none when the ring is empty.
// The percentile p is the sorted sample at min(ceil(n × p / 100) − 1, n − 1).
std::optional<std::string> ringSummary(const char* stage, const TimingRing& ring);

} // namespace orvane::panelui
