// Slot decisions, cross-fades, slot matching and the beauty maps of the per-person plans.
#include "person/beauty_maps.h"
#include "person/body_slots.h"
#include "person/person_values.h"
#include "person/plan_decisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace ov::base;
using namespace ov::line_b;

// Follows a per-person plan from decision to use. A pair frame and a parameter lookup go into
// decide, which gives each slot a source and values; the slot blender then fades changes over
// time, and the matching functions tie faces and body points to slots. From these come the body
// picks and the beauty maps, whose tags carry a digest of the values used. The blender is the
// stateful part and needs its calls in time order. Parameters are mostly filled with one number,
// so checking a single element shows whose values were taken. The last test covers handing over
// profile snapshots.
PersonParams valued(float v, float styleMode = 0) {
    PersonParams p;
    p.shape.fill(v);
    p.bodyAmount.fill(v);
    p.bodyAmount2 = v;
    p.bodyAmount3.fill(v);
    p.corrections.fill(v);
    p.style = {styleMode, v, v};
    p.beautyExtras.fill(v);
    p.makeup.fill(v);
    return p;
}

PairSlot pairSlot(std::int32_t track, std::int32_t person, float left) {
    PairSlot s;
    s.track = track;
    s.person = person;
    s.box = {left, 0.2f, 0.3f, 0.7f};
    s.anchor = {left + 0.15f, 0.3f};
    return s;
}

PairFrame pairFrame(std::vector<PairSlot> slots, bool paused = false) {
    PairFrame f;
    f.slots = std::move(slots);
    f.paused = paused;
    return f;
}

// The returned function refers to the map and does not copy it, so the map must outlive it. For an
// unknown id it returns false and leaves the output untouched.
ParamsLookup lookupIn(const std::map<std::int32_t, PersonParams>& known) {
    return [&known](std::int32_t id, PersonParams& out) {
        const auto found = known.find(id);
        if (found == known.end())
            return false;
        out = found->second;
        return true;
    };
}

TEST(Decide, SourcesFollowTheRules) {
    const std::map<std::int32_t, PersonParams> known{{5, valued(0.5f)}, {10000, valued(0.1f)}};
    const PersonParams global = valued(0.9f);
    // One slot for each case: person 5 has stored values, person 6 has none, and -1 is a slot
    // without a profile to look up.
    const PairFrame frame = pairFrame({pairSlot(1, 5, 0.0f), pairSlot(2, 6, 0.5f), pairSlot(3, -1, 0.7f)});
    struct Case {
        const char* name;
        // The initialisers below give, in order, whether plans are active, whether unknown persons
        // keep the global values, and the id of the default profile, where 0 stands for no
        // default.
        ApplyRules rules;
        bool crowd;
        bool paused;
        std::array<std::int32_t, 3> sources;
        std::int32_t rest;
    };
    // A crowd or a pause overrides even the known person 5. What the slots fall back to depends on
    // the default: the crowd case has one and the paused case does not, so that one ends at the
    // global values.
    const Case cases[] = {
        {"inactive", {false, false, 10000}, false, false, {kGlobal, kGlobal, kGlobal}, kGlobal},
        {"no default", {true, false, 0}, false, false, {kProfile, kGlobal, kGlobal}, kGlobal},
        // Faces and bodies no slot holds are guests: they take the default as well.
        {"default", {true, false, 10000}, false, false, {kProfile, kDefault, kDefault}, kDefault},
        {"keep unknown", {true, true, 10000}, false, false, {kProfile, kGlobal, kGlobal}, kGlobal},
        {"crowd", {true, false, 10000}, true, false, {kDefault, kDefault, kDefault}, kDefault},
        {"paused", {true, false, 0}, false, true, {kGlobal, kGlobal, kGlobal}, kGlobal},
    };
    for (const Case& c : cases) {
        PairFrame f = frame;
        f.paused = c.paused;
        const ApplyFrame out = decide(f, c.crowd, c.rules, global, lookupIn(known));
        EXPECT_EQ(out.active, c.rules.active) << c.name;
        // An inactive plan must not report a pause, whatever the crowd or the pair frame says.
        EXPECT_EQ(out.paused, c.rules.active && (c.crowd || c.paused)) << c.name;
        ASSERT_EQ(out.slots.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(out.slots[k].source, c.sources[k]) << c.name << " slot " << k;
        EXPECT_EQ(out.restSource, c.rest) << c.name;
    }
    const ApplyFrame out = decide(frame, false, {true, false, 10000}, global, lookupIn(known));
    EXPECT_EQ(out.slots[0].profile, 5);
    EXPECT_EQ(out.slots[0].params.shape[0], 0.5f);
    EXPECT_EQ(out.slots[1].profile, 10000);
    EXPECT_EQ(out.slots[1].params.shape[0], 0.1f);
    EXPECT_EQ(out.restProfile, 10000);
    EXPECT_EQ(out.rest.shape[0], 0.1f) << "the default's values";
    EXPECT_EQ(out.slots[2].box.x, 0.7f);
    // Deciding does not start a fade; that is left to the slot blender.
    EXPECT_FALSE(out.slots[0].blending);
}

TEST(Blend, StyleModesSwitchWhileOtherValuesFade) {
    // The style is then {1, 0, 0} on one side and {2, 1, 1} on the other: a mode followed by two
    // values.
    const PersonParams from = valued(0.0f, 1), to = valued(1.0f, 2);
    const PersonParams early = blendParams(from, to, 0.25f);
    EXPECT_FLOAT_EQ(early.shape[3], 0.25f);
    EXPECT_FLOAT_EQ(early.style[1], 0.25f);
    EXPECT_EQ(early.style[0], 1.0f);
    // The third style value goes with the mode. It stays at the source's 0 before the halfway
    // point and jumps to the target's 1 at 0.5, while the second one fades.
    EXPECT_EQ(early.style[2], 0.0f);
    const PersonParams late = blendParams(from, to, 0.5f);
    EXPECT_EQ(late.style[0], 2.0f);
    EXPECT_EQ(late.style[2], 1.0f);
    EXPECT_FLOAT_EQ(late.style[1], 0.5f);

    // The halfway rule does not apply here: the target's mode and its third value are taken at
    // once, even at 0.1.
    EXPECT_EQ(blendParams(valued(0, 0), to, 0.1f).style[0], 2.0f) << "from mode 0 takes the target's";
    EXPECT_EQ(blendParams(valued(0, 0), to, 0.1f).style[2], 1.0f);
    EXPECT_EQ(blendParams(from, valued(1, 0), 0.9f).style[0], 1.0f) << "to mode 0 keeps the source's";
    // With mode 3 on both sides the third value has one meaning throughout, so it fades as well,
    // from 0 to 1 giving 0.5.
    EXPECT_FLOAT_EQ(blendParams(valued(0, 3), valued(1, 3), 0.5f).style[2], 0.5f) << "same mode interpolates z";
    // Weights outside 0 to 1 are clamped, so -1 gives the source and 2 the target.
    EXPECT_FLOAT_EQ(blendParams(from, to, -1.0f).shape[0], 0.0f);
    EXPECT_FLOAT_EQ(blendParams(from, to, 2.0f).shape[0], 1.0f);
}

ApplyFrame active(std::vector<SlotApply> slots) {
    ApplyFrame f;
    f.active = true;
    f.slots = std::move(slots);
    return f;
}

// Each slot gets the same box, x 0.1 to 0.4 and y 0.2 to 0.9, so its upper half ends at y 0.55.
// Tests that need two places set the box themselves.
SlotApply slotApply(std::int32_t track, std::int32_t person, std::int32_t source, const PersonParams& params) {
    SlotApply s;
    s.track = track;
    s.person = person;
    s.source = source;
    s.profile = source == kProfile ? person : 0;
    s.params = params;
    s.box = {0.1f, 0.2f, 0.3f, 0.7f};
    s.anchor = {0.25f, 0.3f};
    return s;
}

TEST(SlotBlender, FadesInSixStepsOverTheBlendTime) {
    SlotBlender blender;
    ApplyFrame f = active({slotApply(1, 5, kGlobal, valued(0))});
    // A track seen for the first time has nothing to fade from and shows its values directly.
    blender.apply(f, 10.0, 0.3);
    EXPECT_FALSE(f.slots[0].blending);
    // The switch to the profile at 10.0 starts the fade, which still shows the previous values.
    const std::pair<double, float> steps[] = {
        {10.0, 0.0f}, {10.04, 1 / 6.0f}, {10.09, 2 / 6.0f}, {10.12, 3 / 6.0f}, {10.29, 1.0f}};
    for (const auto& [now, expected] : steps) {
        // The frame is rebuilt for each step because apply overwrites its parameters with the
        // faded ones.
        ApplyFrame g = active({slotApply(1, 5, kProfile, valued(1))});
        blender.apply(g, now, 0.3);
        EXPECT_TRUE(g.slots[0].blending) << now;
        // Elapsed time is rounded up to steps of 0.3 / 6 = 0.05 s. At 10.12 that is 0.12 / 0.05 =
        // 2.4, so step 3 and a value of 3 / 6.
        EXPECT_NEAR(g.slots[0].params.shape[0], expected, 1e-6) << now;
        // The target holds the final values throughout the fade, next to the current ones in
        // params.
        EXPECT_EQ(g.slots[0].target.shape[0], 1.0f);
    }
    ApplyFrame done = active({slotApply(1, 5, kProfile, valued(1))});
    blender.apply(done, 10.31, 0.3);
    EXPECT_FALSE(done.slots[0].blending);
    EXPECT_EQ(done.slots[0].params.shape[0], 1.0f);
}

TEST(SlotBlender, ZeroBlendTimeSwitchesAtOnceAndStatesExpire) {
    SlotBlender blender;
    ApplyFrame f = active({slotApply(1, 5, kGlobal, valued(0))});
    blender.apply(f, 10.0, 0.0);
    ApplyFrame g = active({slotApply(1, 5, kProfile, valued(1))});
    blender.apply(g, 10.1, 0.0);
    EXPECT_FALSE(g.slots[0].blending);
    EXPECT_EQ(g.slots[0].params.shape[0], 1.0f);
    ApplyFrame other = active({slotApply(2, 6, kGlobal, valued(0))});
    // Track 1 was last applied at 10.1, which is 1.1 s ago, so its state goes and track 2 is left.
    blender.apply(other, 11.2, 0.3);
    EXPECT_EQ(blender.size(), 1u) << "track 1 unseen for more than a second";
    ApplyFrame off;
    // An inactive plan clears the states at once: track 2 was seen just 0.1 s earlier.
    blender.apply(off, 11.3, 0.3);
    EXPECT_EQ(blender.size(), 0u);
}

TEST(SlotMatching, FacesNeedTheUpperBodyWhileBodyPointsUseTheWholeBox) {
    const ApplyFrame f = active({slotApply(1, 5, kProfile, valued(1))});
    const Rect lowFace{0.2f, 0.7f, 0.1f, 0.1f}; // centre at y 0.75, in the lower half of the box
    // Faces must lie in the upper half, which ends at y 0.55. The same place counts as a match for
    // a body point.
    EXPECT_EQ(facesToSlots({lowFace}, f.slots), (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(bodiesToSlots({{0.25f, 0.75f}}, f.slots), (std::vector<std::int32_t>{0}));
    // A single point at this place lies inside the box, but a list of 17 is turned down as a
    // whole, still with one -1 for each point.
    EXPECT_EQ(bodiesToSlots(std::vector<Point>(17, Point{0.25f, 0.5f}), f.slots), std::vector<std::int32_t>(17, -1));
    EXPECT_EQ(bodiesToSlots({{0.25f, 0.5f}}, {}), (std::vector<std::int32_t>{-1}));
}

TEST(SlotMatching, NearbyPointsShareTheirBodysSlot) {
    const ApplyFrame f = active({slotApply(1, 5, kProfile, valued(1))});
    // Box 0.3 x 0.7: a second point may be 0.09 across and 0.105 down from the matched one.
    const auto slots = bodiesToSlots({{0.25f, 0.3f}, {0.33f, 0.4f}, {0.35f, 0.3f}, {0.25f, 0.45f}}, f.slots);
    // The first point sits on the anchor. The second is 0.08 across and 0.1 down from it and
    // shares the slot; the third is 0.1 across and the fourth 0.15 down, so each breaks one limit.
    EXPECT_EQ(slots, (std::vector<std::int32_t>{0, 0, -1, -1}));
}

TEST(SlotMatching, EqualCostsGoToTheEarlierFace) {
    ApplyFrame f = active({slotApply(1, 5, kProfile, valued(1))});
    // Centres exactly 0.125 either side of the anchor (0.25, 0.3125).
    f.slots[0].anchor = {0.25f, 0.3125f};
    // These numbers are exact in binary, so the centres at x 0.125 and 0.375 are equally far from
    // the anchor with no rounding to decide between them.
    const Rect left{0.09375f, 0.25f, 0.0625f, 0.125f}, right{0.34375f, 0.25f, 0.0625f, 0.125f};
    EXPECT_EQ(facesToSlots({left, right}, f.slots), (std::vector<std::int32_t>{0, -1}));
    // With the list turned round the first entry wins again, so the tie is settled by order and
    // not by side.
    EXPECT_EQ(facesToSlots({right, left}, f.slots), (std::vector<std::int32_t>{0, -1}));
}

TEST(BodyPicks, PicksCarryTheSlotOrTheRestValues) {
    ApplyFrame f = active({slotApply(1, 5, kProfile, valued(0.4f))});
    f.rest = valued(0.2f);
    f.restSource = kDefault;
    f.restProfile = 10000;
    // In mid-fade the slot shows 0.4 now and heads for 0.8, which lets the checks tell current
    // values from the target.
    f.slots[0].blending = true;
    f.slots[0].target = valued(0.8f);
    // The first point lies inside the slot's box. The second is outside it and must fall back to
    // the rest values.
    const auto picks = pickBodies({{0.25f, 0.5f}, {0.9f, 0.1f}}, f);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_TRUE(picks[0].matched);
    EXPECT_EQ(picks[0].person, 5);
    EXPECT_EQ(picks[0].body[8], 0.4f);
    EXPECT_EQ(picks[0].checksum, bodyDigest(valued(0.8f))) << "the digest heads to the fade's target";
    // A pick without a slot is still valid: it carries the source, profile and values of the rest.
    EXPECT_FALSE(picks[1].matched);
    EXPECT_TRUE(picks[1].valid);
    EXPECT_EQ(picks[1].source, kDefault);
    EXPECT_EQ(picks[1].profile, 10000);
    EXPECT_EQ(picks[1].body[0], 0.2f);
    EXPECT_TRUE(pickBodies({{0.25f, 0.5f}}, ApplyFrame{}).empty());
}

TEST(BodyPicks, SameBodyPlanComparesBodyValuesOnly) {
    const ApplyFrame inactive;
    ApplyFrame a = active({slotApply(1, 5, kProfile, valued(0.4f))});
    // A missing plan counts as equal to an inactive one, so null is allowed on either side.
    EXPECT_TRUE(sameBodyPlan(nullptr, &inactive));
    EXPECT_TRUE(sameBodyPlan(nullptr, nullptr));
    EXPECT_FALSE(sameBodyPlan(&a, nullptr));
    ApplyFrame b = a;
    // Corrections are not body values, so changing one leaves the body plans equal, unlike the
    // bodyAmount3 change after it.
    b.slots[0].params.corrections[0] = 0.9f;
    EXPECT_TRUE(sameBodyPlan(&a, &b));
    b.slots[0].params.bodyAmount3[3] = 0.9f;
    EXPECT_FALSE(sameBodyPlan(&a, &b));
    ApplyFrame c = a;
    // The slots are identical here; a new source for the rest is enough to make the plans differ.
    c.restSource = kDefault;
    EXPECT_FALSE(sameBodyPlan(&a, &c));
}

TEST(BeautyMaps, OneFaceFillsEveryPixelWithItsValues) {
    ApplyFrame f = active({slotApply(1, 5, kProfile, valued(0.0f))});
    PersonParams& p = f.slots[0].params;
    p.corrections = {0.1f, 0.2f, 0.3f};
    p.style = {2.0f, 0.4f, 0.5f};
    p.beautyExtras = {0.6f, 0.7f, 0.8f, 0.9f};
    // The map is 8 x 8 with four channels a pixel. With a single face there is nothing to mix
    // with, so distance does not matter and even far corners get its exact values.
    const BeautyMaps maps = beautyMaps({{0.2f, 0.25f, 0.1f, 0.1f}}, f, 16.0f / 9.0f, 8);
    ASSERT_EQ(maps.size, 8);
    ASSERT_EQ(maps.mapA.size(), 4u * 64);
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t at = 4 * i;
        EXPECT_NEAR(maps.mapA[at], 0.1f, 1e-6);
        // The fourth channel of map A is the second style value, after the three corrections. Map
        // C holds the mode, the third style value, 0 and 1.
        EXPECT_NEAR(maps.mapA[at + 3], 0.4f, 1e-6);
        EXPECT_NEAR(maps.mapB[at + 2], 0.8f, 1e-6);
        EXPECT_EQ(maps.mapC[at], 2.0f);
        EXPECT_NEAR(maps.mapC[at + 1], 0.5f, 1e-6);
        EXPECT_EQ(maps.mapC[at + 2], 0.0f);
        EXPECT_EQ(maps.mapC[at + 3], 1.0f);
    }
    ASSERT_EQ(maps.tags.size(), 1u);
    EXPECT_TRUE(maps.tags[0].matched);
    EXPECT_EQ(maps.tags[0].checksum, beautyDigest(p));
}

TEST(BeautyMaps, TheStyleModeSwitchesWhereTheNearerFaceChanges) {
    ApplyFrame f = active({});
    SlotApply left = slotApply(1, 5, kProfile, valued(0.0f, 1));
    left.box = {0.0f, 0.2f, 0.5f, 0.8f};
    left.anchor = {0.25f, 0.3f};
    SlotApply right = slotApply(2, 6, kProfile, valued(1.0f, 3));
    right.box = {0.5f, 0.2f, 0.5f, 0.8f};
    right.anchor = {0.75f, 0.3f};
    f.slots = {left, right};
    const BeautyMaps maps = beautyMaps({{0.2f, 0.25f, 0.1f, 0.1f}, {0.7f, 0.25f, 0.1f, 0.1f}}, f, 1.0f, 20);
    const auto at = [&](int row, int col) { return 4 * std::size_t(row * 20 + col); };
    // Pixel centres of columns 9 and 10 are at 9.5 / 20 = 0.475 and 0.525, either side of 0.5, the
    // midpoint between the faces at 0.25 and 0.75. Modes cannot be mixed, so the nearer face
    // decides.
    EXPECT_EQ(maps.mapC[at(6, 9)], 1.0f);
    EXPECT_EQ(maps.mapC[at(6, 10)], 3.0f);
    EXPECT_LT(maps.mapA[at(6, 2)], 0.05f);
    EXPECT_GT(maps.mapA[at(6, 9)], 0.05f) << "the other values blend smoothly";
    EXPECT_LT(maps.mapA[at(6, 9)], 0.5f);
    EXPECT_GT(maps.mapA[at(6, 17)], 0.95f);
}

TEST(BeautyMaps, NothingWithoutAnActivePlanFacesOrSize) {
    const ApplyFrame f = active({});
    EXPECT_EQ(beautyMaps({{0.2f, 0.2f, 0.1f, 0.1f}}, ApplyFrame{}, 1.0f, 32).size, 0);
    EXPECT_EQ(beautyMaps({}, f, 1.0f, 32).size, 0);
    EXPECT_EQ(beautyMaps({{0.2f, 0.2f, 0.1f, 0.1f}}, f, 1.0f, 0).size, 0);
    // An aspect of -1 does not stop the maps from being made. The plan has no slots, so the face
    // stays unmatched and takes the rest values.
    const BeautyMaps rest = beautyMaps({{0.2f, 0.2f, 0.1f, 0.1f}}, f, -1.0f, 2);
    EXPECT_EQ(rest.size, 2);
    EXPECT_FALSE(rest.tags[0].matched);
}

TEST(BeautyMaps, ThePlanSumFollowsTheCurrentValuesDuringAFade) {
    ApplyFrame f = active({slotApply(1, 5, kProfile, valued(0.2f))});
    f.slots[0].blending = true;
    f.slots[0].target = valued(1.0f);
    const std::uint32_t first = beautyPlanSum(f);
    ApplyFrame g = f;
    g.slots[0].params = valued(0.4f);
    // The plan sum must change with each step of a fade, since the maps show the current values
    // and not the target.
    EXPECT_NE(beautyPlanSum(g), first);
    const auto tagsF = beautyMaps({{0.2f, 0.25f, 0.1f, 0.1f}}, f, 1, 4).tags;
    const auto tagsG = beautyMaps({{0.2f, 0.25f, 0.1f, 0.1f}}, g, 1, 4).tags;
    // The tags take their digest from the target, so it stays the same while the fade runs.
    EXPECT_EQ(tagsF[0].checksum, tagsG[0].checksum);
    ApplyFrame inactive = f;
    inactive.active = false;
    EXPECT_NE(beautyPlanSum(inactive), first);
    g.slots[0].params.shape[0] = 0.7f;
    EXPECT_EQ(beautyPlanSum(g), beautyPlanSum(ApplyFrame(g)));
}

TEST(ProfileBox, DeliveryReplacesOnlyWithASnapshotAndAlwaysClearsPending) {
    ProfileBox box;
    box.setPending();
    EXPECT_TRUE(box.pending());
    // An empty delivery still ends the wait, though there is no snapshot to show for it.
    box.deliver(nullptr);
    EXPECT_FALSE(box.pending());
    EXPECT_EQ(box.snapshot(), nullptr);
    auto s = std::make_shared<const ProfileSnapshot>();
    box.deliver(s);
    // A later empty delivery must not wipe the snapshot already held.
    box.deliver(nullptr);
    EXPECT_EQ(box.snapshot(), s);
}

} // namespace
