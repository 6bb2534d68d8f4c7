// Roster frame stages that stand alone: the crowd gate's runs, gaps and firings, the depth request
// rhythm, duplicate entries and people standing behind others, the per-person inputs, the holds
// of the pairwise, probability and mask grids, and the per-frame tracker settings.

#include "body/body_multi/crowd_gate.h"
#include "body/body_multi/depth_schedule.h"
#include "body/body_multi/grid_holds.h"
#include "body/body_multi/people_behind.h"
#include "body/body_multi/roster_intake.h"
#include "body/body_multi/tracker_tuning.h"
#include "multi/dejitter_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace body_multi;

namespace {

// The expected limits below follow from this frame: the height gives the 10.8 pixel floor for
// faces and the width the 12.8 pixel edge band, so changing either moves expected values.
constexpr int kW = 640;
constexpr int kH = 360;
// With 100 the size limits are 40 and 10.8, so all three of these faces are kept and make a crowd,
// while the two in kPair give a frame that has faces but no crowd.
const std::vector<double> kCrowd = {100, 90, 80};
const std::vector<double> kPair = {100, 90};

using test::Dejitter;

// Builds a record with just the three fields the duplicate tests need. The weight defaults to 1.0;
// tests that check how the factor scales it pass their own.
Params person(double nx, double ny, double hx, double hy, double s, double weight = 1.0) {
    Params p;
    p.weight = weight;
    p.fields["n"] = Field{'d', {nx, ny}};
    p.fields["head_c"] = Field{'d', {hx, hy}};
    p.fields["s"] = Field{'P', {s}};
    return p;
}

} // namespace

// A face has to clear both limits. Three faces of 10 pass the relative one, 0.4 x 10 = 4, but fall
// below 10.8 and are dropped.
TEST(CrowdGate, KeepsOnlySizeableFaces) {
    struct Case {
        const char* what;
        std::vector<double> sizes;
        std::int32_t kept;
    };
    const Case cases[] = {
        {"one much smaller", {100, 50, 30}, 2}, // 0.4 x 100 = 40 and 0.03 x 360 = 10.8
        {"all alike", {100, 90, 80}, 3},
        {"tiny faces", {10, 10, 10}, 0},
        {"empty list", {}, 0},
    };
    for (const Case& c : cases) {
        CrowdGate gate;
        // An empty list still counts as a face frame, so faceFrames becomes 1 for it too;
        // withoutFaces below adds none and leaves faceCount at -1.
        gate.withFaces(1.0, c.sizes, kW, kH);
        EXPECT_EQ(gate.faceCount, c.kept) << c.what;
        EXPECT_EQ(gate.faceFrames, 1) << c.what;
    }
    CrowdGate gate;
    EXPECT_FALSE(gate.withoutFaces(1.0));
    EXPECT_EQ(gate.faceCount, -1);
    EXPECT_EQ(gate.faceFrames, 0);
}

TEST(CrowdGate, FiresOnceARunHasLastedASecond) {
    const Dejitter off(false);
    CrowdGate gate;
    double firstFiring = -1;
    // Crowd frames run up to 1.2 s, a little past the expected firing. If the gate stays quiet,
    // firstFiring keeps its -1 and the check after the loop fails.
    for (int i = 0; i <= 12 && firstFiring < 0; ++i) {
        const double t = i * 0.1;
        if (gate.withFaces(t, kCrowd, kW, kH))
            firstFiring = t;
    }
    EXPECT_NEAR(firstFiring, 1.0, 1e-9);
    // The window after a firing excludes its end: a firing at 1.0 is recent at 2.19 and no longer
    // at 2.2.
    EXPECT_TRUE(gate.recent(firstFiring + 1.19));
    EXPECT_FALSE(gate.recent(firstFiring + 1.2));
}

// Crowd frames run from 0 to 0.4 s, then one pair frame interrupts them. A run begun anew at 0.6 s
// or later is under half a second old when the test ends, so a firing means the run from 0
// survived. In the last case the crowd returns only 0.05 s after the pair frame, but that frame
// came 0.35 s after the last crowd, which already ends the run.
TEST(CrowdGate, ShortGapsKeepTheRunLongGapsEndIt) {
    const Dejitter off(false);
    struct Case {
        const char* what;
        double gapFrame; // a non-crowd face frame at this time
        double resume;   // crowd frames again from this time, every 0.1 s
        bool firesAt1;   // the run still started at 0
    };
    const Case cases[] = {
        {"gap of one frame", 0.5, 0.6, true},
        {"crowd back 0.4 s after the gap opened", 0.5, 0.9, false},
        {"gap after 0.35 s without crowd", 0.75, 0.8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrowdGate gate;
        // The bounds here and in the loop below lie between two steps, so rounding in the repeated
        // 0.1 cannot add or drop a frame.
        for (double t = 0.0; t < 0.45; t += 0.1)
            gate.withFaces(t, kCrowd, kW, kH);
        gate.withFaces(c.gapFrame, kPair, kW, kH);
        bool fired = false;
        // The gate call stands left of the || so that it still runs on frames after a firing.
        for (double t = c.resume; t < 1.05; t += 0.1)
            fired = gate.withFaces(t, kCrowd, kW, kH) || fired;
        EXPECT_EQ(fired, c.firesAt1);
    }
}

TEST(CrowdGate, RefiringAfterAFiring) {
    for (const bool dejitter : {true, false}) {
        SCOPED_TRACE(dejitter);
        // A named object lasts to the end of the iteration and so spans all the gate calls below.
        const Dejitter mode(dejitter);
        CrowdGate gate;
        for (int i = 0; i <= 10; ++i)
            gate.withFaces(4.0 + i * 0.1, kCrowd, kW, kH);
        // The rest of the test counts from this firing at 5.0, hence the assert.
        ASSERT_NEAR(gate.crowdTime, 5.0, 1e-9);
        gate.withFaces(5.1, kPair, kW, kH);
        // One crowd frame fires again with the anti-jitter rules; without them three are needed.
        EXPECT_EQ(gate.withFaces(5.5, kCrowd, kW, kH), dejitter);
        // With the rules on, the ternary skips the call and the check holds by itself. With them
        // off, 5.6 is the second of the three crowd frames and must not fire yet.
        EXPECT_FALSE(dejitter ? false : gate.withFaces(5.6, kCrowd, kW, kH));
        if (!dejitter) {
            EXPECT_TRUE(gate.withFaces(5.7, kCrowd, kW, kH));
        }
    }
}

// A firing shortly before is set by hand, and the last faces are seen at 9.0. The limit of one
// second counts from those faces and includes its end: 10.0 still fires, 10.01 does not.
TEST(CrowdGate, FramesWithoutFacesRefreshARecentFiring) {
    struct Case {
        const char* what;
        bool dejitter;
        double t;
        bool fires;
    };
    const Case cases[] = {
        {"within a second of the faces", true, 9.9, true},
        {"a second after the faces", true, 10.0, true},
        {"later", true, 10.01, false},
        {"without the anti-jitter rules", false, 9.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dejitter mode(c.dejitter);
        CrowdGate gate;
        gate.crowdTime = 8.95;
        gate.withFaces(9.0, kCrowd, kW, kH);
        // Read after the face frame, because a crowd frame so soon after a firing can fire again
        // and move crowdTime itself.
        const double before = gate.crowdTime;
        EXPECT_EQ(gate.withoutFaces(c.t), c.fires);
        EXPECT_EQ(gate.crowdTime, c.fires ? c.t : before);
        EXPECT_EQ(gate.faceFrames, 1);
    }
    // The stamp drops a residue of 4e-10, so times that differ only by rounding compare equal.
    EXPECT_EQ(crowdStamp(5.0000000004), 5.0);
}

// The rhythm counts from the first request, not from multiples of six: sent at 10, collected at
// 13, sent again at 16, collected at 19. The first result stays usable while the second is
// awaited, and leaving out frame 18 does not disturb the collection at 19.
TEST(DepthSchedule, SendsCollectsThreeFramesLaterAndRepeatsEverySixth) {
    DepthSchedule s;
    struct Expect {
        std::int64_t f;
        bool usable, collect, send;
    };
    const Expect frames[] = {
        {10, false, false, true}, {11, false, false, false}, {12, false, false, false},
        {13, true, true, false},  {14, true, false, false},  {15, true, false, false},
        {16, true, false, true},  {17, true, false, false},  {19, true, true, false},
    };
    for (const Expect& e : frames) {
        const DepthSchedule::Step step = s.begin(e.f);
        EXPECT_EQ(step.usable, e.usable) << e.f;
        EXPECT_EQ(step.collect, e.collect) << e.f;
        EXPECT_EQ(step.send, e.send) << e.f;
        if (step.send)
            s.exchanged(true);
    }
}

// After a refusal the next frame sends again instead of waiting for frame 16, and nothing becomes
// usable meanwhile.
TEST(DepthSchedule, RefusedExchangeAsksAgainAtOnce) {
    DepthSchedule s;
    ASSERT_TRUE(s.begin(10).send);
    s.exchanged(false);
    const DepthSchedule::Step next = s.begin(11);
    EXPECT_TRUE(next.send);
    EXPECT_FALSE(next.usable);
    // A frame index far beyond the first request does not overflow the rhythm.
    DepthSchedule late;
    EXPECT_TRUE(late.begin(2'000'000'000).send);
}

TEST(PeopleBehind, DuplicatesAndTheFactorForStandingBehind) {
    // n 10 pixels apart, head_c 12 apart, s 100 and 30: the threshold is 18, the higher id goes.
    std::vector<std::int32_t> ids = {2, 5};
    // The offsets 6 and 8 give the distance 10; both it and the 12 lie under the threshold, so id
    // 5 is dropped as a duplicate.
    std::vector<Params> params = {person(100, 100, 100, 50, 100), person(106, 108, 100, 62, 30)};
    weighDuplicatesAndBehind(ids, params, {});
    EXPECT_EQ(ids, std::vector<std::int32_t>{2});
    // The list began with two entries, so the survivor still gets a factor of 1.0, unlike a list
    // that had one entry from the start.
    EXPECT_EQ(params[0].num("pair"), 1.0);

    // 3 behind 7: 3 gets 0.6 of its weight, 7 keeps its own.
    ids = {3, 7};
    params = {person(100, 100, 100, 50, 40, 0.5), person(300, 100, 300, 50, 40, 0.8)};
    // The value 0 for the key {3, 7} puts the first id behind the second, and -1 below leaves the
    // order open. The people stand 200 pixels apart, so neither is taken for a duplicate.
    weighDuplicatesAndBehind(ids, params, {{{3, 7}, 0}});
    ASSERT_EQ(ids, (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(params[0].num("pair"), 0.6);
    EXPECT_DOUBLE_EQ(params[0].weight, 0.3);
    EXPECT_EQ(params[1].num("pair"), 1.0);
    EXPECT_EQ(params[1].weight, 0.8);

    // An undecided relation changes nothing; a single entry gets no factor at all.
    params = {person(100, 100, 100, 50, 40, 0.5), person(300, 100, 300, 50, 40, 0.8)};
    weighDuplicatesAndBehind(ids, params, {{{3, 7}, -1}});
    EXPECT_EQ(params[0].num("pair"), 1.0);
    std::vector<std::int32_t> one = {4};
    std::vector<Params> single = {person(0, 0, 0, 0, 10)};
    weighDuplicatesAndBehind(one, single, {});
    EXPECT_EQ(single[0].fields.count("pair"), 0u);

    // A record without its neck is an error, not a guess.
    std::vector<Params> broken = {person(0, 0, 0, 0, 10), Params{}};
    // ids still holds two entries here, matching the two records, so the throw comes from the
    // empty second record.
    EXPECT_THROW(weighDuplicatesAndBehind(ids, broken, {}), std::out_of_range);
}

// Each visibility is scaled by a factor that is one well inside the frame, half on its edge and
// zero 12.8 pixels outside. The band comes from the width but serves the top and bottom edges too,
// as the point at y = 372.8 shows.
TEST(RosterIntake, EdgeWeightsFadeLandmarksAtTheFrameEdges) {
    // l = 0.02 x 640 = 12.8 pixels.
    const std::vector<Pt> pts = {{320, 180}, {0, 180}, {-12.8, 180}, {320, 360 + 12.8}, {12.8, 5}};
    const std::vector<double> vis = {0.9, 0.8, 1.0, 1.0, 0.5};
    const std::vector<double> w = edgeWeights(pts, vis, kW, kH);
    ASSERT_EQ(w.size(), vis.size());
    EXPECT_DOUBLE_EQ(w[0], 0.9);
    EXPECT_DOUBLE_EQ(w[1], 0.4); // on the edge: half
    EXPECT_DOUBLE_EQ(w[2], 0.0);
    EXPECT_DOUBLE_EQ(w[3], 0.0);
    // This point lies 5 pixels below the top edge, within the band, so its factor is between zero
    // and one; the test only brackets the value and does not fix the curve.
    EXPECT_GT(w[4], 0.0);
    EXPECT_LT(w[4], 0.5);
    EXPECT_THROW(edgeWeights(std::vector<Pt>(2), std::vector<double>(3, 1.0), kW, kH), std::invalid_argument);
}

TEST(RosterIntake, UncertainMaskPixelsKeepTheirPreviousValue) {
    std::vector<float> mask = {0.5f, 0.0f, 1.0f, 0.75f};
    const std::vector<float> previous = {0.9f, 1.0f, 0.0f, 0.75f};
    blendUncertain(mask, previous);
    EXPECT_EQ(mask[0], 0.9f);                     // exactly the previous value
    // A sure pixel takes 0.99996 of the new value and the rest from the previous one: 0.99996 x 0
    // + 0.00004 x 1 = 0.00004.
    EXPECT_NEAR(mask[1], 1.0f - 0.99996f, 2e-5f); // follows the new frame
    EXPECT_NEAR(mask[2], 0.99996f, 2e-5f);
    // New and previous value are equal here, so the blend must return them unchanged whatever its
    // weight.
    EXPECT_EQ(mask[3], 0.75f);
    std::vector<float> other = {0.5f};
    blendUncertain(other, previous); // a different length is left alone
    EXPECT_EQ(other[0], 0.5f);
}

namespace {

// Every cell holds the same value, so checking data[0] is enough; another w and h give a grid
// whose size does not match.
GridRef flat(float v, int w = 2, int h = 2) {
    return std::make_shared<const Grid>(Grid{w, h, std::vector<float>(static_cast<std::size_t>(w * h), v)});
}

} // namespace

// A held grid fades by 0.985 before use. From 0.6 it gives 0.591 and replaces the missing pair;
// from 0.5 it gives 0.4925, too weak to be shown, yet the hold is kept. A hold goes when it is
// 0.125 s old or when one of its people is absent from the ids.
TEST(GridHolds, PairGridsOutliveAMissingFrameBriefly) {
    struct Case {
        const char* what;
        float held;
        double heldAt;
        std::vector<std::int32_t> ids;
        bool inFrame;   // the pair has a grid of 0.2 this frame
        float expected; // -1: no grid for the pair
        bool keptInHold;
    };
    const double t = 1.0;
    const Case cases[] = {
        {"missing, strong hold", 0.6f, t - 0.05, {3, 5}, false, 0.6f * 0.985f, true},
        {"missing, weak hold", 0.5f, t - 0.05, {3, 5}, false, -1, true},
        {"present: the larger", 0.6f, t - 0.05, {3, 5}, true, 0.6f * 0.985f, true},
        {"hold 0.125 s old", 0.6f, t - 0.125, {3, 5}, false, -1, false},
        {"first person gone", 0.6f, t - 0.05, {5, 9}, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairGrids pairs;
        if (c.inFrame)
            pairs[{3, 5}] = flat(0.2f);
        TimedPairGrids hold = {{{3, 5}, {c.heldAt, flat(c.held)}}};
        holdPairs(t, c.ids, pairs, hold);
        if (c.expected < 0) {
            EXPECT_EQ(pairs.count({3, 5}), 0u);
        } else {
            ASSERT_EQ(pairs.count({3, 5}), 1u);
            EXPECT_EQ(pairs.at({3, 5})->data[0], c.expected);
        }
        EXPECT_EQ(hold.count({3, 5}), c.keptInHold ? 1u : 0u);
        if (pairs.count({3, 5}) != 0) {
            // The hold is restamped even when the grid came from the hold itself, so its age
            // counts from the last output, not from the last real grid.
            EXPECT_EQ(hold.at({3, 5}).first, t);
        }
    }
}

// Probabilities take the larger of the new value and 0.985 of the held one, while masks move a
// fifth of the way from the held value to the new: 0.8 x 0 + 0.2 x 1 = 0.2.
TEST(GridHolds, MasksFollowAndProbabilitiesFallSlowly) {
    const double t = 2.0;
    GridById probs = {{1, flat(0.1f)}, {2, flat(0.9f)}};
    GridById masks = {{1, flat(1.0f)}, {2, flat(1.0f)}, {3, flat(1.0f, 3, 1)}};
    TimedGrids probHold = {{1, {t - 0.05, flat(0.8f)}}, {2, {t - 0.2, flat(1.0f)}}};
    TimedGrids maskHold = {{1, {t - 0.05, flat(0.0f)}}, {3, {t - 0.05, flat(0.0f)}}};
    const GridRef before = masks.at(2);
    holdOutputGrids(t, probs, masks, probHold, maskHold);
    EXPECT_EQ(probs.at(1)->data[0], 0.985f * 0.8f);
    // A fresh hold would have won here with 0.985 x 1.0, so 0.9 shows that the one from 0.2 s ago
    // was ignored.
    EXPECT_EQ(probs.at(2)->data[0], 0.9f); // the hold is too old
    EXPECT_EQ(masks.at(1)->data[0], 0.2f);
    EXPECT_EQ(masks.at(2), before);        // nothing held: the same grid
    EXPECT_EQ(masks.at(3)->data[0], 1.0f); // held grid of another size
    EXPECT_EQ(maskHold.at(2).second, before);
    // An outdated hold is renewed with this frame's time, ready for the next frame.
    EXPECT_EQ(probHold.at(2).first, t);
}

TEST(TrackerTuning, MultiAndSingleColumns) {
    struct Case {
        const char* what;
        bool multi, first, third;
        float beta, spanTau, widthStep, slowLevel, fastCut, riseTau, fallTau, growTau;
        bool noDeadband;
    };
    // The rows separate what sets each value: multi alone decides beta, growTau and noDeadband,
    // the third option spanTau and widthStep, and the first option the levels, the cut and the
    // rise and fall times.
    const Case cases[] = {
        {"multi, options on", true, true, true, 0.8f, 1e-6f, 1.0f / 30.0f, 1.0f, 0.7f, 1e-6f, 0.5f, 1.5f, true},
        {"multi, options off", true, false, false, 0.8f, 0.15f, 0.0f, 2.5f, 0.35f, 0.1f, 1.0f, 1.5f, true},
        {"multi, only the third", true, false, true, 0.8f, 1e-6f, 1.0f / 30.0f, 2.5f, 0.35f, 0.1f, 1.0f, 1.5f, true},
        {"single ignores the options", false, true, true, 2.0f, 0.15f, 0.0f, 2.5f, 0.35f, 0.1f, 1.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        body_shape::Tracker t;
        // 7.0 matches no expected value, so a tuning that left either euro setting untouched would
        // fail.
        t.euro.beta = 7.0f;
        t.euro.minCutoff = 7.0f;
        PluginTracker::Options options;
        options.first = c.first;
        options.third = c.third;
        tuneForRoster(t, c.multi, options);
        EXPECT_EQ(t.euro.minCutoff, 0.5f);
        EXPECT_EQ(t.euro.beta, c.beta);
        EXPECT_EQ(t.noDeadband, c.noDeadband);
        EXPECT_EQ(t.spanTau, c.spanTau);
        EXPECT_EQ(t.widthStep, c.widthStep);
        EXPECT_EQ(t.slowLevel, c.slowLevel);
        EXPECT_EQ(t.fastCut, c.fastCut);
        EXPECT_EQ(t.riseTau, c.riseTau);
        EXPECT_EQ(t.fallTau, c.fallTau);
        EXPECT_EQ(t.growTau, c.growTau);
    }
    // The single column is the tracker's own construction.
    body_shape::Tracker fresh;
    // This pair also covers fastLevel and shrinkTau, which the table leaves out.
    body_shape::Tracker tuned;
    tuneForRoster(tuned, false, {});
    EXPECT_EQ(tuned.spanTau, fresh.spanTau);
    EXPECT_EQ(tuned.fastLevel, fresh.fastLevel);
    EXPECT_EQ(tuned.shrinkTau, fresh.shrinkTau);
    EXPECT_EQ(tuned.euro.beta, fresh.euro.beta);
}

TEST(TrackerTuning, SpeedHistory) {
    struct Case {
        const char* what;
        bool dejitter;
        std::optional<double> lastSeen;
        double expected;
    };
    const double t = 10.0;
    const Case cases[] = {
        {"one frame after the last sighting", true, t - 1.0 / 30.0, 0.0},
        {"a second after", true, t - 1.0, 3.0 - 0.118},
        {"never seen", true, std::nullopt, 3.0},
        {"without the anti-jitter rules", false, t - 1.0 / 30.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dejitter mode(c.dejitter);
        std::vector<double> history = {1.0, 2.0};
        recordSpeed(history, 3.0, c.lastSeen, t);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0], 2.0);
        EXPECT_NEAR(history[1], c.expected, 1e-12);
    }
}
