// The per-filter runtime: decisions queued with their generation, reasons and log lines, the UI
// task's landable and abandon, the cross-fade, live enrolment, forgetting, pairs and the status.

#include "profiles/anchor_runtime.h"
#include "profiles/plain_number.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <thread>

namespace {

using namespace orvane::anchor;
using orvane::Values;

// Recognised frame with one face: the track is both the main track and the sole entry in tracks.
// The lease of 1e18 lies far beyond the times used here, so the person stays verified unless
// something else casts doubt.
LiveFrame single(double t, int32_t person, uint32_t generation = 1, uint32_t track = 1) {
    return LiveFrame{kPresenceSingle, t, track, generation, {track}, true, person, 1e18};
}

// Switching is the one option set here; the rest keep their defaults. Several expectations rest on
// those: a cross-fade that is half done after 150 ms and over after 300 ms, and a neutral profile
// as the fallback default.
Options autoOptions() {
    Options o;
    o.autoSwitch = true;
    return o;
}

// An id of 0 stands for no decision, so a default Taken equals what is left after an empty take.
struct Taken {
    int32_t id = 0;
    std::string reason;
    uint32_t generation = 0;
    std::string log;
};
// Taking empties the slot: a second call gives 0 until another decision is made. A call made just
// to check that nothing is pending would therefore also consume a decision if there were one.
Taken take(Runtime& runtime) {
    Taken t;
    t.id = runtime.takePending(t.reason, t.generation, t.log);
    return t;
}

class RuntimeTest : public ::testing::Test {
protected:
    Runtime runtime{[] { return false; }}; // the slower base rules: stranger delay 2 s, no grace
    // The second argument is the chosen default profile; with 0 and the neutral option on, the
    // default becomes 10000. The third says whether faces are enrolled, and recognition is not
    // wanted without them.
    void SetUp() override { runtime.configure(autoOptions(), 0, true, true); }
};

TEST_F(RuntimeTest, ANamedDecisionCarriesItsReasonGenerationAndLine) {
    // One frame is a first vote and the next one decides. The decision is timed from this frame,
    // so the line below reads ms=100 and mainfor=0.10.
    runtime.live(single(0.0, 7, 3));
    runtime.live(single(0.1, 7, 3));
    const Taken t = take(runtime);
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.reason, "自动切换");
    EXPECT_EQ(t.generation, 3u);
    // The whole line is compared, so a change to a field's order, name or number of decimals shows
    // up here. The other tests check just a prefix or a fragment.
    EXPECT_EQ(t.log,
              "why=named ms=100 seen=single main=1 bind=0 away=0.00 mainfor=0.10 who=7 sent=1 ver=1 from=0 sure=0");
    EXPECT_EQ(take(runtime).id, 0) << "taken once";
    // Landing is asked after taking and before applying; the generation passed back is the one the
    // decision was queued with.
    EXPECT_TRUE(runtime.landable(7, 3));
    // The arguments are the profile, the reason, the values to fade from and to, the target
    // refinement and the start of the fade in milliseconds. The status counts a switch from this
    // call.
    runtime.applied(7, t.reason, {{"face_smooth_strength", 0.0}}, {{"face_smooth_strength", 10.0}}, "", 1000);
    const Status s = runtime.status(0.2);
    EXPECT_EQ(s.applied, 7);
    EXPECT_EQ(s.switches, 1u);
    EXPECT_EQ(s.appliedReason, "自动切换");
    EXPECT_NEAR(s.decideMs, 100.0, 1e-6);
    EXPECT_TRUE(s.verifiedNow);
}

TEST_F(RuntimeTest, TheMainFaceAgreesWithTheStatusAsTheLeaseRunsOutAndADoubtComes) {
    // The lease ends at 5.0, so the two times below fall on either side of it: still verified at
    // 1.0, no longer at 6.0, with person 7 reported both times.
    runtime.live(LiveFrame{kPresenceSingle, 0.0, 1, 1, {1}, true, 7, 5.0});
    for (const double t : {1.0, 6.0}) {
        const MainFace main = runtime.mainFace(t);
        const Status s = runtime.status(t);
        EXPECT_EQ(main.person, s.person) << t;
        EXPECT_EQ(main.verifiedNow, s.verifiedNow) << t;
    }
    EXPECT_EQ(runtime.mainFace(1.0).person, 7);
    EXPECT_TRUE(runtime.mainFace(1.0).verifiedNow);
    EXPECT_FALSE(runtime.mainFace(6.0).verifiedNow) << "the lease ran out";
    // The lease would still cover 1.0, so the false that follows comes from the failed vouching
    // alone. Both mainFace and status must take it into account.
    runtime.setVouchFailed(true);
    EXPECT_FALSE(runtime.mainFace(1.0).verifiedNow) << "the face does not support the person";
    EXPECT_FALSE(runtime.status(1.0).verifiedNow);
}

TEST_F(RuntimeTest, DecisionsForOtherReasons) {
    struct Case {
        const char* what;
        std::vector<LiveFrame> frames;
        int32_t id;
        const char* reason;
        const char* why;
    };
    std::vector<LiveFrame> stranger, leftNoFace, unverified;
    // 22 frames from 0.0 to 2.1 s, one step past the 2 s rule, so the decision can fall on the
    // frame at 2.0.
    for (int i = 0; i <= 21; ++i)
        stranger.push_back(single(0.1 * i, kStranger));
    for (int i = 0; i <= 21; ++i)
        leftNoFace.push_back(LiveFrame{kPresenceNone, 0.1 * i, 0, 1, {}, false, kNoResult, 1e18});
    // 52 frames up to 5.1 s, enough for the 5 s rule. The lease of -1e18 has run out at each of
    // these times, so person 7 is recognised but not verified.
    for (int i = 0; i <= 51; ++i)
        unverified.push_back(LiveFrame{kPresenceSingle, 0.1 * i, 1, 1, {1}, true, 7, -1e18});
    const Case cases[] = {
        {"stranger", stranger, 10000, "认不出，换成默认档案", "why=stranger ms=2000 "},
        {"nobody", leftNoFace, 10000, "离场，换回默认档案", "why=left ms=2000 seen=noface "},
        {"unverified", unverified, 10000, "一直没核实，换成默认档案", "why=unverified ms=5000 "},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each case keeps votes, the bound track and the time of the last
        // switch from carrying over into the next one.
        Runtime r{[] { return false; }};
        Options options = autoOptions();
        r.configure(options, 0, true, true);
        Taken t;
        for (const LiveFrame& f : c.frames) {
            // The slot is read after each frame and the loop stops at the first decision, so later
            // frames cannot replace it.
            r.live(f);
            std::string reason, log;
            uint32_t generation = 0;
            if (const int32_t id = r.takePending(reason, generation, log)) {
                t = {id, reason, generation, log};
                break;
            }
        }
        EXPECT_EQ(t.id, c.id) << c.what;
        EXPECT_EQ(t.reason, c.reason) << c.what;
        // A match at position 0 makes this a prefix check. The space that ends each prefix also
        // fixes the end of the number, so ms=2000 cannot pass for ms=20000.
        EXPECT_EQ(t.log.rfind(c.why, 0), 0u) << c.what << ": " << t.log;
    }
}

TEST_F(RuntimeTest, ADecisionFromAnOlderGenerationIsRefusedAndUndone) {
    runtime.live(single(0.0, 7, 3));
    runtime.live(single(0.1, 7, 3));
    const Taken t = take(runtime);
    ASSERT_EQ(t.id, 7);
    // The source moves on to generation 4 while the taken decision still carries 3. The landing
    // check below must refuse it and also undo it, or the machine would go on believing 7 is in
    // place.
    runtime.live(single(0.2, 7, 4));
    EXPECT_FALSE(runtime.landable(7, 3));
    EXPECT_EQ(runtime.status(0.2).applied, 0);
    // The machine is back on nothing applied: person 7 is decided afresh.
    runtime.live(single(0.3, 7, 4));
    // This is 0.3 s after the refused decision at 0.1, inside the usual 1 s wait between switches.
    // The refusal therefore takes back that switch's time too, unlike abandon, after which the
    // wait still counts.
    runtime.live(single(0.4, 7, 4));
    EXPECT_EQ(take(runtime).id, 7);
}

TEST_F(RuntimeTest, AGroupFrameWithoutADecisionInFlightStillLetsGoOfTheBoundTrack) {
    runtime.live(single(0.0, 7, 1, 1));
    runtime.live(single(0.1, 7, 1, 1));
    const Taken named = take(runtime);
    ASSERT_EQ(named.id, 7);
    ASSERT_TRUE(runtime.landable(7, 1));
    runtime.applied(7, named.reason, {}, {}, "", 0); // track 1 is bound to profile 7
    // Two people, then another person alone in front (never recognised): the bound track 1 is
    // not in view, but the group frame let go of it, so nobody counts as having left.
    runtime.live(LiveFrame{kPresenceOver, 0.2, 0, 1, {1, 2}, false, kNoResult, 1e18});
    // 38 frames from 0.3 to 4.0 s, well past the 2 s after which a bound person's absence counts
    // as leaving. Were track 1 still bound, a return to the default would be waiting below.
    for (int i = 3; i <= 40; ++i)
        runtime.live(LiveFrame{kPresenceSingle, 0.1 * i, 2, 1, {2}, false, kNoResult, 1e18});
    const Taken after = take(runtime);
    EXPECT_EQ(after.id, 0) << after.log;
    EXPECT_EQ(runtime.status(4.0).applied, 7);
}

TEST_F(RuntimeTest, TwoDecisionsBeforeTheRenderThreadTakesOnlyTheSecond) {
    runtime.live(single(0.0, 7));
    runtime.live(single(0.1, 7)); // decides 7
    // Person 9 first appears 1.1 s after the decision for 7, so the 1 s wait between switches is
    // over and the second frame can decide.
    runtime.live(single(1.2, 9));
    runtime.live(single(1.3, 9)); // decides 9
    const Taken t = take(runtime);
    EXPECT_EQ(t.id, 9);
    // The second decision replaces the first in the slot, yet the machine had already moved to 7,
    // so its line names 7 as the profile it came from.
    EXPECT_NE(t.log.find("from=7"), std::string::npos) << t.log;
    EXPECT_TRUE(runtime.landable(9, 1));
    // Going back just one step would leave 7 as the machine's current profile though it was never
    // applied, and 7 could then not be decided again below.
    runtime.abandon(9); // applying failed: back to before the first decision
    runtime.live(single(1.4, 7));
    runtime.live(single(1.5, 7));
    EXPECT_EQ(take(runtime).id, 0) << "the vote for 7 starts over";
    // The abandoned switch was decided at 1.3, so the wait ends at 2.3. The votes at 1.4 and 1.5
    // fall inside it and this frame at 2.4 falls after it.
    runtime.live(single(2.4, 7));
    EXPECT_EQ(take(runtime).id, 7) << "and waits 1 s after the abandoned switch";
}

TEST_F(RuntimeTest, LandableRefusesWhileANewerDecisionWaitsOrWhenLocked) {
    runtime.live(single(0.0, 7));
    runtime.live(single(0.1, 7));
    EXPECT_FALSE(runtime.landable(7, 1)) << "not yet taken by the render thread";
    // Emptying the slot first matters: with a decision still waiting, the next refusal could not
    // be put down to the lock.
    take(runtime);
    runtime.lock(true, 0.2);
    EXPECT_FALSE(runtime.landable(7, 1));
    EXPECT_TRUE(runtime.status(0.2).locked);
}

TEST_F(RuntimeTest, TheCrossFade) {
    runtime.applied(7, "自动切换", {{"face_smooth_strength", 0.0}}, {{"face_smooth_strength", 10.0}}, "", 1000);
    orvane::Values values;
    // Starts with some text to show that blending writes the target refinement, here empty, into
    // it.
    std::string refine = "x";
    // 150 ms into a 300 ms fade is half way, so a value going from 0 to 10 stands at 5.
    ASSERT_TRUE(runtime.blending(1150, values, refine));
    EXPECT_NEAR(values.at("face_smooth_strength"), 5.0, 1e-9);
    EXPECT_EQ(refine, "");
    EXPECT_FALSE(runtime.blending(1300, values, refine)) << "done after blendMs";
    // 1150 lies inside the fade again, but the end has been latched: a clock that steps back does
    // not restart a finished fade.
    EXPECT_FALSE(runtime.blending(1150, values, refine)) << "and stays done";

    runtime.applied(7, "", {{"face_smooth_strength", 0.0}}, {{"face_smooth_strength", 10.0}}, "", 1000);
    EXPECT_FALSE(runtime.blending(999, values, refine)) << "a time before the start ends the blend";
    // 1100 would be a third of the way through, but the call at 999 has already ended this fade.
    EXPECT_FALSE(runtime.blending(1100, values, refine));

    Options noBlend = autoOptions();
    // With no fade time the first call, 1 ms after the start, already reports that there is
    // nothing to blend.
    noBlend.blendMs = 0;
    runtime.configure(noBlend, 0, true, true);
    runtime.applied(8, "", {{"face_smooth_strength", 0.0}}, {{"face_smooth_strength", 10.0}}, "", 1000);
    EXPECT_FALSE(runtime.blending(1001, values, refine));
}

TEST_F(RuntimeTest, LiveEnrolment) {
    FaceSample sample;
    runtime.startEnroll(4, 0.0);
    EXPECT_TRUE(runtime.wantEnroll());
    // Seven samples at 0.0 to 0.6 s, one short of the eight that are enough further down.
    for (int i = 0; i < 7; ++i)
        runtime.addEnrollSample(sample, 0.1 * i);
    runtime.addEnrollSample(sample, 0.65); // 50 ms after the last: ignored
    EXPECT_EQ(runtime.status(1).enrolCount, 7);
    int32_t profile = 0;
    std::vector<FaceSample> samples;
    bool tooFew = false;
    // Collecting lasts 15 s from startEnroll unless the samples fill up earlier. Until then
    // takeEnroll returns false and the caller can simply ask again.
    EXPECT_FALSE(runtime.takeEnroll(14.9, profile, samples, tooFew)) << "still collecting";
    // When time runs out takeEnroll still returns true, so the caller must look at tooFew: the
    // seven samples are withheld and the list comes back empty. The status keeps saying that
    // enrolment failed.
    ASSERT_TRUE(runtime.takeEnroll(15.0, profile, samples, tooFew));
    EXPECT_TRUE(tooFew);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(runtime.status(15).enrolFailed);

    runtime.startEnroll(5, 20.0);
    // 25 samples from 20.0 to 22.4 s. The 24th completes the set, so it can be taken at 23.0, just
    // 3 s after the start, without waiting for the 15 s to pass.
    for (int i = 0; i < 25; ++i)
        runtime.addEnrollSample(sample, 20.0 + 0.1 * i);
    EXPECT_TRUE(runtime.status(23).enrolDone);
    ASSERT_TRUE(runtime.takeEnroll(23.0, profile, samples, tooFew));
    EXPECT_FALSE(tooFew);
    EXPECT_EQ(profile, 5);
    EXPECT_EQ(samples.size(), 24u) << "the 25th is ignored";
    EXPECT_FALSE(runtime.wantEnroll());

    runtime.startEnroll(6, 30.0);
    // Eight samples are the fewest that pass. They do not end collecting early, so they are taken
    // at 45.0, when the 15 s from 30.0 are over.
    for (int i = 0; i < 8; ++i)
        runtime.addEnrollSample(sample, 30.0 + 0.1 * i);
    ASSERT_TRUE(runtime.takeEnroll(45.0, profile, samples, tooFew));
    EXPECT_EQ(samples.size(), 8u);
    runtime.startEnroll(6, 50.0);
    runtime.addEnrollSample(sample, 50.0);
    runtime.addEnrollSample(sample, 40.0); // time went back: ignored, nothing breaks
    // Cancelling throws away the one sample accepted at 50.0, so the count goes back to 0.
    runtime.cancelEnroll();
    EXPECT_EQ(runtime.status(50).enrolCount, 0);
}

TEST_F(RuntimeTest, ForgettingTheAppliedProfileWhileLockedUnlocks) {
    // A manual choice makes 7 the applied profile without a pending decision, which lets the lock
    // apply to a real profile.
    runtime.manual(7, 0.0);
    runtime.lock(true, 0.1);
    ASSERT_TRUE(runtime.status(0.2).locked);
    // Forgetting the applied profile clears both it and the lock, so the runtime is not left
    // frozen on a profile that is gone.
    runtime.forget(7);
    const Status s = runtime.status(0.2);
    EXPECT_FALSE(s.locked);
    EXPECT_EQ(s.applied, 0);

    runtime.configure(autoOptions(), 3, true, true);
    EXPECT_EQ(runtime.effectiveDefault(), 3);
    // The default is worked out in steps: the chosen profile 3, then the neutral 10000 once 3 is
    // forgotten, then 0, meaning no default, when the neutral option is off as well.
    runtime.forget(3);
    EXPECT_EQ(runtime.effectiveDefault(), 10000);
    Options plain = autoOptions();
    plain.neutral = false;
    runtime.configure(plain, 0, true, true);
    EXPECT_EQ(runtime.effectiveDefault(), 0);
}

TEST_F(RuntimeTest, PairModeStopsDecisions) {
    runtime.live(single(0.0, 7));
    runtime.live(single(0.1, 7));
    runtime.setPair(true);
    EXPECT_EQ(take(runtime).id, 0) << "a pending decision is dropped";
    // Two frames of another person would normally decide. In pair mode they must not, and the wait
    // since the last switch would keep them back here in any case until 1.1.
    runtime.live(single(0.2, 9));
    runtime.live(single(0.3, 9));
    EXPECT_EQ(take(runtime).id, 0);
    runtime.publishPair(0.3, {PairTag{1, 0, 0, 10, 10, 7, true}});
    Status s = runtime.status(0.3);
    EXPECT_TRUE(s.pairMode);
    EXPECT_EQ(s.pairTags.size(), 1u);
    runtime.setPair(false);
    // Tags published after pair mode has ended are dropped, so a late call cannot bring old tags
    // back into the status. A pairTime of -1 says there are none.
    runtime.publishPair(0.4, {PairTag{}});
    s = runtime.status(0.4);
    EXPECT_TRUE(s.pairTags.empty());
    EXPECT_EQ(s.pairTime, -1.0);
}

TEST_F(RuntimeTest, WantsAndPauses) {
    EXPECT_TRUE(runtime.wantRecognition());
    // Only the third argument differs from the set-up, so the refusal is down to enrolment; each
    // condition is put back before the next one is tried.
    runtime.configure(autoOptions(), 0, false, true);
    EXPECT_FALSE(runtime.wantRecognition()) << "no enrolled faces";
    runtime.configure(autoOptions(), 0, true, true);
    runtime.setAvailable(false);
    EXPECT_FALSE(runtime.wantRecognition());
    runtime.setAvailable(true);
    runtime.live(single(0.0, 7));
    runtime.live(single(0.1, 7));
    // The two frames above left a decision for 7 waiting. Pausing drops it and marks the presence
    // stale with a lease long past, so an old result no longer counts as verified.
    runtime.pauseRecognition();
    EXPECT_EQ(take(runtime).id, 0);
    const Status s = runtime.status(0.2);
    EXPECT_EQ(s.presence, kPresenceStale);
    EXPECT_EQ(s.leaseUntil, -1e18);
    runtime.sourceReset();
    EXPECT_EQ(runtime.status(0.2).person, 0);
    runtime.noteRate(0.2, 17);
    EXPECT_EQ(runtime.status(0.2).rateCount, 17u);
}

TEST_F(RuntimeTest, TimeGoingBackwardsNeverDecidesOrCrashes) {
    // The list mixes steps back, short steps forward such as 4.0 to 4.1, and a long jump from -3.0
    // to 2.0. Whether 7 gets decided is left open; any other id would be wrong.
    for (double t : {5.0, 4.0, 4.1, 1.0, -3.0, 2.0, 2.1})
        runtime.live(single(t, 7));
    const Taken t = take(runtime);
    EXPECT_TRUE(t.id == 0 || t.id == 7);
}

TEST_F(RuntimeTest, TheGraceNoteIsOneLine) {
    Runtime fast; // the beauty line's rules: leave grace 1 s
    fast.configure(autoOptions(), 0, true, true);
    fast.live(single(0.0, 7));
    fast.live(single(0.1, 7));
    take(fast);
    // Nobody is seen from 0.2 to 1.6 s, then an unrecognised face on track 2 from 1.7 to 2.1.
    // Person 7 was last seen at 0.1, so the leave falls due at 2.1 and the grace holds it back.
    for (int i = 2; i <= 21; ++i)
        fast.live(i < 17 ? LiveFrame{kPresenceNone, 0.1 * i, 0, 1, {}, false, kNoResult, 1e18}
                         : LiveFrame{kPresenceSingle, 0.1 * i, 2, 1, {2}, false, kNoResult, 1e18});
    LiveFrame back = single(2.2, 7);
    // Both tracks are in view with the bound track 1 as the main one, which is what makes this a
    // return rather than a new person.
    back.tracks = {1, 2};
    fast.live(back);
    std::string note;
    ASSERT_TRUE(fast.takeNote(note));
    // The leave was held back from 2.1 and the person returns at 2.2, hence ms=100; away=2.00 is
    // the time from 0.1 to 2.1.
    EXPECT_EQ(note, "grace=saved ms=100 away=2.00 face=0.00 main=1 bind=1 who=7");
    // A note is handed out once, like a decision.
    EXPECT_FALSE(fast.takeNote(note));
}

} // namespace

namespace {

// The render thread, the worker, a UI task and the panel all call in at once (run under TSan).
// The look the filter holds against the applied profile: only the switched scopes' person values
// (and the point refinement with faces switched) count.
TEST(LookHoldTest, OnlyTheSwitchedPersonValuesCount) {
    const Values look{{"makeup_lip", 100.0}, {"makeup_filter", 80.0}, {"uniform_strength", 40.0},
                      {"global_intensity", 100.0}};
    // Copies the look and changes one key, so each case differs from the held look in a single
    // value.
    const auto with = [&](const char* key, double value) {
        Values v = look;
        v[key] = value;
        return v;
    };
    struct Case {
        const char* what;
        Values filter;
        std::string refine;
        uint32_t mask;
        bool held;
    };
    const Case cases[] = {
        {"unchanged", look, "", kAllScopes, true},
        {"lip colour set to 0", with("makeup_lip", 0.0), "", kAllScopes, false},
        {"skin smoothing changed", with("uniform_strength", 10.0), "", kAllScopes, false},
        {"the colour grade changed", with("global_intensity", 50.0), "", kAllScopes, true},
        {"lip colour changed, makeup not switched", with("makeup_lip", 0.0), "", kScopeBeauty | kScopeFace, true},
        {"point refinement changed", look, "[1]", kAllScopes, false},
        {"point refinement changed, face not switched", look, "[1]", kScopeMakeup, true},
    };
    for (const Case& c : cases) {
        LookHold hold;
        hold.put(look, "", true);
        EXPECT_TRUE(hold.held(c.mask)) << c.what << ": a written look counts as held until the filter reports";
        hold.report(c.filter, c.refine);
        // The mask picks which differences count: a changed lip colour is ignored once makeup is
        // left out, and a changed refinement is ignored once the face scope is left out. The
        // colour grade does not count even with all scopes.
        EXPECT_EQ(hold.held(c.mask), c.held) << c.what;
        hold.forget();
        EXPECT_TRUE(hold.held(c.mask)) << c.what << ": no look, nothing to miss";
    }
}

TEST_F(RuntimeTest, TheCurrentStreamerRecognisedAfreshGetsBackTheLookTheFilterNoLongerHolds) {
    const Values saved{{"makeup_lip", 100.0}, {"makeup_filter", 80.0}};
    const Values zeroed{{"makeup_lip", 0.0}, {"makeup_filter", 0.0}};
    Options off = autoOptions();
    off.autoSwitch = false;
    // Switching has to be off while the profile is made; a profile made with switching on keeps
    // its manual hold instead.
    runtime.configure(off, 0, true, true);
    runtime.created(7, 0.0);
    runtime.holdLook(7, saved, "", true);
    runtime.filterSettings(saved, "");
    EXPECT_TRUE(runtime.status(0.0).lookHeld);
    runtime.filterSettings(zeroed, "");
    EXPECT_FALSE(runtime.status(0.0).lookHeld) << "the filter's lip colour and filter look went to 0";

    // Switching on: his first recognised frame binds him and puts his profile on again.
    runtime.configure(autoOptions(), 0, true, true);
    // One frame is enough here, where a change to a new person takes two: 7 is already applied and
    // just his look has to be put back.
    runtime.live(single(1.0, 7));
    const Taken t = take(runtime);
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.reason, "自动切换");
    EXPECT_EQ(t.log.rfind("why=named ", 0), 0u) << t.log;
    ASSERT_TRUE(runtime.landable(7, t.generation));
    // The filter last reported the zeroed values, but applying replaces the look being held, so
    // the old report no longer counts against it.
    runtime.applied(7, t.reason, zeroed, saved, "", 1000);
    EXPECT_TRUE(runtime.status(1.1).lookHeld) << "written: held until the filter reports";
    runtime.filterSettings(saved, "");
    EXPECT_TRUE(runtime.status(1.1).lookHeld);

    // A change while switching runs stands, through a second face coming and going too; the status
    // says so and nothing is re-applied.
    runtime.filterSettings(zeroed, "");
    for (int i = 1; i <= 20; ++i)
        runtime.live(single(1.0 + 0.1 * i, 7));
    // A second face being confirmed gives a frame without a recognised person. The frames after
    // it, from 3.2 to 5.0, show 7 again, and that must not count as a fresh start.
    runtime.live(LiveFrame{kPresenceConfirming, 3.1, 1, 1, {1, 2}, false, kNoResult, 1e18});
    for (int i = 2; i <= 20; ++i)
        runtime.live(single(3.0 + 0.1 * i, 7));
    // A decision stays in the slot until taken, so this single take covers all the frames since
    // 1.1.
    EXPECT_EQ(take(runtime).id, 0) << "the streamer's own change is kept";
    EXPECT_FALSE(runtime.status(5.0).lookHeld);

    // Switching off and on again binds him afresh: his look comes back.
    runtime.configure(off, 0, true, true);
    runtime.configure(autoOptions(), 0, true, true);
    runtime.live(single(5.1, 7));
    EXPECT_EQ(take(runtime).id, 7);
}

// The streamer's profile was made by hand and switching turned on afterwards, with the filter no
// longer holding his look (the fresh start puts it on again) or still holding it (made through the
// panel from the values on screen, nothing to put on): once he is recognised the rules hold as for
// any automatic switch. Whoever the picture then shows that is not him for longer than the rule's
// time gets the default's look, with its reason and log line.
TEST_F(RuntimeTest, AfterTheFreshStartTheRulesForOtherFacesHold) {
    const Values saved{{"makeup_lip", 100.0}};
    const Values zeroed{{"makeup_lip", 0.0}};
    struct Case {
        const char* what;
        // The time is a placeholder that the loop below overwrites; the other fields are used as
        // they are for each frame.
        LiveFrame after; // one frame of what follows, at time 0
        double rule;     // seconds the rule waits
        const char* reason;
        const char* why;
    };
    const Case cases[] = {
        {"unnamed", LiveFrame{kPresenceSingle, 0, 1, 1, {1}, true, kStranger, 1e18}, 2.0, "认不出，换成默认档案",
         "why=stranger "},
        {"unverified", LiveFrame{kPresenceSingle, 0, 1, 1, {1}, true, 7, -1e18}, 5.0, "一直没核实，换成默认档案",
         "why=unverified "},
        {"no face", LiveFrame{kPresenceNone, 0, 0, 1, {}, false, kNoResult, 1e18}, 2.0, "离场，换回默认档案",
         "why=left "},
    };
    // Two starts times three situations gives six runs, each on its own runtime. Both starts must
    // end in the same state: profile 7 applied, his look held and no manual hold.
    for (const bool lookKept : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (lookKept ? ", his look still on" : ", his look gone");
            Runtime r{[] { return false; }};
            Options off = autoOptions();
            off.autoSwitch = false;
            r.configure(off, 0, true, true);
            r.created(7, 0.0);
            r.holdLook(7, saved, "", true);
            r.filterSettings(lookKept ? saved : zeroed, "");
            r.configure(autoOptions(), 0, true, true);
            r.live(single(1.0, 7));
            Taken t = take(r);
            // With the look still on there is nothing to apply, so the end of the manual hold
            // shows up as a note. Otherwise the usual path runs: take, check that it may land,
            // apply, then the filter reports.
            if (lookKept) {
                ASSERT_EQ(t.id, 0) << what << ": nothing to put on";
                std::string note;
                ASSERT_TRUE(r.takeNote(note)) << what;
                EXPECT_NE(note.find("gives way to the rules"), std::string::npos) << what << ": " << note;
            } else {
                ASSERT_EQ(t.id, 7) << what;
                ASSERT_TRUE(r.landable(7, t.generation)) << what;
                r.applied(7, t.reason, zeroed, saved, "", 1000);
                r.filterSettings(saved, "");
            }
            EXPECT_FALSE(r.status(1.0).manualHold) << what << ": the hand choice gave way to switching";

            // Recognised for a while, then 40 s of the other situation: one decision, in time.
            for (int i = 1; i <= 10; ++i)
                r.live(single(1.0 + 0.1 * i, 7));
            ASSERT_EQ(take(r).id, 0) << what;
            t = Taken{};
            double decidedAt = -1.0;
            // Up to 400 frames 0.1 s apart, stopping at the first decision, so decidedAt is the
            // time of the frame that caused it.
            for (int i = 1; i <= 400 && decidedAt < 0; ++i) {
                LiveFrame f = c.after;
                f.time = 2.0 + 0.1 * i;
                r.live(f);
                t = take(r);
                if (t.id != 0)
                    decidedAt = f.time;
            }
            EXPECT_EQ(t.id, kNeutralProfileId) << what;
            EXPECT_EQ(t.reason, c.reason) << what;
            EXPECT_EQ(t.log.rfind(c.why, 0), 0u) << what << ": " << t.log;
            const double since = 2.0; // the last frame that showed him
            EXPECT_GE(decidedAt - since, c.rule - 1e-6) << what;
            // The slack covers the frame spacing: a count that begins with the first other frame
            // at 2.1 ends at 4.1 for a 2 s rule, 2.1 s after he was last seen.
            EXPECT_LE(decidedAt - since, c.rule + 0.25) << what << ": within the rule's time";
            ASSERT_TRUE(r.landable(kNeutralProfileId, t.generation)) << what;
            r.applied(kNeutralProfileId, t.reason, saved, {}, "", 5000);
            const Status s = r.status(decidedAt);
            EXPECT_EQ(s.applied, kNeutralProfileId) << what;
            EXPECT_EQ(s.appliedReason, c.reason) << what;
        }
    }
}

// A profile made while switching already runs is a hand choice of that moment: recognising its
// streamer keeps the hold, and a stranger keeps the look until the hold ends as it says.
TEST_F(RuntimeTest, AProfileMadeWhileSwitchingRunsKeepsItsHoldThroughTheFreshStart) {
    const Values saved{{"makeup_lip", 100.0}};
    runtime.created(7, 0.0);
    runtime.holdLook(7, saved, "", true);
    runtime.filterSettings(saved, "");
    runtime.live(single(1.0, 7));
    EXPECT_EQ(take(runtime).id, 0);
    std::string note;
    // No note either: unlike the start with switching turned on later, recognising him here does
    // not end the manual hold.
    EXPECT_FALSE(runtime.takeNote(note)) << note;
    EXPECT_TRUE(runtime.status(1.0).manualHold);
    // 60 frames up to 7.0 s, about three times the 2 s stranger delay, so the rule would have
    // fired if the hold had not stopped it.
    for (int i = 1; i <= 60; ++i)
        runtime.live(LiveFrame{kPresenceSingle, 1.0 + 0.1 * i, 1, 1, {1}, true, kStranger, 1e18});
    EXPECT_EQ(take(runtime).id, 0) << "the hand choice holds against a stranger";
    EXPECT_TRUE(runtime.status(7.0).manualHold);
}

// With the anchor beauty line on, the stranger rule waits half a second for a new face and 2 s for
// the bound streamer's own face turned unnamed. The status says the time the rule counts while the
// face shows, and the default's look comes at that time.
TEST_F(RuntimeTest, TheStatusSaysTheStrangerTimeTheRuleCounts) {
    struct Case {
        const char* what;
        uint32_t track; // the unnamed face's track
        double rule;
    };
    const Case cases[] = {{"a new face", 2, 0.5}, {"the bound face turned unnamed", 1, 2.0}};
    for (const Case& c : cases) {
        // Returning true selects the rules of the beauty line; most other runtimes here return
        // false for the slower ones.
        Runtime r{[] { return true; }};
        r.configure(autoOptions(), 0, true, true);
        // 7 is decided on the second frame and waits in the slot while the rest of the second
        // passes. These frames put him on track 1, which is what sets the two cases apart.
        for (int i = 0; i <= 10; ++i)
            r.live(single(0.1 * i, 7));
        Taken t = take(r);
        ASSERT_EQ(t.id, 7) << c.what;
        ASSERT_TRUE(r.landable(7, t.generation)) << c.what;
        r.applied(7, t.reason, {}, {}, "", 1000);
        const double since = 1.0; // the last frame that showed him
        double decidedAt = -1.0, said = -1.0;
        for (int i = 1; i <= 200 && decidedAt < 0; ++i) {
            const double time = since + 0.05 * i;
            r.live(single(time, kStranger, 1, c.track));
            t = take(r);
            if (t.id != 0)
                decidedAt = time;
            else
                said = r.status(time).strangerDelay;
        }
        EXPECT_DOUBLE_EQ(said, c.rule) << c.what;
        EXPECT_EQ(t.id, kNeutralProfileId) << c.what;
        EXPECT_GE(decidedAt - since, c.rule - 1e-6) << c.what;
        EXPECT_LE(decidedAt - since, c.rule + 0.15) << c.what << ": within the time the status said";
    }
}

TEST_F(RuntimeTest, HoldingTheLookDecidesNothingAndALockedRuntimeNeverReapplies) {
    const Values saved{{"makeup_lip", 100.0}};
    const Values zeroed{{"makeup_lip", 0.0}};
    struct Case {
        const char* what;
        Values filter;
        bool locked;
    };
    // The two cases rule out a re-apply for different reasons: in the first the look is still
    // there, in the second it is gone but the lock forbids writing it.
    const Case cases[] = {{"the filter holds his look", saved, false}, {"locked", zeroed, true}};
    for (const Case& c : cases) {
        Runtime r{[] { return false; }};
        r.configure(autoOptions(), 0, true, true);
        r.created(7, 0.0);
        r.holdLook(7, saved, "", true);
        r.filterSettings(c.filter, "");
        if (c.locked)
            r.lock(true, 0.0);
        // 11 frames of the same person, far more than the one or two a decision takes.
        for (int i = 0; i <= 10; ++i)
            r.live(single(0.1 * i, 7));
        EXPECT_EQ(take(r).id, 0) << c.what;
        EXPECT_EQ(r.status(1.0).applied, 7) << c.what;
    }
}

TEST(RuntimeThreads, EveryOperationMayRunAtOnce) {
    auto runtime = std::make_shared<orvane::anchor::Runtime>();
    runtime->configure(autoOptions(), 0, true, true);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // Persons alternate every 25 frames, or 0.25 s of frame time, and the generation rises at
        // frames 1000 and 2000. Decisions can thus go stale between being taken and being landed
        // on the render thread.
        for (int i = 0; i < 3000; ++i)
            runtime->live(single(0.01 * i, i % 50 < 25 ? 7 : kStranger, 1 + static_cast<uint32_t>(i / 1000)));
        stop = true;
    });
    std::thread render([&] {
        while (!stop) {
            std::string reason, log, note;
            uint32_t generation = 0;
            // Nothing is applied unless landable agrees, since the worker may have made a newer
            // decision or generation in between.
            if (const int32_t id = runtime->takePending(reason, generation, log);
                id > 0 && runtime->landable(id, generation))
                runtime->applied(id, reason, {}, {}, "", 0);
            orvane::Values values;
            runtime->blending(1, values, note);
            runtime->takeNote(note);
        }
    });
    std::thread panel([&] {
        while (!stop) {
            (void)runtime->status(-1);
            runtime->configure(autoOptions(), 0, true, true);
            // Profile 3 is not used by the frames, so forgetting it exercises the call without
            // changing which profiles can end up applied.
            runtime->forget(3);
        }
    });
    // The worker ends by itself and sets stop, which lets the other two loops finish. All three
    // are joined before the locals they use by reference go away.
    worker.join();
    render.join();
    panel.join();
    const int32_t applied = runtime->status(0).applied;
    // Which profile ends up applied depends on how the threads interleave, so any of the three
    // possible ids is accepted.
    EXPECT_TRUE(applied == 0 || applied == 7 || applied == 10000) << applied;
}

} // namespace

namespace {

TEST(PlainNumbers, WrittenAsTheCLocaleDoes) {
    EXPECT_EQ(orvane::anchor::fixedText(-1.0, 0), "-1");
    EXPECT_EQ(orvane::anchor::fixedText(2.0, 2), "2.00");
    // 0.125 is exact in binary and lies halfway between 0.12 and 0.13, so this really checks the
    // tie rule and not a rounding error.
    EXPECT_EQ(orvane::anchor::fixedText(0.125, 2), "0.12") << "ties to even, as printf";
    // 1e300 has 301 digits before the decimal point, so the text must not be cut to a short
    // buffer.
    EXPECT_EQ(orvane::anchor::fixedText(1e300, 0).size(), 301u);
}

TEST(PlainNumbers, TheSameInACommaLocale) {
    const char* found = nullptr;
    // The same locale goes by different names on different systems; setlocale returns null for one
    // it does not know, and the next name is tried.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if ((found = std::setlocale(LC_ALL, name)) != nullptr)
            break;
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(orvane::anchor::fixedText(0.5, 2), "0.50");
    // The locale belongs to the whole process, so it is put back for the tests that follow. EXPECT
    // does not leave the function, so this runs even after a mismatch.
    std::setlocale(LC_ALL, "C");
}

} // namespace
