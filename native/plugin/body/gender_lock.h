#pragma once
// The gender vote lock of the single-person body engine: a hysteresis over the female
// probabilities of recent classifications that decides quickly for female only on strong,
// consistent evidence, re-verifies a female decision after a gap, suspects a change of person and
// lets a male decision yield to one strong frontal female vote. Worker thread only.

#include <array>
#include <cstdint>

namespace body_shape {

enum GenderState : std::int32_t { kUndecided = 0, kFemale = 1, kMale = 2 };

struct GenderLock {
    std::array<float, 12> votes{};
    std::int32_t count = 0;
    std::int32_t next = 0;
    std::int32_t state = kUndecided;
    double stateSince = -1e9;
    bool recheck = false;
    bool suspect = false;
    double suspectSince = -1e9;
    std::array<float, 7> recent{};
    std::int32_t recentNext = 0;
    std::int32_t recentCount = 0;
    std::array<float, 4> strong{};
    std::array<float, 8> collected{};
    std::int32_t strongCount = 0;
    std::int32_t collectedCount = 0;

    // One classification result p (−1: none) with its frontality ratio.
    void update(double t, float p, float ratio);
    // Re-verification of a female state after a gap.
    void verifyStep(double t, float p, bool frontal);
    // A settled female state.
    void lockedStep(double t, float p, bool frontal);
    // The head jumped: possibly another person.
    void jump(double t);
    // A gap of g seconds without classifications: votes emptied; a female state within 30 s is
    // kept under re-verification, anything else becomes undecided.
    void lapse(double g);
    // Everything back to undecided.
    void reset();

    // The decision over the held votes (undecided below four).
    std::int32_t decide() const;
    void push(float p);
    void pushRecent(float p);
    void emptyVotes();
};

} // namespace body_shape
