// Per-frame callback times and their summary.
#include "callback_timer.h"

#include <algorithm>
#include <cmath>

namespace orvane::soak {

void CallbackTimer::record(std::chrono::steady_clock::duration took) {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    std::lock_guard lock(mutex_);
    milliseconds_.push_back(ms);
}

CallbackSummary CallbackTimer::take() {
    std::vector<double> window;
    {
        std::lock_guard lock(mutex_);
        window.swap(milliseconds_);
    }
    CallbackSummary summary;
    summary.frames = window.size();
    if (window.empty())
        return summary;
    std::sort(window.begin(), window.end());
    // Nearest rank.
    const auto rank = [&window](double share) {
        const size_t index = static_cast<size_t>(std::ceil(share * static_cast<double>(window.size())));
        return window[std::clamp<size_t>(index, 1, window.size()) - 1];
    };
    summary.medianMs = rank(0.5);
    summary.p99Ms = rank(0.99);
    summary.maxMs = window.back();
    return summary;
}

} // namespace orvane::soak
