// Pure steps of the render road: the per-frame decisions, the body-sync frame choice, size
// memories, the after-draw hand-over of face results and the replay meta record.
#include "core/render/decisions/road_decisions.h"
#include "core/render/feeds/body_sync.h"
#include "core/render/frame/road_state.h"
#include "core/render/replay/after_draw.h"
#include "core/render/replay/replay_meta.h"
#include "diagnostics/source_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// A default Uniforms is neutral, and decide() passes the picture through for it. Clearing the flag
// alone gives settings that draw while every value is still at its default, so each test adds just
// the value it is about.
Uniforms active() {
    Uniforms u;
    u.neutral = false;
    return u;
}

// Facts under which nothing blocks a decision, so a test can remove one condition and see its
// effect alone. Only the pointer to the settings is kept: u must outlive the facts, and a later
// change to it is seen by the next decide(). The leases and grab times in the tests are measured
// against nowMs, 10'000.
DecisionFacts facts(const Uniforms* u) {
    DecisionFacts f;
    f.uniforms = u;
    f.hasEffect = true;
    f.hostAllowed = true;
    f.hasFaceWorker = true;
    f.hasBodyWorker = true;
    f.modelFolder = true;
    f.nowMs = 10'000;
    return f;
}

} // namespace

TEST(RoadDecisions, FaceBeautyAndAnalysis) {
    Uniforms beauty = active();
    beauty.params.set(UniformParams::kBeautyExtras, {0.5f, 0, 0, 0});
    Uniforms grade = active();
    // Keeps the 0.5 beauty value but sets the neutral flag, so the lease cases also show that the
    // flag wins over a beauty value left in the parameters.
    Uniforms neutral = beauty;
    neutral.neutral = true;

    Decisions d = decide(facts(&beauty));
    EXPECT_TRUE(d.faceBeauty);
    EXPECT_TRUE(d.faceAnalysis);
    EXPECT_TRUE(d.faceNeeded);

    DecisionFacts noWorker = facts(&beauty);
    noWorker.hasFaceWorker = false;
    d = decide(noWorker);
    EXPECT_FALSE(d.faceBeauty) << "no model folder, no face worker";
    EXPECT_FALSE(d.faceAnalysis);
    EXPECT_TRUE(d.active) << "the grade still draws";

    d = decide(facts(&grade));
    EXPECT_FALSE(d.faceBeauty);
    EXPECT_FALSE(d.faceAnalysis);

    // Each row pairs a panel lease with the host check. The lease end is inclusive: at nowMs
    // 10'000 a lease of 10'000 still counts faces and 9'999 no longer does. The last row has a
    // lease well in the future, so only the host check can turn analysis off.
    struct Lease {
        const char* why;
        const Uniforms* uniforms;
        uint64_t lease;
        bool host;
        bool analysis;
    };
    const Lease leases[] = {
        {"a visible panel keeps faces counted on neutral settings", &neutral, 10'000, true, true},
        {"a lease in the past", &neutral, 9'999, true, false},
        {"no lease", &neutral, 0, true, false},
        {"the host check disallows", &neutral, 20'000, false, false},
    };
    // Beauty stays off and the picture passes through in every row, so a lease makes the face
    // worker count faces without making the filter draw.
    for (const Lease& l : leases) {
        DecisionFacts f = facts(l.uniforms);
        f.panelLease = l.lease;
        f.hostAllowed = l.host;
        d = decide(f);
        EXPECT_EQ(d.faceAnalysis, l.analysis) << l.why;
        EXPECT_FALSE(d.faceBeauty) << l.why;
        EXPECT_TRUE(d.passThrough) << l.why;
    }
}

TEST(RoadDecisions, FaceGeometryAndBodySync) {
    Uniforms slim = active();
    // The first two shape values are both 0.5, which alone reads as slimming. The strength comes
    // from the separate kFaceSlim value, hence 0.7 and not 0.5.
    slim.params.set(UniformParams::faceShape(0), {0.5f, 0.5f, 0, 0});
    slim.params.set(UniformParams::kFaceSlim, {0.7f, 0, 0, 0});
    Decisions d = decide(facts(&slim));
    EXPECT_FLOAT_EQ(d.slimStrength, 0.7f);
    EXPECT_FALSE(d.shapingWanted) << "equal first values and nothing else: slimming, not shaping";
    EXPECT_TRUE(d.geometryWanted);
    EXPECT_TRUE(d.syncWanted);
    EXPECT_FLOAT_EQ(d.shapeTable[0], 0.5f);

    Uniforms shape = active();
    // Each faceShape entry holds four values of the flat shape table, so the second value of entry
    // 3 lands at 3 * 4 + 1 = 13. The 2.0 written there comes out as 1.
    shape.params.set(UniformParams::faceShape(3), {0, 2.0f, 0, 0});
    d = decide(facts(&shape));
    EXPECT_TRUE(d.shapingWanted);
    EXPECT_FLOAT_EQ(d.shapeTable[13], 1.0f) << "clamped to -1..1";

    Uniforms makeup = active();
    makeup.makeup[2] = 40;
    d = decide(facts(&makeup));
    EXPECT_TRUE(d.makeupWanted);
    EXPECT_FLOAT_EQ(d.makeupValues[2], 40.0f);

    DecisionFacts noFolder = facts(&makeup);
    noFolder.modelFolder = false;
    d = decide(noFolder);
    EXPECT_FALSE(d.makeupWanted);
    EXPECT_FALSE(d.geometryWanted) << "no face model folder: no face geometry at all";

    Uniforms plain = active();
    DecisionFacts grab = facts(&plain);
    // Unlike the panel lease, the end of a grab is exclusive: at nowMs 10'000 a grab until 10'001
    // still runs and one until 10'000 is over.
    grab.grabUntil = 10'001;
    EXPECT_TRUE(decide(grab).geometryWanted) << "a panel's face grab";
    grab.grabUntil = 10'000;
    EXPECT_FALSE(decide(grab).geometryWanted);

    Uniforms body = active();
    // Body shaping needs the face worker's head count but no face analysis, so faceNeeded has to
    // be true while faceAnalysis stays false.
    body.params.set(UniformParams::kBodyAmount, {0.3f, 0, 0, 0});
    d = decide(facts(&body));
    EXPECT_TRUE(d.bodyWanted);
    EXPECT_TRUE(d.bodyFace);
    EXPECT_TRUE(d.faceNeeded) << "body shaping counts people with the face worker";
    EXPECT_FALSE(d.faceAnalysis);
    EXPECT_TRUE(d.syncWanted);
}

TEST(RoadDecisions, RecognitionFollowsTheProfileRuntimeAndFeedsTheGeometryWorker) {
    Uniforms neutral;
    DecisionFacts f = facts(&neutral);
    Decisions d = decide(f);
    EXPECT_TRUE(d.passThrough);
    EXPECT_FALSE(d.recognitionWanted) << "the runtime wants nothing";
    EXPECT_FALSE(d.geometryWanted);

    f.recognitionRuntime = true;
    d = decide(f);
    EXPECT_TRUE(d.recognitionWanted) << "recognition runs on neutral settings too";
    EXPECT_TRUE(d.geometryWanted) << "the geometry worker recognises";
    EXPECT_FALSE(d.geometryForEffects);
    EXPECT_FALSE(d.syncWanted) << "no effect needs the two-frame-late picture";

    // Copied from f with recognition already wanted, as are the two cases below, so each changes a
    // single condition and the others cannot hide its effect.
    DecisionFacts noFolder = f;
    noFolder.modelFolder = false;
    d = decide(noFolder);
    EXPECT_TRUE(d.recognitionWanted);
    EXPECT_FALSE(d.geometryWanted) << "no face model folder: no geometry worker";

    DecisionFacts blocked = f;
    blocked.hostAllowed = false;
    EXPECT_FALSE(decide(blocked).recognitionWanted) << "the host check disallows";
    DecisionFacts noEffect = f;
    noEffect.hasEffect = false;
    EXPECT_FALSE(decide(noEffect).recognitionWanted) << "no main effect";
}

TEST(RoadDecisions, ThePerPersonPlanInForceDrivesThePipelines) {
    Uniforms neutral;
    // The facts point at this object, so the switches of intensity between 1 and 0 below reach
    // decide(f) without building the facts again.
    neutral.intensity = 1;
    DecisionFacts f = facts(&neutral);
    f.planInForce = true;
    Decisions d = decide(f);
    EXPECT_FALSE(d.passThrough) << "neutral values still draw the persons' plans";
    neutral.intensity = 0;
    EXPECT_TRUE(decide(f).passThrough) << "master intensity 0 draws nothing";
    neutral.intensity = 1;

    EXPECT_FALSE(decide(f).bodyWanted) << "nobody's body is shaped";
    f.pairBodies = true;
    EXPECT_TRUE(decide(f).bodyWanted) << "the plans bind recognised faces to tracked bodies";
    // Cleared again so that planBody alone has to account for bodyWanted in the next step.
    f.pairBodies = false;

    f.planBeauty = true;
    f.planBody = true;
    d = decide(f);
    EXPECT_TRUE(d.faceBeauty) << "a person's face beauty runs the face worker";
    EXPECT_TRUE(d.bodyWanted) << "a person's body shaping runs the body worker";

    // The plan too is passed by pointer, so the edits further down act on the same facts m. The
    // slots hold the values of single persons, and rest those of faces that no slot takes.
    ov::line_b::ApplyFrame plan;
    plan.active = true;
    plan.slots.resize(2);
    plan.slots[1].params.makeup = {10, 20, 30, 0, 0, 0, 0, 0, 70};
    plan.rest.makeup[5] = 55;
    Uniforms makeup = active();
    makeup.makeup = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    DecisionFacts m = facts(&makeup);
    m.plan = &plan;
    d = decide(m);
    // Items 0 and 1 stay at the filter's 1 and 2 although a slot asks for 10 and 20. From item 2
    // on the largest value wins: 30 over 3 and 70 over 9 from the slot, 55 over 6 from rest, and
    // the filter's own 4, 5, 7 and 8 over zeros.
    const std::array<float, 9> most = {1, 2, 30, 4, 5, 55, 7, 8, 70};
    EXPECT_EQ(d.makeupValues, most) << "cream and filter are the filter's own; the items the most of any person";
    EXPECT_FALSE(d.planShaping);
    EXPECT_FALSE(d.planSlimming);
    EXPECT_TRUE(d.makeupWanted);
    EXPECT_TRUE(d.geometryForEffects) << "makeup tiles come from the geometry worker";

    plan.slots[0].params.shape[0] = 0.4f;
    plan.slots[0].params.shape[1] = 0.4f;
    d = decide(m);
    EXPECT_TRUE(d.planSlimming) << "equal first values above 0 slim";
    EXPECT_FALSE(d.planShaping);
    EXPECT_TRUE(d.geometryWanted);
    plan.rest.shape[17] = -0.2f;
    d = decide(m);
    EXPECT_TRUE(d.planShaping) << "a value beyond the first two shapes, for faces no slot takes too";
    EXPECT_TRUE(d.shapingWanted);
    // Back to 0, so that the pair in slot 0 is the only thing left that can ask for shaping.
    plan.rest.shape[17] = 0;
    // NaN compares unequal to every number, so the pair 0.4 and NaN fails the equality that
    // slimming needs and falls to shaping.
    plan.slots[0].params.shape[1] = std::nanf("");
    EXPECT_TRUE(decide(m).planShaping) << "a first pair that is not a number counts as different";

    plan.active = false;
    d = decide(m);
    EXPECT_FALSE(d.planShaping) << "a plan that is not valid counts for nothing";
    EXPECT_FALSE(d.planSlimming);
    EXPECT_EQ(d.makeupValues, makeup.makeup);
}

TEST(BodySyncChoice, TheFrameTwoBackNeverBeforeTheFloor) {
    // A ring of three, where frame n lives in slot n % 3 and overwrites frame n - 3. The choice
    // takes the newest frame and the floor, and returns a slot index, not a frame number.
    std::array<BodySyncSlot, 3> slots;
    auto fill = [&](uint64_t frame) {
        BodySyncSlot& s = slots[frame % 3];
        s.frame = frame;
        s.ready = true;
    };
    EXPECT_FALSE(chooseSyncSlot(slots, 1, 1)) << "nothing drawn yet";
    fill(1);
    ASSERT_TRUE(chooseSyncSlot(slots, 1, 1));
    EXPECT_EQ(*chooseSyncSlot(slots, 1, 1), 1u) << "right after a reset: the frame itself, nothing older";
    fill(2);
    EXPECT_EQ(*chooseSyncSlot(slots, 2, 1), 1u) << "one frame back while two are not yet drawn";
    fill(3);
    EXPECT_EQ(*chooseSyncSlot(slots, 3, 1), 1u) << "two frames back";
    // Two back from frame 3 would be frame 1, but the floor of 3 lifts the choice to frame 3
    // itself, which sits in slot 3 % 3 = 0.
    EXPECT_EQ(*chooseSyncSlot(slots, 3, 3), 0u) << "never a frame from before the reset";
    fill(4);
    EXPECT_EQ(*chooseSyncSlot(slots, 4, 1), 2u);
    // Frame 2 is wanted here. Slots 0 and 1 still hold the ready frames 3 and 4, yet neither is
    // taken in its place, since either would show the wrong moment.
    slots[2].ready = false;
    EXPECT_FALSE(chooseSyncSlot(slots, 4, 1)) << "the wanted frame's slot is not ready: the live input";
}

TEST(SizeMemory, TheFirstSizeIsRecordedAndOnlyLaterChangesCount) {
    SizeMemory memory;
    // Two local addresses serve as distinct source identities. No OBS source lies behind them, so
    // the pointers may be compared but not used.
    int a = 0, b = 0;
    auto* sa = reinterpret_cast<obs_source_t*>(&a);
    auto* sb = reinterpret_cast<obs_source_t*>(&b);
    EXPECT_FALSE(memory.changed(sa, 640, 360));
    EXPECT_FALSE(memory.changed(sa, 640, 360));
    EXPECT_FALSE(memory.changed(nullptr, 0, 0)) << "no target: nothing recorded";
    EXPECT_FALSE(memory.changed(sa, 0, 360));
    // Also shows that the null target and the zero width above did not clear the memory: after a
    // clearing, 1280x720 would be a first size and return false.
    EXPECT_TRUE(memory.changed(sa, 1280, 720));
    EXPECT_TRUE(memory.changed(sb, 1280, 720)) << "another source of the same size";
    EXPECT_FALSE(memory.changed(sb, 1280, 720));
}

namespace {

// The hand-over functions need nothing but result() from the replay here. Keeping the frame
// numbers in order exposes a result that is handed over twice, too early or out of turn.
struct RecordingReplay {
    std::vector<uint64_t> handed; // frame numbers of results handed over, in order
    void result(const std::shared_ptr<const FaceResult>& r) { handed.push_back(r->frameNumber); }
};

std::shared_ptr<const FaceResult> result(uint64_t frame, SteadyTime time) {
    auto r = std::make_shared<FaceResult>();
    r->frameNumber = frame;
    r->time = time;
    return r;
}

} // namespace

TEST(AfterDraw, EachResultReachesTheRecordersOnce) {
    AfterDrawState state;
    face_timing::Recorder timing;
    RecordingReplay replay;
    const SteadyTime now = SteadyTime{} + 100s;
    // Made 40 ms before now, which is the mask age expected as the peak below.
    const auto face = result(7, now - 40ms);
    DrawFacts facts;
    facts.face = face;
    facts.faceBeauty = true;
    facts.faceDrawn = true;
    facts.extrasMs = 0.4;
    facts.uploadDelayMs = 1.5;
    facts.now = now;
    for (int i = 0; i < 3; ++i) {
        // The return value tells the caller whether this result is new, and only then is it handed
        // on. Three draws of one result therefore give three motion and mask age samples but one
        // latency sample and one hand-over.
        const bool noted = recordDrawTimings(state, timing, replay, facts);
        EXPECT_EQ(noted, i == 0) << "the same result counts once";
        if (noted)
            handResult(state, replay, face, nullptr);
        // A negative delay means that no result was newly bound for this draw, so the upload
        // series gains nothing from the second and third rounds.
        facts.uploadDelayMs = -1;
    }
    EXPECT_EQ(replay.handed, std::vector<uint64_t>{7});
    EXPECT_EQ(timing.series(face_timing::ResultLatency).total, 1u) << "one result timed";
    EXPECT_EQ(timing.series(face_timing::Motion).count, 3u);
    EXPECT_EQ(timing.series(face_timing::Upload).count, 1u) << "only a newly bound result";
    EXPECT_EQ(timing.series(face_timing::MaskAge).count, 3u);
    EXPECT_DOUBLE_EQ(timing.series(face_timing::MaskAge).peak, 40.0);

    facts.faceBeauty = false; // no face beauty: the timings are left alone
    facts.faceDrawn = false;
    recordDrawTimings(state, timing, replay, facts);
    EXPECT_EQ(timing.series(face_timing::Motion).count, 3u);
    EXPECT_EQ(timing.series(face_timing::MaskAge).count, 3u);
}

TEST(AfterDraw, ResultsWaitForTheDelayedPictureToReachThem) {
    AfterDrawState state;
    RecordingReplay replay;
    const SteadyTime now = SteadyTime{} + 100s;
    const SyncFrameFacts sync{10, false};
    for (uint64_t frame : {9u, 11u, 12u})
        handResult(state, replay, result(frame, now), &sync);
    // Even result 9, which the delayed picture at frame 10 has already passed, is only queued by
    // handResult(). Handing over is left to releaseReachedResults().
    EXPECT_TRUE(replay.handed.empty());
    releaseReachedResults(state, replay, 10);
    EXPECT_EQ(replay.handed, std::vector<uint64_t>{9}) << "frame 10 has reached result 9 only";
    // Results 11 and 12 still wait, and nine more make eleven. None is reached at frame 10, so the
    // limit of eight alone pushes out the three oldest, 11, 12 and 13, leaving 14 to 21.
    for (uint64_t frame = 13; frame < 22; ++frame)
        handResult(state, replay, result(frame, now), &sync);
    releaseReachedResults(state, replay, 10);
    EXPECT_EQ(state.held.size(), kMostHeldResults) << "at most eight wait";
    EXPECT_EQ(replay.handed[1], 11u) << "released oldest first";

    face_timing::Recorder timing;
    DrawFacts live;
    live.now = now;
    recordDrawTimings(state, timing, replay, live);
    EXPECT_TRUE(state.held.empty()) << "back on the live picture: everything waiting is handed over";
    EXPECT_EQ(replay.handed.back(), 21u);
}

TEST(ReplayMeta, KeysInOrderAndSourceKinds) {
    ReplayMetaFacts facts;
    facts.started = {2026, 3, 4, 5, 6, 7};
    facts.sourceKind = 20;
    facts.sourceWidth = 1920;
    facts.sourceHeight = 1080;
    // Packed as major in the top 8 bits, minor in the next 8 and patch in the low 16, which reads
    // back as 29.0.2.
    facts.obsVersion = (29u << 24) | (0u << 16) | 2u;
    facts.gpuState = 0;
    const auto meta = replayMeta(facts, "build-x");
    // The whole text is compared because key order matters: the keys are not alphabetical, so a
    // JSON type that sorts them would fail here.
    EXPECT_EQ(
        meta.dump(),
        "{\"build\":\"build-x\",\"folder\":\"2026-03-04_05-06-07_其他\",\"started_local\":\"2026-03-04 05:06:07\","
        "\"source_kind\":\"其他\",\"source_kind_code\":\"other\",\"source_width\":1920,\"source_height\":1080,"
        "\"obs_version\":\"29.0.2\",\"execution\":\"face_recognition_off\",\"platform\":\"windows_obs_plugin\"}");
    facts.gpuState = 1;
    EXPECT_EQ(replayMeta(facts, "b")["execution"], "directml_gpu_worker");
    facts.gpuState = 2;
    EXPECT_EQ(replayMeta(facts, "b")["execution"], "local_cpu_worker");

    EXPECT_EQ(face_diagnostics::sourceKind(nullptr), 0);
    EXPECT_EQ(face_diagnostics::sourceKind("image_source"), 3);
    EXPECT_EQ(face_diagnostics::sourceKind("browser_source"), 11);
    EXPECT_EQ(face_diagnostics::sourceKind("v4l2_input"), 12);
    EXPECT_STREQ(face_diagnostics::sourceKindName(5), "capture_device");
    EXPECT_STREQ(sourceKindChinese(4), "采集设备");
    // A code below the range gives the label for unknown instead of reading outside the names.
    EXPECT_STREQ(sourceKindChinese(-3), "未知");
}
