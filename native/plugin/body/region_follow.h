#pragma once
// The single-person pose engine's region of interest from one frame to the next, from the
// landmark model's two auxiliary points. The region moves when the model's answer on it leaves the
// dead band, to the points smoothed over time (or to the answer itself while the smoothed points
// are still inside the dead band). The smoothing picks the place, never the moment: the model's
// answer on a crop never lies exactly on that crop, and on a still person the smoothed points
// approach an answer just past the dead band so slowly that they would cross it tens of seconds
// later and move the crop, and every landmark with it. One crop answers the same every frame, so a
// still picture's crop settles in its first frames.

#include "body/pose_steps.h"

#include <array>

namespace body_shape {

class RegionFollow {
public:
    // Starts over at a region (a detection): the smoothing forgets the earlier points.
    void restart(const Region& region);
    // Puts the region in place and keeps the smoothing (a region set from outside).
    void place(const Region& region);
    const Region& region() const { return region_; }

    // One answer of the landmark model on the current region, at `seconds`: its auxiliary points
    // in analysed-picture pixels. True when the region moved for the next frame.
    bool answer(double seconds, const std::array<V2, 2>& aux);

private:
    void smooth(double seconds, std::array<V2, 2>& points, float size);

    Region region_;
    bool smoothed_ = false;
    std::array<V2, 2> position_{};
    std::array<V2, 2> velocity_{};
    double time_ = 0;
};

} // namespace body_shape
