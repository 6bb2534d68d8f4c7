// The held too-many flag.
#include "body/multi_person/crowd_hold.h"

namespace body_multi {

// Times runs of crowd frames and answers whether the flag was last raised less than 1.2 seconds
// ago.
bool CrowdHold::step(double time, bool withFaces, bool crowd) {
    if (withFaces) {
        if (crowd) {
            if (!inRun_ || time - lastCrowd_ > kGap)
                runStart_ = time;
            inRun_ = true;
            lastCrowd_ = time;
            // The small allowance lets a run of one second pass despite rounding; a raised flag is
            // renewed without a new run.
            if (time - runStart_ + 1e-6 >= kOn || time - raisedAt_ < kHold)
                raisedAt_ = time;
        } else if (inRun_ && time - lastCrowd_ > kGap) {
            inRun_ = false;
        }
    }
    return time - raisedAt_ < kHold;
}

} // namespace body_multi
