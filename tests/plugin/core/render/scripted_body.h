#pragma once
// A body engine for the render road tests: answers every input with one standing body (a synthetic
// skeleton in the frame's pixels) or a failure, or holds an input until released (a busy worker),
// and records what reached it.

#include "body/body_worker.h"
#include "body_test_support.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane::test {

class ScriptedBody {
public:
    // What each analysed input looked like.
    struct Seen {
        uint64_t frame = 0;
        int64_t captureNs = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t frameWidth = 0;
        uint32_t frameHeight = 0;
        size_t bytes = 0;
    };

    // The body every analysis sees, in frame pixels.
    body_test::Pose pose;

    std::unique_ptr<body_shape::Worker> worker();
    void failInferences(bool fail);
    // While on, an analysis that starts waits until it is switched off.
    void stall(bool stall);
    // Analyses started so far (a stalled one included).
    int entered();
    std::vector<Seen> seen();

private:
    body_shape::Observation analyse(const body_shape::Input& input);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool fail_ = false;
    bool stall_ = false;
    int entered_ = 0;
    std::vector<Seen> seen_;
};

} // namespace orvane::test
