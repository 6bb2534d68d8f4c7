// A run's measurements: faces against ground truth, flicker pairs by head speed, worst frames,
// and the order in which face results measure the frames between them.
#include "diagnostics/replay/analysis.h"

#include "replay_test_faces.h"

#include <gtest/gtest.h>

namespace orvane::replay {
namespace {

// Drives Analysis directly on the test's own thread, so its counters, sample lists and worst lists
// can be read right after a call. The helpers build synthetic frames, meshes and flicker pairs,
// mostly on one 192 by 192 picture. The later tests use the working order: onFrame stores frames,
// then onResult measures the stored ones up to its own frame number, drops them and supplies the
// mesh that later flicker pairs need. The earlier tests call measure, classifyFlicker and keep
// alone, to pin their rules apart from that flow.
constexpr uint32_t kSide = 192;
const Crop kCrop{0, 0, 1, kSide, kSide};

// Counts from the clock's epoch and not from now, so frame and result times are fixed and
// repeatable.
SteadyTime at(int64_t ms) {
    return SteadyTime(std::chrono::milliseconds(ms));
}

// Moves the head dx pixels to the right and keeps its width at 110 pixels, so the tests can
// compare a shift directly in pixels.
Mesh face(double dx = 0) {
    return faceMesh(96 + dx, 80, 110, kSide, kSide);
}

// A frame with one crop pair of track 1: textured input, smoothed and lifted output.
std::shared_ptr<Frame> frameOf(uint64_t number, std::shared_ptr<const FaceResult> drawn = nullptr) {
    auto f = std::make_shared<Frame>();
    f->number = number;
    // At 33 ms per frame, frame 100 falls at 3300 ms and frame 106 at 3498 ms, the times the
    // result tests pass for those frames.
    f->time = at(static_cast<int64_t>(number) * 33);
    f->width = kSide;
    f->height = kSide;
    f->drawn = std::move(drawn);
    f->crops.push_back({1, kCrop, skinImage(kSide, kSide, 8), skinImage(kSide, kSide, 0, 4)});
    return f;
}

TEST(ReplayMeasure, MissingCropCountsOnlyForExactGroundTruth) {
    Analysis a;
    Frame f = *frameOf(5);
    // The frame holds a crop for track 1 alone, so track 2 finds none. With the last argument
    // false the face is skipped without a trace; with true the gap is counted.
    a.measure(f, 2, face(), 0, false);
    EXPECT_EQ(a.counters.groundTruthWithoutCrop, 0u);
    EXPECT_EQ(a.counters.sampledFaces, 0u);
    a.measure(f, 2, face(), 0, true);
    EXPECT_EQ(a.counters.groundTruthWithoutCrop, 1u);
    EXPECT_EQ(a.counters.sampledFaces, 0u);
    // The frame has no drawn result either, but a face without a crop is left before that is
    // looked at, so it is not counted twice.
    EXPECT_EQ(a.counters.groundTruthWithoutDrawnMask, 0u);
}

TEST(ReplayMeasure, SlowFaceFillsItsClassButNeverTheMovingRingWorstList) {
    Analysis a;
    // The speed is in percent of face width per 100 ms. Still ends below 1.0 and Moving starts at
    // 3.0, so exactly 1.0 is already Slow.
    a.measure(*frameOf(5), 1, face(), 1.0, true);
    EXPECT_EQ(a.counters.sampledFaces, 1u);
    EXPECT_EQ(a.counters.facesWithGroundTruth, 1u);
    EXPECT_EQ(a.counters.sampledFacesExact, 1u);
    EXPECT_EQ(a.ringRatioByMotion[Slow].size(), 1u);
    EXPECT_EQ(a.cheekProcessingByMotion[Slow].size(), 1u);
    EXPECT_TRUE(a.worstRing.empty());
    EXPECT_EQ(a.cheekColour[0].size(), 1u);
    EXPECT_EQ(a.counters.groundTruthWithoutDrawnMask, 1u) << "no drawn result";

    a.measure(*frameOf(6), 1, face(), 5.0, false);
    EXPECT_EQ(a.ringRatioByMotion[Moving].size(), 1u);
    ASSERT_EQ(a.worstRing.size(), 1u);
    EXPECT_EQ(a.worstRing[0].kind, kMovingRing);
    EXPECT_EQ(a.worstRing[0].frame, 6u);
    // The regions travel with the entry because the picture made from it later tints the ring band
    // and the cheek.
    EXPECT_TRUE(a.worstRing[0].regions.has_value());
    // The second face was passed as not exact, so it adds to the samples but leaves the exact
    // count at 1.
    EXPECT_EQ(a.counters.sampledFacesExact, 1u);
}

// The result is the first hue minus the second, brought into the half circle around 0: 350 - 10 =
// 340 becomes -20. Exactly 180 keeps its positive sign.
TEST(ReplayMeasure, HueDifferenceWrapsAround) {
    EXPECT_DOUBLE_EQ(hueDifference(350, 10), -20);
    EXPECT_DOUBLE_EQ(hueDifference(10, 350), 20);
    EXPECT_DOUBLE_EQ(hueDifference(180, 0), 180);
}

TEST(ReplayMeasure, MisalignmentAgainstTheDrawnMeshAndItsShift) {
    const Mesh truth = faceMesh(500, 400, 200, 1000, 1000);
    auto drawn = std::make_shared<FaceResult>(*detected(4, at(0), 1000, 1000, {{1, truth}}));
    Frame f;
    f.number = 5;
    f.width = 1000;
    f.height = 1000;
    f.maskAge = 30;
    f.drawn = drawn;
    // Shifts are fractions of the frame size: 0.01 of 1000 pixels moves the drawn mask 10 pixels
    // to the right.
    f.shifts = {{0.01f, 0.0f}};
    // The face spans about x 400 to 600 and lies outside this 192 pixel crop. Misalignment is
    // still recorded, as it comes from the meshes and not from crop pixels.
    f.crops.push_back({1, kCrop, skinImage(kSide, kSide, 8), skinImage(kSide, kSide, 0, 4)});
    Analysis a;
    a.measure(f, 1, truth, 5.0, true);
    ASSERT_EQ(a.misalignAll.residualPct.size(), 1u);
    // The drawn mesh is a copy of the truth, so the displacement is exactly 0 and the whole
    // residual comes from the 10 pixel shift.
    EXPECT_EQ(a.misalignAll.displacementPx.samples()[0], 0.0);
    EXPECT_NEAR(a.misalignAll.compensationPx.samples()[0], 10.0, 1e-4);
    // The residual is given in percent of the distance between landmarks 234 and 454. On a face
    // 200 pixels wide, 10 pixels would be 5 percent.
    const double F =
        std::hypot(double(truth[234].x - truth[454].x) * 1000.0, double(truth[234].y - truth[454].y) * 1000.0);
    EXPECT_NEAR(a.misalignAll.residualPct.samples()[0], 10.0 / F * 100.0, 1e-3);
    EXPECT_EQ(a.misalignMoving.maskAgeMs.size(), 1u);
    EXPECT_EQ(a.misalignExact.maskAgeMs.samples()[0], 30.0);
    ASSERT_EQ(a.worstMisalignment.size(), 1u);

    // The track is in the drawn result, but its mesh is not.
    auto noMesh = std::make_shared<FaceResult>(*drawn);
    noMesh->meshes.clear();
    f.drawn = noMesh;
    a.measure(f, 1, truth, 5.0, true);
    EXPECT_EQ(a.counters.groundTruthWithoutDrawnMask, 1u);
    // The face without a drawn mesh raises its counter but adds no misalignment sample, so the
    // size stays at the one from the first call.
    EXPECT_EQ(a.misalignAll.residualPct.size(), 1u);
}

// The image buffers stay empty, which is enough for tests of the sums and ratios.
Flicker pairAt(uint64_t track, int64_t time, double in, double out) {
    Flicker f;
    f.track = track;
    f.time = time;
    f.inputChange = in;
    f.outputChange = out;
    return f;
}

TEST(ReplayClassifyFlicker, CountsPairsBetweenTheTwoResults) {
    Analysis a;
    a.flickers = {pairAt(1, 99, 1, 1), pairAt(1, 100, 0, 0.5), pairAt(2, 150, 1, 1), pairAt(1, 150, 2, 1),
                  pairAt(1, 300, 1, 1)};
    // The window runs from 100 to 200 with both ends included, and speed 0.5 puts the pairs in
    // Still. Track 1 has two pairs inside it: 0.5 / 0.05 = 10 and 1 / 2 = 0.5.
    a.classifyFlicker(1, true, 100, 200, 0.5);
    EXPECT_EQ(a.flickerSums[Still].pairs, 2u) << "the pair at 99 is removed uncounted";
    EXPECT_EQ(a.flickerRatioByMotion[Still].samples(), (std::vector<double>{10.0, 0.5})) << "input 0 gives out/0.05";
    // Pairs of another track and pairs later than the window must survive in their old order,
    // since a later result classifies them.
    ASSERT_EQ(a.flickers.size(), 2u);
    EXPECT_EQ(a.flickers[0].track, 2u);
    EXPECT_EQ(a.flickers[1].time, 300);
    a.classifyFlicker(2, false, 0, 200, 0.5);
    EXPECT_EQ(a.flickerSums[Still].pairs, 2u) << "no previous mesh: removed without counting";
    EXPECT_EQ(a.flickers.size(), 1u);
}

TEST(ReplayClassifyFlicker, StillPairWithImagesBecomesAWorstFrame) {
    Analysis a;
    Flicker f = pairAt(1, 10, 1, 3);
    f.input = {1, 2, 3, 4};
    f.output = {5, 6, 7, 8};
    f.previousOutput = {9, 9, 9, 9};
    f.frame = 44;
    a.flickers = {f};
    // The pair's time equals the end of the window, which still counts. Its score is output change
    // over input change, 3 / 1 = 3.
    a.classifyFlicker(1, true, 0, 10, 0.2);
    ASSERT_EQ(a.worstFlicker.size(), 1u);
    EXPECT_EQ(a.worstFlicker[0].score, 3.0);
    EXPECT_EQ(a.worstFlicker[0].frame, 44u);
    EXPECT_EQ(a.worstFlicker[0].previousOutput, (Bytes{9, 9, 9, 9}));
    // A flicker entry carries the previous output in place of regions, because its third picture
    // shows the change between two outputs.
    EXPECT_FALSE(a.worstFlicker[0].regions.has_value());
}

TEST(ReplayKeep, OrderAndTies) {
    const auto scores = [](const std::vector<Worst>& list) {
        std::vector<std::pair<double, uint64_t>> out;
        for (const Worst& w : list)
            out.emplace_back(w.score, w.frame);
        return out;
    };
    // Passes the entry by move, as keep may store its image buffers in the list.
    const auto offer = [](std::vector<Worst>& list, double score, uint64_t frame, bool highest) {
        Worst w;
        w.score = score;
        w.frame = frame;
        Analysis::keep(list, std::move(w), highest);
    };
    std::vector<Worst> high, low, ties;
    // Only the first element names its type; the other braces convert to the same pair. The list
    // holds two entries, so the highest list drops 3 and the lowest list drops 5.
    for (auto [score, frame] : {std::pair{3.0, 1ull}, {5.0, 2ull}, {4.0, 3ull}}) {
        offer(high, score, frame, true);
        offer(low, score, frame, false);
    }
    EXPECT_EQ(scores(high), (std::vector<std::pair<double, uint64_t>>{{5, 2}, {4, 3}}));
    EXPECT_EQ(scores(low), (std::vector<std::pair<double, uint64_t>>{{3, 1}, {4, 3}}));
    offer(ties, 5, 1, true);
    offer(ties, 5, 2, true);
    offer(ties, 6, 3, true);
    // Of two equal scores the earlier one ranks first. When 6 arrives, frame 2 is therefore the
    // one pushed out and frame 1 stays.
    EXPECT_EQ(scores(ties), (std::vector<std::pair<double, uint64_t>>{{6, 3}, {5, 1}}));
}

TEST(ReplayOnResult, InterpolatesEveryThirdFrameBetweenResultsSixFramesApart) {
    Analysis a;
    auto first = detected(100, at(3300), kSide, kSide, {{1, face()}});
    // The frames must be stored before the results arrive, because a result measures frames that
    // are already waiting. They all carry the first result as their drawn mask.
    for (uint64_t n = 100; n <= 106; ++n)
        a.onFrame(frameOf(n, first));
    a.onResult(*first);
    EXPECT_EQ(a.counters.sampledFacesExact, 1u);
    a.onResult(*detected(106, at(3498), kSide, kSide, {{1, face(12)}}));
    EXPECT_EQ(a.counters.sampledFaces, 4u) << "frames 100, 102, 105 and 106";
    EXPECT_EQ(a.counters.sampledFacesExact, 2u);
    // The drawn mesh is the first result's: the displacement grows with the interpolation factor.
    const auto& d = a.misalignAll.displacementPx.samples();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NEAR(d[0], 0.0, 1e-4);
    // Frame 102 is 2/6 of the way between the results, so its expected shift is 12 * 2 / 6 = 4
    // pixels. Frame 105 gives 10 pixels.
    EXPECT_NEAR(d[1], 12.0 * 2 / 6, 1e-3);
    EXPECT_NEAR(d[2], 12.0 * 5 / 6, 1e-3);
    EXPECT_NEAR(d[3], 12.0, 1e-3);
    // The second result belongs to frame 106, the newest one stored, so trimming up to it leaves
    // nothing.
    EXPECT_TRUE(a.recent.empty());
    ASSERT_EQ(a.speeds.size(), 1u) << "the first sighting has no speed";
    EXPECT_GT(a.speeds.samples()[0], 0.0);
}

TEST(ReplayOnResult, NoInterpolationAcrossThirtyOneFramesOrMore) {
    Analysis a;
    auto first = detected(100, at(3300), kSide, kSide, {{1, face()}});
    for (uint64_t n = 100; n <= 145; ++n)
        a.onFrame(frameOf(n, first));
    a.onResult(*first);
    a.onResult(*detected(145, at(4785), kSide, kSide, {{1, face(3)}}));
    // The results are 45 frames apart, so just frames 100 and 145 are measured, each with its own
    // mesh. Frame 100 must still be stored after 45 newer frames for this count to hold.
    EXPECT_EQ(a.counters.sampledFaces, 2u);
    EXPECT_EQ(a.counters.sampledFacesExact, 2u);
}

TEST(ReplayOnResult, SpeedsFromTimeBetweenResults) {
    struct Case {
        int64_t dtMs;
        bool reused;
        double expected; // -1: no speed recorded
    };
    // A speed needs 15 to 500 ms between two results, both ends included. A reused result records
    // 0 even though its mesh moved by one pixel. An expected value of 1 means one recorded speed,
    // whose size is not checked.
    const Case cases[] = {{14, false, -1}, {501, false, -1}, {15, false, 1}, {500, false, 1}, {100, true, 0}};
    for (const Case& c : cases) {
        Analysis a;
        a.onResult(*detected(1, at(1000), kSide, kSide, {{1, face()}}));
        auto second = detected(2, at(1000 + c.dtMs), kSide, kSide, {{1, face(1)}});
        second->revalidated = c.reused;
        a.onResult(*second);
        if (c.expected < 0)
            EXPECT_EQ(a.speeds.size(), 0u) << c.dtMs;
        else if (c.expected == 0)
            EXPECT_EQ(a.speeds.samples(), std::vector<double>{0.0});
        else
            EXPECT_EQ(a.speeds.size(), 1u) << c.dtMs;
    }
    Analysis reusedFirst;
    auto r = detected(1, at(0), kSide, kSide, {{1, face()}});
    r->revalidated = true;
    reusedFirst.onResult(*r);
    EXPECT_EQ(reusedFirst.speeds.samples(), std::vector<double>{0.0}) << "a reused first sighting is still";
}

TEST(ReplayOnResult, ResultsWithoutUsableMeshesOnlyCountAndTrim) {
    Analysis a;
    for (uint64_t n = 1; n <= 5; ++n)
        a.onFrame(frameOf(n));
    auto mismatched = detected(3, at(0), kSide, kSide, {{1, face()}});
    // The result still lists its face but has no mesh for it. It counts as a recognition result,
    // yet neither as one without a face nor as a sample.
    mismatched->meshes.clear();
    a.onResult(*mismatched);
    EXPECT_EQ(a.counters.recognitionResults, 1u);
    EXPECT_EQ(a.counters.resultsWithoutFace, 0u);
    EXPECT_EQ(a.counters.sampledFaces, 0u);
    // Trimming goes by the result's frame number even when nothing could be measured: result 3
    // removes frames 1 to 3 and leaves 4 and 5.
    ASSERT_EQ(a.recent.size(), 2u);
    EXPECT_EQ(a.recent.front()->number, 4u);
    FaceResult none;
    none.status = "no_face";
    none.frameNumber = 4;
    a.onResult(none);
    EXPECT_EQ(a.counters.resultsWithoutFace, 1u);
    EXPECT_EQ(a.recent.size(), 1u);
    EXPECT_EQ(a.counters.analyzed, 5u);
}

TEST(ReplayOnFrame, FlickerPairsOnlyForConsecutiveFramesOfAKnownFace) {
    Analysis a;
    a.onFrame(frameOf(1));
    a.onFrame(frameOf(2));
    EXPECT_TRUE(a.flickers.empty()) << "no mesh for the track yet";
    // This result gives track 1 its first mesh. From here on a new frame can be compared with the
    // one before it.
    a.onResult(*detected(2, at(66), kSide, kSide, {{1, face()}}));
    a.onFrame(frameOf(3));
    ASSERT_EQ(a.flickers.size(), 1u);
    EXPECT_EQ(a.flickers[0].frame, 3u);
    EXPECT_GE(a.flickers[0].pixels, kMinFlickerPixels);
    a.onFrame(frameOf(5));
    // Frame 5 follows frame 3, and a change across the gap would not be a change between
    // neighbouring frames. The count stays at the pair of frames 2 and 3.
    EXPECT_EQ(a.flickers.size(), 1u) << "frame 4 is missing";
    EXPECT_EQ(a.counters.analyzed, 4u);
}

} // namespace
} // namespace orvane::replay
