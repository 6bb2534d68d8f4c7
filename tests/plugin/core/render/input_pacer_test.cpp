// The pacer of a worker's inputs, driven by a simulated worker that analyses one picture at a time
// (one waiting slot, a newer input replacing one not yet taken) at a steady frame rate: the
// worker is never left waiting long for input, starts on a recent picture, and costs about one
// drawn input per analysis.
#include "core/render/feeds/input_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace orvane::face_gpu {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

SteadyTime at(double ms) {
    return SteadyTime{} + std::chrono::duration_cast<SteadyTime::duration>(Ms(ms + 1000.0));
}

struct Paced {
    int analyses = 0;
    int stages = 0;
    double idleMs = 0.0;      // worker time without an analysis, after the first
    double oldestInputMs = 0; // the oldest picture an analysis started on (from when it was drawn)
};

// Frames every frameMs; an input staged in one frame is handed over in the next. Each analysis
// takes analysisMs, or longMs for the one starting nearest longAtMs (an analysis that runs long).
Paced simulate(double frameMs, double analysisMs, int frames, double longAtMs = -1.0, double longMs = 0.0) {
    InputPacer pacer;
    Paced run;
    constexpr double kNone = -1.0;
    double staged = kNone;  // when the input read back in the next frame was drawn
    double waiting = kNone; // when the input waiting in the worker was drawn
    bool busy = false;
    double endsAt = 0.0;
    double freeSince = 0.0;
    bool longDone = longAtMs < 0.0;
    std::shared_ptr<const int> result;
    const int warm = 30;
    auto start = [&](double now, double drawn, int frame) {
        busy = true;
        double lasts = analysisMs;
        if (!longDone && now >= longAtMs) {
            lasts = longMs;
            longDone = true;
        }
        endsAt = now + lasts;
        if (frame >= warm) {
            ++run.analyses;
            run.idleMs += now - freeSince;
            run.oldestInputMs = std::max(run.oldestInputMs, now - drawn);
        }
    };
    for (int k = 0; k < frames; ++k) {
        const double now = k * frameMs;
        while (busy && endsAt <= now) {
            result = std::make_shared<const int>(k);
            busy = false;
            freeSince = endsAt;
            if (waiting != kNone) {
                start(endsAt, waiting, k);
                waiting = kNone;
            }
        }
        pacer.newest(at(now), result);
        if (staged != kNone) {
            if (!busy)
                start(now, staged, k);
            else
                waiting = staged;
            pacer.handedOver(at(now));
            staged = kNone;
        }
        if (pacer.due(at(now), !busy && waiting == kNone)) {
            staged = now;
            if (k >= warm)
                ++run.stages;
        }
    }
    return run;
}

struct Pace {
    double frameMs;
    double analysisMs;
};

class InputPacerPace : public testing::TestWithParam<Pace> {};

TEST_P(InputPacerPace, TheWorkerBarelyWaitsStartsOnARecentPictureAndCostsAboutOneInputEach) {
    const Pace pace = GetParam();
    const Paced run = simulate(pace.frameMs, pace.analysisMs, 600);
    ASSERT_GT(run.analyses, 10);
    const double idlePerAnalysis = run.idleMs / run.analyses;
    // Staged only once the worker is free, each analysis would wait up to two frames.
    EXPECT_LE(idlePerAnalysis, std::max(0.0, pace.frameMs - pace.analysisMs) + 0.25 * pace.frameMs)
        << "the worker waits for its input";
    EXPECT_LE(run.oldestInputMs, 3.0 * pace.frameMs + 1e-6) << "an analysis started on an old picture";
    if (pace.analysisMs > pace.frameMs) {
        EXPECT_LE(run.stages, run.analyses * 1.25 + 2) << "inputs were drawn only to be replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRatesAndAnalyses, InputPacerPace,
                         testing::Values(Pace{33.3, 10.0}, Pace{33.3, 45.0}, Pace{33.3, 100.0}, Pace{16.7, 250.0},
                                         Pace{50.0, 120.0}));

TEST(InputPacer, ABusyWorkerGetsNothingBeforeOneAnalysisWasTimed) {
    InputPacer pacer;
    EXPECT_TRUE(pacer.due(at(0), true));
    pacer.handedOver(at(33));
    for (int k = 2; k < 20; ++k)
        EXPECT_FALSE(pacer.due(at(33.0 * k), false)) << "frame " << k;
    EXPECT_TRUE(pacer.due(at(33.0 * 20), true));
}

TEST(InputPacer, AnAnalysisThatRunsLongGetsARecentPictureNowAndThenNotEveryFrame) {
    // Analyses of 100 ms at 30 frames a second, one of them lasting two seconds.
    const Paced run = simulate(33.3, 100.0, 600, 5000.0, 2000.0);
    EXPECT_LE(run.oldestInputMs, 150.0) << "the analysis after the long one began on an old picture";
    // About one input per analysis, and one per 100 ms of the long one.
    EXPECT_LE(run.stages, run.analyses * 1.25 + 2000.0 / 100.0 + 2);
}

TEST(InputPacer, AForgottenWorkerIsFedOnceIdleAndKeepsItsPace) {
    InputPacer pacer;
    const auto first = std::make_shared<const int>(1);
    pacer.due(at(0), true);
    pacer.handedOver(at(33));
    pacer.newest(at(133), first); // one analysis of 100 ms
    EXPECT_NEAR(pacer.analysisSeconds(), 0.1, 1e-9);
    pacer.handedOver(at(166));
    pacer.forget(); // its input dropped
    EXPECT_FALSE(pacer.due(at(200), false)) << "nothing is known of what the worker holds";
    EXPECT_TRUE(pacer.due(at(233), true));
    EXPECT_NEAR(pacer.analysisSeconds(), 0.1, 1e-9);
}

} // namespace
} // namespace orvane::face_gpu
