#include "core/render/feeds/input_pacer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvane::face_gpu {

namespace {

double seconds(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// Recent durations count most, so a worker that slows down (or speeds up) is followed in a few
// analyses.
double blend(double old, double fresh) {
    return old <= 0.0 ? fresh : old * 0.7 + fresh * 0.3;
}

} // namespace

bool InputPacer::due(SteadyTime now, bool workerIdle) {
    if (framed_) {
        const double step = seconds(lastFrame_, now);
        if (step > 0.0)
            frame_ = blend(frame_, std::min(step, 1.0));
    }
    lastFrame_ = now;
    framed_ = true;
    if (workerIdle) {
        // Whatever it held is done (a failed analysis publishes nothing).
        analysing_ = false;
        waiting_ = false;
        return true;
    }
    if (!analysing_ || analysis_ <= 0.0)
        return false;
    // Staged now, read back and handed over in the next frame; and both the start of the analysis
    // running and the end of the one before it were seen here up to a frame late.
    const double lead = 3.0 * frame_;
    if (!waiting_)
        return seconds(started_, now) + lead >= analysis_;
    // The analysis runs long: the input waiting behind it is replaced once it is as old as an
    // analysis takes, and three frames at least.
    ++waitingFrames_;
    return waitingFrames_ >= kWaitingFrames && seconds(waitingSince_, now) >= analysis_;
}

void InputPacer::handedOver(SteadyTime now) {
    if (!analysing_) {
        analysing_ = true;
        started_ = now;
        return;
    }
    waiting_ = true;
    waitingSince_ = now;
    waitingFrames_ = 0;
}

void InputPacer::newest(SteadyTime now, std::shared_ptr<const void> result) {
    if (result == result_)
        return;
    const bool ended = result != nullptr;
    result_ = std::move(result);
    if (ended)
        finished(now);
}

void InputPacer::finished(SteadyTime now) {
    if (!analysing_)
        return;
    analysis_ = blend(analysis_, std::max(seconds(started_, now), 0.0));
    if (waiting_) {
        // The input waiting was taken as this analysis ended.
        waiting_ = false;
        started_ = now;
        return;
    }
    analysing_ = false;
}

void InputPacer::forget() {
    analysing_ = false;
    waiting_ = false;
}

} // namespace orvane::face_gpu
