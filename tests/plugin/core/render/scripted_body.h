#pragma once
// A body engine for the render road tests: answers every input with one standing body (a synthetic
// skeleton in the frame's pixels) or a failure, and records what reached it.

#include "body/body_worker.h"
#include "body_test_support.h"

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
    std::vector<Seen> seen();

private:
    body_shape::Observation analyse(const body_shape::Input& input);

    std::mutex mutex_;
    bool fail_ = false;
    std::vector<Seen> seen_;
};

} // namespace orvane::test
