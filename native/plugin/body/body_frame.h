#pragma once
// The body frame of one pose and the geometric measurements built on it: the frame itself, the
// background walls beside the body, the torso half-widths on a body mask and the hip width with
// the hands left out. Free functions without state, callable from any thread.

#include "body/body_records.h"
#include "body/shape_ramps.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace body_shape {

using Points = std::array<V2, kPosePoints>;
using Visibilities = std::array<float, kPosePoints>;

// Origin at the shoulder midpoint; lengths in `scale` pixels.
struct Frame {
    V2 neck;
    V2 down;
    V2 across; // (down.y, −down.x)
    V2 shoulderL;
    V2 shoulderR;
    float scale = 0.001f;
    float torso = 1.3f; // scales, 0.9..1.8
    float frontal = 0;  // shoulder span / scale, 0..1
    float hipVis = 0;
};

Frame bodyFrame(const Points& p, const Visibilities& vis);

// x of the left and right wall (long vertical edges beside the body, or the inner edge of a border
// bar when that is nearer), NaN when none. `luma` is row-major w x h on the 0..255 scale, `f` in
// the same pixel space.
std::pair<float, float> findWalls(const std::vector<float>& luma, int w, int h, const Frame& f);

// x of the inner edges of a uniform bar at the picture's left and right (a pillarbox: columns of
// one flat colour from the picture's edge up to a column of real picture, which varies down its
// height), NaN for a side without one.
std::pair<float, float> findBorders(const std::vector<float>& luma, int w, int h);

// y of the inner edges of a uniform bar at the picture's top and bottom (a letterbox: rows of one
// flat colour from the picture's edge up to a row of real picture, which varies along the width and
// differs from the bar over nearly all of it), NaN for a side without one.
std::pair<float, float> findBarRows(const std::vector<float>& luma, int w, int h);

// Both searches: the left and right bars' x, then the top and bottom bars' y.
Borders findAllBorders(const std::vector<float>& luma, int w, int h);

// Half-widths in scales at shoulder, chest, waist and hip on the +across side, then on the
// −across side; NaN where unmeasured. `sample(x, y)` gives −1 outside the image, 1 on the body,
// 0 off it.
template <typename Sampler>
std::array<float, 8> measureWidths(const Frame& f, Sampler&& sample) {
    std::array<float, 8> out;
    out.fill(kUnmeasured);
    const float s = f.scale;
    const float rows[4] = {0.12f, 0.42f, 0.67f * f.torso, f.torso};
    for (int side = 0; side < 2; ++side) {
        const float sigma = side == 0 ? 1.0f : -1.0f;
        for (int r = 0; r < 4; ++r) {
            int values[100];
            int inside = 0;
            for (int i = 0; i < 100; ++i) {
                const V2 q = f.neck + f.down * (rows[r] * s) + f.across * (sigma * 0.01f * static_cast<float>(i) * s);
                values[i] = static_cast<int>(sample(q.x, q.y));
                if (values[i] >= 0)
                    ++inside;
            }
            bool bodyNearAxis = false;
            for (int i = 0; i < 5; ++i)
                bodyNearAxis = bodyNearAxis || values[i] == 1;
            if (inside < 50 || !bodyNearAxis)
                continue;
            int extent = 0;
            int gap = 0;
            for (int i = 0; i < 100; ++i) {
                if (values[i] == 1) {
                    extent = i;
                    gap = 0;
                } else if (++gap >= 19) {
                    break;
                }
            }
            const float width = 0.01f * static_cast<float>(extent);
            out[static_cast<std::size_t>(side * 4 + r)] = std::min(std::max(width, 0.25f), 0.85f);
        }
    }
    return out;
}

// Lowers each side's hip width where a hand beside the hip would otherwise count as body.
void excludeHandFromHipWidth(std::array<float, 8>& widths, const Points& p, const Visibilities& vis, const Frame& f);

} // namespace body_shape
