#pragma once
// The 33 landmarks of an upright person for the multi-person tests: the scale is the shoulder
// width `s`, the head at (cx, top) and the body axis straight down to the hips at top + 1.7 s.

#include "body/body_multi/pose_types.h"

#include <cstddef>
#include <vector>

namespace body_multi::test {

inline std::vector<Pt> standingPoints(double cx, double s, double top) {
    std::vector<Pt> p(33, Pt{cx, top + s});
    auto at = [&](std::size_t i, double dx, double dy) { p[i] = {cx + dx * s, top + dy * s}; };
    at(0, 0, 0);
    at(2, -0.05, -0.02);
    at(5, 0.05, -0.02);
    at(7, -0.1, 0);
    at(8, 0.1, 0);
    at(11, -0.5, 0.5);
    at(12, 0.5, 0.5);
    at(13, -0.55, 1.0);
    at(14, 0.55, 1.0);
    at(15, -0.55, 1.5);
    at(16, 0.55, 1.5);
    at(23, -0.3, 1.7);
    at(24, 0.3, 1.7);
    at(25, -0.3, 2.5);
    at(26, 0.3, 2.5);
    at(27, -0.3, 3.3);
    at(28, 0.3, 3.3);
    return p;
}

} // namespace body_multi::test
