// The periodic hip log of the single-person body values, and the body log sink.
#include "body/body_shape_math.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace body_shape {
namespace {

// Gathers one hip strength per call of logHip and about every two seconds writes a summary line
// through the shared log sink. The sink may be replaced from another thread, so setLogSink and
// logLine take sinkMutex; the hip window has no lock and relies on a single calling thread.
std::mutex sinkMutex;
std::function<void(std::string_view)> sink; // guarded by sinkMutex

} // namespace

void setLogSink(std::function<void(std::string_view)> newSink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = std::move(newSink);
}

// The sink runs with sinkMutex held, so it must not call logLine or setLogSink itself.
void logLine(std::string_view line) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

} // namespace body_shape

namespace line_c {
namespace {

struct HipWindow {
    std::chrono::steady_clock::time_point start;
    std::vector<float> samples;
    float previous = -1;
    float jump = 0;
    int lobes = 0;
    int inactive = 0;
};

} // namespace

void logHip(const body_shape::Packed& v) {
    static HipWindow w; // render thread only
    const auto now = std::chrono::steady_clock::now();
    if (w.lobes == 0 && w.inactive == 0 && w.samples.empty())
        w.start = now;
    float strength = 0;
    // An inactive call still adds a sample of 0, which lowers the minimum and the median.
    if (v[body_shape::kBodyAmount2][1] <= 0)
        ++w.inactive;
    else
        strength = body_shape::ramp(0.35f, 0.70f, v[body_shape::kBodyScale][2]) * v[body_shape::kBodyAmount3][2] *
                   v[body_shape::kBodyScale][3];
    if (v[body_shape::kBodyHip][0] > 0)
        ++w.lobes;
    // The previous strength outlives the window, so a jump across its border is counted in the new
    // one.
    if (w.previous >= 0)
        w.jump = std::max(w.jump, std::fabs(strength - w.previous));
    w.previous = strength;
    w.samples.push_back(strength);
    // No timer closes the window, only the first call after two seconds, so a pause in calls
    // lengthens it.
    if (now - w.start < std::chrono::seconds(2))
        return;
    std::vector<float> sorted = w.samples;
    std::sort(sorted.begin(), sorted.end());
    char line[256];
    // The median is the lower of the middle two for an even count: of 4 samples, index 1.
    std::snprintf(line, sizeof line,
                  "[orvane hip_c] n=%zu strength_med=%.3f strength_min=%.3f strength_max=%.3f jump_max=%.3f lobes=%d "
                  "inactive=%d",
                  sorted.size(), static_cast<double>(sorted[(sorted.size() - 1) / 2]),
                  static_cast<double>(sorted.front()), static_cast<double>(sorted.back()), static_cast<double>(w.jump),
                  w.lobes, w.inactive);
    body_shape::logLine(line);
    w.samples.clear();
    w.jump = 0;
    w.lobes = 0;
    w.inactive = 0;
    w.start = now;
}

} // namespace line_c
