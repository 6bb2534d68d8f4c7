#pragma once
// Tracked people as the multi-person worker publishes them, for the roster and field thread tests:
// an upright skeleton with confident landmarks and a full-frame mask over the body.

#include "body/multi_person/multi_result.h"
#include "multi/standing_person.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace body_multi::test {

// Head at (cx, 30) in a width x height frame, shoulders `s` wide.
inline InPerson syntheticPerson(std::int32_t id, double cx, int width, int height, double s = 50) {
    InPerson p;
    p.id = id;
    p.pts = standingPoints(cx, s, 30);
    p.vis.assign(33, 0.95);
    p.mask.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = std::max(0, static_cast<int>(30 - 0.4 * s)); y < height; ++y)
        for (int x = std::max(0, static_cast<int>(cx - 0.6 * s)); x < std::min(width, static_cast<int>(cx + 0.6 * s));
             ++x)
            p.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 255;
    return p;
}

inline InFrame syntheticFrame(double t, std::vector<InPerson> persons, bool multi = true) {
    InFrame in;
    in.stamp = t;
    in.multi = multi;
    in.persons = std::move(persons);
    return in;
}

} // namespace body_multi::test
