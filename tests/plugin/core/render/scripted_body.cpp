/*
 * Answers body inputs from a script instead of a model. The worker's engine calls back into this
 * object, so the test's switches and the analysis share state under one mutex. Each input is
 * counted on entry, held while stalled, then recorded, and only after that answered or failed.
 */
#include "scripted_body.h"

#include <stdexcept>

namespace orvane::test {

std::unique_ptr<body_shape::Worker> ScriptedBody::worker() {
    body_shape::Worker::Seams seams;
    // The engine's callbacks keep a pointer to this object, so it must outlive the worker.
    seams.engines = [this] {
        auto analysis = std::make_unique<body_shape::Analysis>();
        analysis->run = [this](const body_shape::Input& input) { return analyse(input); };
        analysis->resetTracking = [] {};
        return analysis;
    };
    return std::make_unique<body_shape::Worker>(std::move(seams));
}

void ScriptedBody::failInferences(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

void ScriptedBody::stall(bool stall) {
    {
        std::lock_guard lock(mutex_);
        stall_ = stall;
    }
    changed_.notify_all();
}

int ScriptedBody::entered() {
    std::lock_guard lock(mutex_);
    return entered_;
}

std::vector<ScriptedBody::Seen> ScriptedBody::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

body_shape::Observation ScriptedBody::analyse(const body_shape::Input& input) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    // Waiting releases the mutex, so stall(false) can still get in; a held input counts in
    // entered() but is not yet in seen().
    changed_.wait(lock, [this] { return !stall_; });
    seen_.push_back({input.frame, input.captureNs, input.width, input.height, input.frameWidth, input.frameHeight,
                     input.rgba.size()});
    if (fail_)
        throw std::runtime_error("body_inference_failed");
    body_shape::Observation o = body_test::observe(pose, 0.0);
    o.frame = input.frame;
    o.captureNs = input.captureNs;
    return o;
}

} // namespace orvane::test
