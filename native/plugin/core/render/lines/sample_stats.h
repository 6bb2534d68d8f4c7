#pragma once
// The statistics the render diagnostics lines take of their sample lists. Each sorts the list in
// place (the lists are emptied after every line anyway), so writing a line allocates nothing.

#include "face/face_records.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace orvane::render_lines {

// The most samples a worker's line waits for. The lines' lists reserve it once, so taking a sample
// never allocates.
inline constexpr size_t kLargestWindow = 3000;

// The samples a worker's line waits for: 300 during the first three minutes after its first
// result, kLargestWindow after them.
inline size_t sampleWindow(SteadyTime first, SteadyTime now) {
    return now - first < std::chrono::seconds(180) ? 300 : kLargestWindow;
}

// Reserves the largest window in each list.
inline void reserveWindows(std::initializer_list<std::vector<float>*> lists) {
    for (std::vector<float>* list : lists)
        list->reserve(kLargestWindow);
}

// The element at min(n - 1, floor((n - 1) q + 0.5)) of the sorted list; -1 for an empty list.
inline float quantile(std::vector<float>& samples, double q) {
    if (samples.empty())
        return -1.0f;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const auto index = static_cast<size_t>(std::floor(static_cast<double>(n - 1) * q + 0.5));
    return samples[std::min(n - 1, index)];
}

// The element at floor(n / 2) of the sorted list; -1 for an empty list.
inline float halfMedian(std::vector<float>& samples) {
    if (samples.empty())
        return -1.0f;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The smallest and largest element; -1 for an empty list.
inline float smallest(const std::vector<float>& samples) {
    return samples.empty() ? -1.0f : *std::min_element(samples.begin(), samples.end());
}
inline float largest(const std::vector<float>& samples) {
    return samples.empty() ? -1.0f : *std::max_element(samples.begin(), samples.end());
}

} // namespace orvane::render_lines
