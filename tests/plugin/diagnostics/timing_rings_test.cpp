// The timing rings: nearest-rank percentiles, the window and the acceptance rule, the settings
// road's recorder (first renders, render status, the snapshot that never waits) and the face
// timing recorder's classification of face results.

#include "diagnostics/face_timing.h"
#include "diagnostics/perf_diagnostics.h"
#include "diagnostics/perf_summary_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// Holds a recorder's mutex on its own thread, as an edit in progress would.
struct PerfDiagnosticsProbe {
    // Hands out the recorder's own private mutex by reference, so a test can hold the very lock
    // that snapshot tries to take. The reference is good only while the recorder lives.
    static std::mutex& mutex(PerfDiagnostics& perf) { return perf.mutex_; }
};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(NearestRank, PicksTheSortedSampleAtTheCeilingRank) {
    struct Case {
        std::vector<double> samples;
        RankSummary expected;
    };
    std::vector<double> twenty;
    for (int i = 20; i >= 1; --i)
        twenty.push_back(i); // descending: the summary must sort
    // Ranks are rounded up: with 3 samples p50 takes rank 2 (1.5 rounded up) and p95 rank 3; with
    // 2 samples p50 is the smaller one and p95 the larger. An empty list gives zeros instead of
    // reading a first element.
    const Case cases[] = {
        {{}, {0, 0, 0}},        {{7.5}, {7.5, 7.5, 7.5}}, {{3, 1}, {1, 3, 3}},
        {{1, 2, 3}, {2, 3, 3}}, {twenty, {10, 19, 20}}, // s[9] and s[18]
    };
    for (const Case& c : cases) {
        // The table is const, while the summary sorts what it is given, so each case passes a copy
        // that may be reordered.
        std::vector<double> copy = c.samples;
        const RankSummary r = rankSummary(copy);
        EXPECT_EQ(r.p50, c.expected.p50) << c.samples.size();
        EXPECT_EQ(r.p95, c.expected.p95) << c.samples.size();
        EXPECT_EQ(r.max, c.expected.max) << c.samples.size();
    }
}

TEST(PerfDiagnostics, KeepsTheNewest256AndCountsEverySample) {
    PerfDiagnostics perf;
    for (int i = 1; i <= 300; ++i)
        perf.record(PerfStage::Update, i);
    const PerfStageSummary s = perf.summary(PerfStage::Update);
    EXPECT_EQ(s.samples, 256u);
    EXPECT_EQ(s.total, 300u);
    // In a window of 256, p50 has rank 128 and so lies 127 above the smallest value, 172. For p95
    // the rank is 243.2 rounded up to 244, which gives 288.
    EXPECT_EQ(s.p50, 45 + 127) << "the 44 oldest are gone: the window is 45..300";
    EXPECT_EQ(s.p95, 45 + 243);
    EXPECT_EQ(s.max, 300);
    const PerfStageSummary empty = perf.summary(PerfStage::ApplyLockWait);
    EXPECT_EQ(empty.samples + empty.total, 0u);
    EXPECT_EQ(empty.p50 + empty.p95 + empty.max, 0.0);
}

TEST(PerfDiagnostics, DropsSamplesThatAreNotFiniteOrNegative) {
    PerfDiagnostics perf;
    // Negative durations are refused along with NaN and both infinities, however small they are. A
    // refused sample does not raise the total either, so the total counts accepted samples only.
    for (double bad : {-0.001, -1e300, std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        perf.record(PerfStage::ApplyLockWait, bad);
    EXPECT_EQ(perf.summary(PerfStage::ApplyLockWait).total, 0u);
    // Minus zero passes because it does not compare as less than zero; a test on the sign bit
    // would wrongly drop it.
    perf.record(PerfStage::ApplyLockWait, -0.0);
    perf.record(PerfStage::ApplyLockWait, 0.0);
    EXPECT_EQ(perf.summary(PerfStage::ApplyLockWait).total, 2u) << "zero and minus zero are kept";
    // The stage is used to pick a ring, so a value cast from outside the enum has to be turned
    // away both when recording and when reading, or it would reach past the rings.
    perf.record(static_cast<PerfStage>(7), 1.0);
    perf.record(static_cast<PerfStage>(-1), 1.0);
    EXPECT_EQ(perf.summary(static_cast<PerfStage>(7)).total, 0u) << "a stage outside 0..3 is nothing";
}

TEST(PerfDiagnostics, CountsTheFirstRenderOfEachPublicationOnce) {
    PerfDiagnostics perf;
    // Both ends of each interval are passed in by the caller, so fixed time points are enough and
    // the test needs no sleeping.
    const Clock::time_point t0 = Clock::time_point{} + 100s;
    const PerfPublication first{perf.publish(), t0};
    const PerfPublication second{perf.publish(), t0 + 10ms};
    const PerfPublication third{perf.publish(), t0 + 20ms};
    EXPECT_EQ(third.sequence, 3u);

    // Counts 15 - 10 = 5 ms. Counting the second publication also settles the first, which is why
    // the later render of the first one adds nothing.
    perf.firstRender(second, t0 + 15ms); // the first publication was superseded before any frame
    perf.firstRender(second, t0 + 40ms); // the same publication again
    perf.firstRender(first, t0 + 50ms);  // older than one already counted
    // Sequence 0 stands for no publication, as publish starts counting at 1.
    perf.firstRender({0, t0}, t0 + 60ms);
    // The interval would be -1 ms. It must not mark the third publication as counted, or the valid
    // render at 27 ms, which gives 7 ms, would be lost.
    perf.firstRender(third, t0 + 19ms); // rendered "before" it was published: not counted yet
    PerfStageSummary s = perf.summary(PerfStage::FirstRenderAfterChange);
    EXPECT_EQ(s.total, 1u);
    EXPECT_DOUBLE_EQ(s.max, 5.0);
    perf.firstRender(third, t0 + 27ms);
    s = perf.summary(PerfStage::FirstRenderAfterChange);
    EXPECT_EQ(s.total, 2u);
    EXPECT_DOUBLE_EQ(s.max, 7.0);
}

TEST(PerfDiagnostics, RenderStatusOnlyMovesForward) {
    PerfDiagnostics perf;
    struct Step {
        uint64_t sequence;
        uint32_t path;
        uint64_t word;
    };
    // The word is the sequence times four plus the path: 5 and 1 give 21. Then 4 and 2 would give
    // 18 and are refused, while 5 and 2 give 22 and pass. Sequence 0 is refused, and so is 2^62,
    // which no longer fits once shifted by two bits. Path 7 keeps only its low two bits, so 6
    // gives 24 + 3 = 27.
    const Step steps[] = {
        {5, 1, 21}, {4, 2, 21}, {5, 2, 22}, {0, 1, 22}, {uint64_t{1} << 62, 1, 22}, {6, 7, 27}, // path masked
    };
    // The steps share one recorder and build on each other, so the order of the table matters.
    for (const Step& s : steps) {
        perf.advanceRenderStatus(s.sequence, s.path);
        EXPECT_EQ(perf.renderStatus(), s.word) << s.sequence << "/" << s.path;
    }
}

TEST(PerfDiagnostics, SnapshotNeverWaitsForTheLock) {
    PerfDiagnostics perf;
    perf.record(PerfStage::UpdateLockWait, 2.0);
    perf.record(PerfStage::UpdateLockWait, 4.0);
    perf.advanceRenderStatus(9, 2);

    PerfSnapshot free = perf.snapshot();
    EXPECT_FALSE(free.busy);
    EXPECT_EQ(free.sequence, 9u);
    EXPECT_EQ(free.path, 2u);
    EXPECT_EQ(free.stages[1].samples, 2u);
    // The nearest rank of two samples is the first, so the median is 2.0 and not the average 3.0.
    EXPECT_EQ(free.stages[1].p50, 2.0);
    EXPECT_EQ(free.stages[1].max, 4.0);

    std::mutex& held = PerfDiagnosticsProbe::mutex(perf);
    std::promise<void> locked, release;
    // The lock is held by another thread because trying to lock a std::mutex the calling thread
    // already owns is undefined behaviour.
    std::thread holder([&] {
        const std::lock_guard lock(held);
        locked.set_value();
        release.get_future().wait();
    });
    // Waits until the holder really has the lock; otherwise the snapshot could run first and find
    // the recorder free.
    locked.get_future().wait();
    const PerfSnapshot busy = perf.snapshot();
    // Comes after the snapshot, so a snapshot that waited for the lock would hang here instead of
    // passing. It has to come before the join, as the holder ends only once released.
    release.set_value();
    holder.join();
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(busy.sequence, 9u) << "the status word is read without the lock";
    EXPECT_EQ(busy.path, 2u);
    for (const PerfStageSummary& s : busy.stages)
        EXPECT_EQ(s.samples + s.total, 0u);
}

TEST(PerfDiagnostics, SummaryLogLinesForStagesWithSamples) {
    PerfDiagnostics perf;
    // Stages without samples get no line, so an unused recorder logs nothing at all.
    EXPECT_TRUE(perfSummaryLines(perf).empty());
    perf.record(PerfStage::UpdateLockWait, 0.5);
    perf.record(PerfStage::UpdateLockWait, 1.25);
    // The publication gets its number from publish itself, and 16 ms pass until the render, which
    // is the single sample in the second line. Times are written with three decimals.
    perf.firstRender({perf.publish(), Clock::time_point{} + 1s}, Clock::time_point{} + 1s + 16ms);
    EXPECT_EQ(
        perfSummaryLines(perf),
        (std::vector<std::string>{
            "[orvane V4.2 UI] update-lock-wait n=2 total=2 p50=0.500 p95=1.250 max=1.250 ms",
            "[orvane V4.2 UI] uniform-publication-to-first-render n=1 total=1 p50=16.000 p95=16.000 max=16.000 ms"}));
}

FaceResult faceAt(Clock::time_point frame, const char* status = "detected") {
    FaceResult r;
    r.time = frame;
    r.status = status;
    r.inferenceMs = 12.5;
    // Each stage time equals its index, so a sum tells which stages went into it, and stage 0
    // tests a time of exactly zero.
    for (size_t i = 0; i < face_timing::kStageCount; ++i)
        r.stageMs[i] = static_cast<double>(i);
    return r;
}

TEST(FaceTiming, ClassifiesResultsAndTimesTheirCycle) {
    face_timing::Recorder timing;
    const Clock::time_point t0 = Clock::time_point{} + 50s;
    timing.result(faceAt(t0), t0 + 30ms);        // fresh detection: stages, inference, cpu mask
    // A cycle runs from the newest frame time seen so far. The repeated 40 and the older 20 add
    // none and do not move that mark back, so the frame at 100 gives 60 and not 80.
    timing.result(faceAt(t0 + 40ms), t0 + 55ms); // cycle 40
    timing.result(faceAt(t0 + 40ms), t0 + 70ms); // same frame time: no cycle
    timing.result(faceAt(t0 + 20ms), t0 + 80ms); // older: no cycle
    FaceResult revalidated = faceAt(t0 + 100ms);
    revalidated.revalidated = true;
    // This latency would be -10 ms and is dropped, but the result still counts towards the cycle.
    // Five of the six results therefore have a latency.
    timing.result(revalidated, t0 + 90ms); // drawn "before" its frame time: no latency
    timing.result(faceAt(t0 + 130ms, "no_face"), t0 + 140ms);

    const auto cycle = timing.series(face_timing::RecognitionCycle);
    ASSERT_EQ(cycle.count, 3u);
    EXPECT_DOUBLE_EQ(cycle.samples[0], 40.0);
    EXPECT_DOUBLE_EQ(cycle.samples[1], 60.0);
    EXPECT_DOUBLE_EQ(cycle.samples[2], 30.0);
    EXPECT_EQ(timing.series(face_timing::ResultLatency).count, 5u);
    // The revalidated result and the one without a face carry an inference time too, but it is not
    // recorded: only the four fresh detections count.
    EXPECT_EQ(timing.series(face_timing::Inference).count, 4u);
    // The sum is 84, which shows that the mask time covers stages 7 to 14.
    EXPECT_DOUBLE_EQ(timing.series(face_timing::CpuMask).samples[0], 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14);
    EXPECT_EQ(timing.stage(face_timing::DetectPrepare).count, 4u) << "a zero stage time is recorded";
    EXPECT_DOUBLE_EQ(timing.stage(face_timing::DetectPrepare).samples[0], 0.0);
    EXPECT_EQ(timing.stage(face_timing::BodySemanticBackground).count, 4u);

    // One result with three odd values at once, to show that each is judged alone: the zero
    // background, the NaN and the negative time are left out, and the NaN also costs the mask sum,
    // while the other stages are still recorded.
    FaceResult noBackground = faceAt(t0 + 200ms);
    noBackground.stageMs[face_timing::BodySemanticBackground] = 0.0;
    noBackground.stageMs[face_timing::MaskMerge] = std::nan("");
    noBackground.inferenceMs = -3;
    timing.result(noBackground, t0 + 210ms);
    EXPECT_EQ(timing.stage(face_timing::BodySemanticBackground).count, 4u) << "zero is not a background pass";
    EXPECT_EQ(timing.stage(face_timing::MaskMerge).count, 4u) << "NaN dropped";
    EXPECT_EQ(timing.series(face_timing::CpuMask).count, 4u) << "a NaN stage makes the sum NaN";
    EXPECT_EQ(timing.series(face_timing::Inference).count, 4u) << "negative dropped";
    EXPECT_EQ(timing.stage(face_timing::MaskIntersect).count, 5u) << "each push on its own";

    const nlohmann::json snap = timing.snapshot();
    EXPECT_EQ(snap["revalidated_results"], 1u);
    EXPECT_EQ(snap["results_without_face"], 1u);
}

TEST(FaceTiming, PeakOutlivesTheWindow) {
    // The spike is followed by 2100 samples, more than the 2048 the window holds, so it has left
    // the maximum and the percentiles. The peak and the total, 600 + 1 + 2100 = 2701, cover
    // everything since the start.
    face_timing::Recorder timing;
    for (int i = 0; i < 600; ++i)
        timing.record(face_timing::Motion, 1.0);
    timing.record(face_timing::Motion, 50.0);
    for (int i = 0; i < 2100; ++i)
        timing.record(face_timing::Motion, 1.0);
    const nlohmann::json s = face_timing::summary(timing.series(face_timing::Motion));
    EXPECT_EQ(s.dump(), R"({"max":1.0,"p50":1.0,"p95":1.0,"peak":50.0,"samples":2048,"total":2701})");

    // The stage ring is shorter, 512 samples, so 600 are enough to push the spike out. It also
    // arrives after the ring has wrapped once.
    face_timing::Ring<face_timing::kStageWindow> stage;
    for (int i = 0; i < 600; ++i)
        stage.push(1.0);
    stage.push(50.0);
    for (int i = 0; i < 600; ++i)
        stage.push(1.0);
    EXPECT_EQ(face_timing::summary(stage)["max"], 1.0);
    EXPECT_EQ(face_timing::summary(stage)["peak"], 50.0);
}

TEST(FaceTiming, SnapshotOfAnEmptyRecorder) {
    const face_timing::Recorder timing;
    const nlohmann::json snap = timing.snapshot();
    // Without samples the percentiles, maximum and peak are left out altogether, so a reader must
    // not expect those keys.
    const std::string empty = R"({"samples":0,"total":0})";
    for (const char* series : face_timing::seriesNames)
        EXPECT_EQ(snap[series].dump(), empty) << series;
    ASSERT_EQ(snap["stages_ms"].size(), face_timing::kStageCount);
    for (const char* stage : face_timing::stageNames)
        EXPECT_EQ(snap["stages_ms"][stage].dump(), empty) << stage;
    // Once the parts already checked are removed, the remainder is compared as exact text, so an
    // added top-level key or a changed window size fails here.
    nlohmann::json rest = snap;
    for (const char* series : face_timing::seriesNames)
        rest.erase(series);
    rest.erase("stages_ms");
    EXPECT_EQ(rest.dump(), R"({"results_without_face":0,"revalidated_results":0,"schema":1,)"
                           R"("scope":"recognition stages per capture with a face (orientation probes and ROI )"
                           R"(retries summed) and render-thread work; percentiles over the recent window, peak )"
                           R"(since start","window":{"series":2048,"stages":512}})");
}

TEST(Recorders, WritersAndSnapshotsOnDifferentThreads) {
    PerfDiagnostics perf;
    face_timing::Recorder timing;
    constexpr int kFrames = 3000;
    // Atomic, because the render thread sets it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread render([&] {
        FaceResult face = faceAt(Clock::time_point{} + 1s);
        for (int i = 1; i <= kFrames; ++i) {
            const Clock::time_point now = Clock::time_point{} + 1s + i * 1ms;
            face.time = now;
            timing.result(face, now);
            timing.record(face_timing::Motion, 0.1);
            // Uses its own rising numbers instead of those from publish on the other thread, so
            // each of the 3000 calls is newer than the last and is counted.
            perf.firstRender({static_cast<uint64_t>(i), now}, now + 1ms);
            perf.advanceRenderStatus(static_cast<uint64_t>(i), 1);
        }
        done = true;
    });
    std::thread edits([&] {
        for (int i = 0; i < kFrames; ++i) {
            perf.record(PerfStage::ApplyLockWait, 0.01);
            perf.publish();
        }
    });
    uint64_t lastSequence = 0;
    while (!done) {
        const PerfSnapshot snap = perf.snapshot();
        // Holds for busy snapshots as well, since they still carry the sequence from the status
        // word.
        EXPECT_GE(snap.sequence, lastSequence) << "the status word only moves forward";
        lastSequence = snap.sequence;
        (void)timing.snapshot();
    }
    // Both writers must be finished before the totals are read; the loop above ends with the
    // render thread, while the edits may still be running.
    render.join();
    edits.join();
    // Exact totals show that a writer meeting a held lock does not drop its sample; only the
    // snapshot gives up when the lock is taken.
    EXPECT_EQ(perf.summary(PerfStage::ApplyLockWait).total, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(perf.summary(PerfStage::FirstRenderAfterChange).total, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(timing.snapshot()["motion_ms"]["total"], static_cast<uint64_t>(kFrames));
}

} // namespace
} // namespace orvane
