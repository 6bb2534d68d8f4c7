// What the render road publishes about the face pipeline: status codes, errors and counters of
// the frame's face result against the current face input.
#include "core/render/decisions/face_status.h"
#include "diagnostics/face_observation.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Builds one complete detected result and the facts that match it, alters a field or two per case,
// and checks what faceStatus derives from the pair; the last test feeds face_observation::status
// its flags directly. The current time is a field of the facts and not read from a clock, so ages
// are exact: a result stamped kNow - 100ms has a mask age of 100.0. kNow lies 5000 s past the
// clock's zero, which leaves room to subtract from it.
const SteadyTime kNow = SteadyTime{} + 5000s;
constexpr uint32_t kW = 64, kH = 48;

// A complete detected result for generation 3 at 64 x 48, published 100 ms ago.
FaceResult detected() {
    FaceResult r;
    r.generation = 3;
    r.width = kW;
    r.height = kH;
    r.status = "detected";
    r.complete = true;
    r.activeSkinPixels = 900;
    r.tracks.resize(2);
    // The mask has a size of its own, 640 x 640 with four values per texel, while the reference
    // below follows the 64 x 48 input.
    r.mask.assign(640u * 640u * 4u, 0);
    r.reference.assign(kW * kH * 4u, 0);
    r.time = kNow - 100ms;
    // Lies 80 ms before the publishing time, so the two ages differ (100 and 180 ms) and a mix-up
    // between them would show.
    r.sourceTime = kNow - 180ms;
    r.detectedCount = 2;
    r.detectorPasses = 5;
    r.inferenceMs = 31.5;
    r.onGpu = false;
    r.skinValid = 0.9f;
    r.skinHue = 21.5f;
    r.meshAttempts = 2;
    r.revalidations = 4;
    r.quarterTurns = 1;
    return r;
}

// Facts that agree with detected() in generation, size and time, so a test changes just what it is
// about. The result is held by raw pointer: r must outlive the call, and null stands for no
// result.
FaceStatusFacts facts(const FaceResult* r, bool beauty = true) {
    FaceStatusFacts f;
    f.result = r;
    f.faceAnalysis = true;
    f.faceBeauty = beauty;
    f.generation = 3;
    f.inputWidth = kW;
    f.inputHeight = kH;
    f.now = kNow;
    return f;
}

} // namespace

TEST(FaceStatus, AFreshMatchingResultIsUsableAndPublishesItsCounters) {
    const FaceResult r = detected();
    const FaceStatus s = faceStatus(facts(&r));
    EXPECT_TRUE(s.matches);
    EXPECT_TRUE(s.usable);
    EXPECT_EQ(s.statusCode, 2);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.faceCount, 2);
    EXPECT_TRUE(s.skinToneGuard);
    EXPECT_EQ(s.detectedCount, 2u);
    EXPECT_EQ(s.meshAttempts, 2u);
    EXPECT_EQ(s.identicalInputRevalidations, 4u);
    EXPECT_EQ(s.orientationQuarterTurns, 1u);
    EXPECT_DOUBLE_EQ(s.maskAgeMs, 100.0);
    EXPECT_DOUBLE_EQ(s.inferenceInputAgeMs, 180.0);
    EXPECT_DOUBLE_EQ(s.skinHueDegrees, 21.5);
}

TEST(FaceStatus, ExecutionStateOfTheLatestResult) {
    struct Case {
        const char* status;
        bool onGpu;
        int32_t state;
    };
    // A result that ran on the GPU gives 1 and one that ran on the CPU gives 2, even when it found
    // no face; "unavailable" gives 0.
    const Case cases[] = {{"detected", true, 1}, {"no_face", false, 2}, {"unavailable", false, 0}};
    for (const Case& c : cases) {
        FaceResult r = detected();
        r.status = c.status;
        r.onGpu = c.onGpu;
        EXPECT_EQ(faceStatus(facts(&r)).gpuState, c.state) << c.status;
    }
}

// Between two results (the worker cleared on a change, the next not in yet) the state published
// before stands while the analysis runs: the panel's recognition line does not blink with the
// gaps. With the analysis off there is nothing running.
TEST(FaceStatus, TheExecutionStateOutlastsAGapBetweenResults) {
    struct Case {
        const char* what;
        bool analysis;
        int32_t before;
        int32_t state;
    };
    const Case cases[] = {{"a gap on the CPU", true, 2, 2},
                          {"a gap on the GPU", true, 1, 1},
                          {"before the first result", true, 0, 0},
                          {"the analysis off", false, 2, 0}};
    for (const Case& c : cases) {
        FaceStatusFacts f = facts(nullptr);
        f.faceAnalysis = c.analysis;
        f.executionBefore = c.before;
        EXPECT_EQ(faceStatus(f).gpuState, c.state) << c.what;
    }
    // Only a missing result lets the earlier state stand; one that is present decides for itself,
    // so the 2 from before gives way to 0.
    FaceResult unavailable = detected();
    unavailable.status = "unavailable";
    FaceStatusFacts f = facts(&unavailable);
    f.executionBefore = 2;
    EXPECT_EQ(faceStatus(f).gpuState, 0) << "a result that says the worker cannot run";
}

TEST(FaceStatus, AResultOfAnotherInputPublishesOnlyItsTimings) {
    struct Case {
        const char* why;
        void (*alter)(FaceResult&);
    };
    // Each row breaks one condition of the match and leaves the others intact. 2001 ms is one
    // millisecond past the limit, and kNow + 1ms would give a negative age.
    const Case cases[] = {
        {"older than 2 s", [](FaceResult& r) { r.time = kNow - 2001ms; }},
        {"another generation", [](FaceResult& r) { r.generation = 2; }},
        {"another input size", [](FaceResult& r) { r.width = 32; }},
        {"published for a time in the future", [](FaceResult& r) { r.time = kNow + 1ms; }},
    };
    for (const Case& c : cases) {
        FaceResult r = detected();
        c.alter(r);
        const FaceStatus s = faceStatus(facts(&r));
        EXPECT_FALSE(s.matches) << c.why;
        EXPECT_FALSE(s.usable) << c.why;
        EXPECT_EQ(s.statusCode, 7) << c.why;
        EXPECT_EQ(s.faceCount, 0) << c.why;
        EXPECT_EQ(s.detectedCount, 0u) << c.why;
        // -1 stands for no hue, because 0 degrees would read as a real one.
        EXPECT_DOUBLE_EQ(s.skinHueDegrees, -1.0) << c.why;
        EXPECT_DOUBLE_EQ(s.inferenceInputAgeMs, 0.0) << c.why;
        // The pass count and the inference time describe work that was done, whatever picture it
        // was done on, so they outlive the mismatch.
        EXPECT_EQ(s.detectorPasses, 5u) << c.why;
        EXPECT_DOUBLE_EQ(s.inferenceMs, 31.5) << c.why;
        EXPECT_TRUE(s.hasResult) << c.why;
    }
}

TEST(FaceStatus, FailuresShowAsErrorCodes) {
    FaceResult broken = detected();
    // The status string alone leads to code 6; the error string then picks the number, 1 for a
    // failed load and 2 for failed inference.
    broken.status = "unavailable";
    broken.error = "face_component_load_failed";
    FaceStatus s = faceStatus(facts(&broken));
    EXPECT_EQ(s.statusCode, 6);
    EXPECT_EQ(s.error, 1);

    broken.error = "face_inference_failed";
    EXPECT_EQ(faceStatus(facts(&broken)).error, 2);

    // The result itself is fresh and would give code 2, so this shows that a failed input outranks
    // a usable result.
    const FaceResult r = detected();
    FaceStatusFacts failed = facts(&r);
    failed.inputFailed = true;
    s = faceStatus(failed);
    EXPECT_EQ(s.statusCode, 6) << "a failed read-back while face analysis is wanted";
    EXPECT_EQ(s.error, 4);

    // inputFailed is still set here: switching the analysis off outranks the failure as well.
    failed.faceAnalysis = false;
    s = faceStatus(failed);
    EXPECT_EQ(s.statusCode, 0) << "nothing wanted";
    EXPECT_EQ(s.error, 0);

    // With the analysis on and no result yet, the code is the same 1 that "searching" gets, and
    // the age is 0 as there is no time to measure from.
    s = faceStatus(facts(nullptr));
    EXPECT_EQ(s.statusCode, 1);
    EXPECT_FALSE(s.hasResult);
    EXPECT_DOUBLE_EQ(s.maskAgeMs, 0.0);
}

TEST(FaceStatus, ADetectedResultIsUsableOnlyWhileFreshAndWithFaceBeauty) {
    FaceResult r = detected();
    EXPECT_EQ(faceStatus(facts(&r, false)).statusCode, 8) << "face beauty off: faces only counted";
    EXPECT_FALSE(faceStatus(facts(&r, false)).usable);

    r.time = kNow - 1500ms; // matches (within 2 s) but past its fade-out time
    // Matching and usable have separate limits: at 1500 ms the result still belongs to the input,
    // yet it gets the same code 7 as a stale one.
    FaceStatus s = faceStatus(facts(&r));
    EXPECT_TRUE(s.matches);
    EXPECT_FALSE(s.usable);
    EXPECT_EQ(s.statusCode, 7);
    EXPECT_EQ(s.faceCount, 0);
    EXPECT_FALSE(s.skinToneGuard);
}

TEST(FaceObservation, StatusCodesOfEveryResultKind) {
    struct Case {
        const char* status;
        bool matches, usable, beauty;
        uint32_t limited;
        int32_t code;
    };
    // The rows fix the precedence. "unavailable" needs no match, while "no_face" gives 3 with a
    // match and 7 without. A matching "detected" that is not usable gives 7 with beauty on and 8
    // with it off, and a limited count above 0 turns its 2 into 4.
    const Case cases[] = {
        {"unavailable", false, false, true, 0, 6}, {"searching", true, false, true, 0, 1},
        {"uncertain", true, false, true, 0, 5},    {"counted", true, false, true, 0, 8},
        {"no_face", true, false, true, 0, 3},      {"no_face", false, false, true, 0, 7},
        {"detected", true, true, true, 0, 2},      {"detected", true, true, true, 3, 4},
        {"detected", true, false, true, 0, 7},     {"detected", true, false, false, 0, 8},
    };
    for (const Case& c : cases) {
        // The flags come in as arguments, so the result needs no time, size or generation here.
        FaceResult r;
        r.status = c.status;
        r.limitedCount = c.limited;
        EXPECT_EQ(face_observation::status(&r, true, c.beauty, c.matches, c.usable), c.code) << c.status;
    }
    EXPECT_EQ(face_observation::status(nullptr, false, true, false, false), 0);
    EXPECT_EQ(face_observation::status(nullptr, true, true, false, false), 1);
}
