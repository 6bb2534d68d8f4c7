#pragma once
// Plain records of the multi-person body work: a 2-D point in analysis pixels and one person's
// skeleton (33 landmarks with their visibilities).

#include <vector>

namespace body_multi {

// A point in pixels of the analysed frame, y downwards.
struct Pt {
    double x = 0.0;
    double y = 0.0;
};

// One person's pose: the 33 landmarks and their visibilities (0 to 1).
struct Skel {
    std::vector<Pt> points;
    std::vector<double> vis;
};

} // namespace body_multi
