#pragma once
// A One Euro filter over a fixed set of 2-D points: the body tracker's key-point smoother.

#include "body/body_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace body_shape {

struct OneEuro {
    bool init = false;
    double t = 0;
    std::vector<V2> x;
    std::vector<V2> dx;
    float minCutoff = 0.5f; // Hz
    float beta = 2.0f;

    // Filters `values` in place at time `time` (seconds); the first call returns them unchanged.
    template <std::size_t N>
    void filter(double time, std::array<V2, N>& values) {
        if (!init || x.size() != N) {
            x.assign(values.begin(), values.end());
            dx.assign(N, V2{});
            t = time;
            init = true;
            return;
        }
        const float dt = std::max(static_cast<float>(time - t), 0.0001f);
        t = time;
        constexpr float twoPi = 6.28318530717959f;
        const float alphaD = 1.0f / (1.0f + 0.106103294f / dt);
        for (std::size_t i = 0; i < N; ++i) {
            dx[i].x += ((values[i].x - x[i].x) / dt - dx[i].x) * alphaD;
            dx[i].y += ((values[i].y - x[i].y) / dt - dx[i].y) * alphaD;
            const float cutoff = minCutoff + beta * std::hypot(dx[i].x, dx[i].y);
            const float alpha = 1.0f / (1.0f + (1.0f / (twoPi * cutoff)) / dt);
            x[i].x += (values[i].x - x[i].x) * alpha;
            x[i].y += (values[i].y - x[i].y) * alpha;
            values[i] = x[i];
        }
    }
};

} // namespace body_shape
