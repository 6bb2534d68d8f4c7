#pragma once
// When the render thread draws and reads back the next input of a worker that analyses one
// picture at a time (body, geometry, multi-person). Every draw and read-back costs the render
// thread, so none is made for a worker that would only let it wait; yet a worker should never
// wait a frame for its next input, nor start on one drawn long before. An input is therefore
// staged for an idle worker, and for a busy one in the frame before its analysis is expected to
// end (from how long its last analyses took): handed over a frame later, it waits a moment at
// most. An input still waiting when the analysis runs long is replaced by a newer one now and
// then, so the worker starts on a recent picture whenever it is freed.
// Graphics thread only.

#include "face/face_records.h"

#include <memory>

namespace orvane::face_gpu {

class InputPacer {
public:
    // The fewest frames an input waits in a busy worker before a newer one replaces it.
    static constexpr int kWaitingFrames = 3;

    // Whether to stage an input in this frame (drawn at `now`), given whether the worker holds
    // nothing (not analysing, nothing waiting). Call once a frame, before staging.
    bool due(SteadyTime now, bool workerIdle);
    // An input was handed over to the worker at `now`.
    void handedOver(SteadyTime now);
    // The worker's newest result in the frame drawn at `now`: a new one means an analysis ended.
    void newest(SteadyTime now, std::shared_ptr<const void> result);
    // An analysis ended, first seen at `now`.
    void finished(SteadyTime now);
    // Forget the worker's state (its inputs were dropped); its pace is kept.
    void forget();

    // Seconds an analysis is taken to last (0 before one was timed) and between frames.
    double analysisSeconds() const noexcept { return analysis_; }
    double frameSeconds() const noexcept { return frame_; }

private:
    SteadyTime lastFrame_{};
    bool framed_ = false;
    double frame_ = 0.0;
    double analysis_ = 0.0;
    bool analysing_ = false; // an input was handed over and its result not yet seen
    SteadyTime started_{};   // when the analysis running began (as seen from here)
    bool waiting_ = false;   // a second input waits in the worker behind the one analysed
    SteadyTime waitingSince_{};
    int waitingFrames_ = 0; // frames drawn since it was handed over
    std::shared_ptr<const void> result_;
};

} // namespace orvane::face_gpu
