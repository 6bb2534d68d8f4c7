#pragma once
// A face engine for the render road tests: answers every frame with a detected face over a given
// box of the frame (mask, reference and a measured skin tone, as a real analysis would publish
// them), or with another status, a failure or a stall, and records what reached it.

#include "face/face_worker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

class ScriptedFace {
public:
    // What each analysed input looked like.
    struct Seen {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t generation = 0;
        uint64_t frameNumber = 0;
        bool countOnly = false;
        SteadyTime captureTime{};
    };

    // The face: a box (left, top, width, height, normalised) and its skin colour (RGB 0..1).
    Box4 box{0.25f, 0.2f, 0.5f, 0.6f};
    std::array<float, 3> skin{0.88f, 0.67f, 0.55f};

    // A worker running this script; time is the steady clock.
    std::unique_ptr<FaceWorker> worker();

    void answer(std::string status);
    // More detected faces (boxes normalised as `box`) that every later result lists after the face.
    void addOthers(std::vector<Box4> boxes);
    void failCreations(bool fail);
    void failInferences(bool fail);
    void stall(bool stall);
    // Waits (bounded) until n analyses have begun.
    bool awaitEntered(int n);
    std::vector<Seen> seen();
    int inferred();

private:
    FaceResult infer(const FaceInput& input);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string status_ = "detected";
    bool failCreations_ = false;
    bool failInferences_ = false;
    bool stall_ = false;
    int entered_ = 0;
    std::vector<Seen> seen_;
    std::vector<Box4> others_;
};

} // namespace orvane::test
