#pragma once
// How the render road chooses between the single-person body values and the multi-person field:
// the crowd evidence taken once from each new face result, the group weight that eases the switch
// between solo and group live modes, and the multi-person mode with its entry and exit rules.
// Pure; graphics thread only.

#include "face/face_records.h"
#include "pace/answer_pace.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvane {

// Seconds of a steady-clock time (the tracker's time base).
double steadySeconds(SteadyTime time);

// A face result the crowd evidence may take: the face input size, generation and time it must have.
struct FaceMatch {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t generation = 0;
    SteadyTime now{};
};

// True when r was made from the current face input: same size and generation, captured no later than
// now and at most 2 s before it.
bool matchesFaceInput(const FaceResult& r, const FaceMatch& match);

// How far apart the face results come to the render: the gaps between their capture times and the
// delay from a capture to the frame that took its result. A face worker busy with a slow renderer's
// frames answers a second or more apart, each answer a gap after its capture; a crowd it sees in
// every answer must hold from one answer to the next.
using FaceResultPace = worker_pace::TakenPace;

// People seen in the face results: how many, a streak of results with several far-apart people, and
// when a crowd was last confirmed.
struct CrowdEvidence {
    std::shared_ptr<const FaceResult> examined; // the last result taken (kept only for its identity)
    int32_t people = -1;                        // people in that result; -1 after a reset
    int32_t farStreak = 0;
    double lastCrowd = -1e9; // seconds of the last confirmed crowd
    FaceResultPace pace;     // of the results taken

    // Takes r once when it matches; returns true when r confirmed a crowd (then lastCrowd is r's time).
    // A crowd is two far-apart results in a row, or several people within hold() of the last crowd.
    bool take(const std::shared_ptr<const FaceResult>& r, const FaceMatch& match);
    // How long a confirmed crowd holds: 1.2 s, or longer for the pace of the face results.
    double hold() const noexcept;
    void reset() noexcept { *this = CrowdEvidence{}; }
    // Restarts the streak and the confirmed crowd, keeping the examined result.
    void forgetCrowd() noexcept {
        farStreak = 0;
        lastCrowd = -1e9;
    }
};

// The weight of the group road: rises to 1 over 0.3 s while not solo and falls to 0 while solo, by at
// most 0.5 per step. The first step jumps to its end.
struct GroupWeight {
    float weight = 0;
    double last = 0;
    bool stepped = false;

    float step(double nowSeconds, bool solo) noexcept;
};

// What a frame's multi-person decision did to the mode.
enum class MultiChange { None, Entered, Left, Restarted };

// Multi-person mode: on while a crowd was sighted less than a hold ago (1.2 s, longer for slow face
// results), kept on until the single-person tracker is fully confident again, off as soon as the
// frame is no candidate.
struct MultiMode {
    bool on = false;
    SteadyTime lastSighting{}; // the newest crowd sighting; epoch = never
    uint64_t bodyGeneration = 0;

    // candidate: not solo or a group weight above 0, body shaping wanted, a face worker and its model
    // folder. singleConfidence: the body tracker's single-person confidence. holdSeconds: the crowd
    // evidence's hold().
    MultiChange decide(bool candidate, SteadyTime now, float singleConfidence, uint64_t currentBodyGeneration,
                       double holdSeconds) noexcept;
};

} // namespace orvane
