// The depth request rhythm of the roster.

#include "body/body_multi/depth_schedule.h"

namespace body_multi {

DepthSchedule::Step DepthSchedule::begin(std::int64_t f) {
    Step step;
    step.collect = pending && f >= due;
    if (step.collect) {
        pending = false;
        ready = true;
    }
    step.usable = ready;
    if (pending)
        return step; // in flight and not yet due: nothing is sent or collected
    step.send = !(step.usable && f - last < 6);
    if (step.send) {
        pending = true;
        due = f + 3;
        last = f;
    }
    return step;
}

void DepthSchedule::exchanged(bool accepted) {
    if (!accepted) {
        pending = false;
        ready = false;
    }
}

} // namespace body_multi
