#pragma once
// The named-field parameters of an upright synthetic person after a second of tracking, with a
// mask over the body so its widths are measured; for the multi-person field tests and benchmarks.

#include "body/body_multi/person_tracker.h"
#include "body_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace body_multi::test {

inline Params trackedPerson(float neckX, float neckY, float scale, int width, int height) {
    body_test::Pose pose;
    pose.neck = {neckX, neckY};
    pose.scale = scale;
    std::vector<Pt> pts;
    for (const body_shape::V2& p : body_test::skeleton(pose))
        pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    std::vector<float> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);
    const int x0 = static_cast<int>(neckX - 0.6f * scale), x1 = static_cast<int>(neckX + 0.6f * scale);
    const int y0 = static_cast<int>(neckY - 0.8f * scale), y1 = static_cast<int>(neckY + 2.6f * scale);
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 1.0f;
    PluginTracker tracker(width, height);
    const std::vector<double> vis(33, 0.95);
    for (int i = 0; i < 30; ++i)
        tracker.update(i / 30.0, pts, vis, mask, {NAN, NAN});
    return tracker.params(29 / 30.0, true).value_or(Params{});
}

} // namespace body_multi::test
