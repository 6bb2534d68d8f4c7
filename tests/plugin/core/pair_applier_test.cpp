// The pair applier: slot sources, profile requests and their pacing, demand flags and the person
// values made from profiles merged over the filter's settings.
#include "core/render/people/pair_applier.h"
#include "core/render/people/person_params.h"

#include "profiles/profile_merge.h"
#include "profiles/profile_store.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace ov::line_b;

// Each load request appends its id list to calls, while box keeps just the newest request's box,
// so a test can answer the latest load by hand.
struct Loads {
    std::vector<std::vector<std::int32_t>> calls;
    std::shared_ptr<ProfileBox> box;
};

// The anchor sits at left + 0.15, half of the box's 0.3, so it moves with the box when a test
// places people side by side.
PairSlot slot(std::int32_t track, std::int32_t person, float left) {
    PairSlot s;
    s.track = track;
    s.person = person;
    s.box = {left, 0.2f, 0.3f, 0.7f};
    s.anchor = {left + 0.15f, 0.3f};
    return s;
}

// The tracks stay 1 and 2 whatever ids are passed, so calling this with another id puts a new
// person on a track the applier already knows.
PairFrame twoPeople(std::int32_t a = 3, std::int32_t b = 4) {
    PairFrame f;
    f.slots = {slot(1, a, 0.0f), slot(2, b, 0.5f)};
    return f;
}

// The loader passed to the applier only records the request. Nothing loads until a test delivers
// to loads_.box, which lets it hold a request pending for as long as it needs.
class PairApplierTest : public ::testing::Test {
protected:
    PairApplierTest()
        : settings_(orvane::defaults()), uniforms_(std::make_shared<const orvane::Uniforms>(
                                             orvane::makeUniforms(settings_, orvane::studioDefaults()))),
          applier_([this](std::shared_ptr<ProfileBox> box, std::vector<std::int32_t> ids) {
              loads_.calls.push_back(std::move(ids));
              loads_.box = std::move(box);
          }) {}

    // The returned reference comes straight from the applier, so read it before the next step.
    // With the default input recognition is on and the default profile id is 0, which adds no id
    // to the requests.
    const ApplyFrame& step(double now, const PairFrame& frame, ApplyInput input = {true, 0, false}) {
        return applier_.step(now, frame, input, uniforms_, [this] { return settings_; });
    }

    // Delivers profiles 3 (body slimming) and 10000 (neutral).
    void deliver(std::set<std::int32_t> missing = {}, std::int32_t blendMs = 0) {
        // Call this only after a step that made a request: until then loads_.box is null. Ids in
        // missing count as answered, which differs from ids the snapshot doesn't mention.
        auto s = std::make_shared<ProfileSnapshot>();
        s->profiles[3] = {{"body_slim_enabled", 1}, {"body_slim_strength", 60}, {"face_smooth_strength", 10}};
        s->profiles[10000] = orvane::anchor::neutralProfile().settings;
        s->missing = std::move(missing);
        s->blendMs = blendMs;
        loads_.box->deliver(s);
    }

    // Members are built in declaration order: uniforms_ is made from settings_, so settings_ must
    // stay above it.
    orvane::Values settings_;
    std::shared_ptr<const orvane::Uniforms> uniforms_;
    Loads loads_;
    PairApplier applier_;
};

TEST_F(PairApplierTest, WithoutRecognitionThePlanIsInactiveAndNothingIsRequested) {
    const ApplyFrame& f = step(1.0, twoPeople(), {false, 10000, false});
    EXPECT_FALSE(f.active);
    ASSERT_EQ(f.slots.size(), 2u);
    EXPECT_EQ(f.slots[0].source, kGlobal);
    EXPECT_EQ(f.slots[0].params.shape, paramsFromUniforms(*uniforms_).shape);
    EXPECT_TRUE(loads_.calls.empty());
    EXPECT_FALSE(applier_.needBody() || applier_.needBeauty() || applier_.needFace());
    // Even an inactive step counts a frame and records its time.
    EXPECT_EQ(applier_.second.frames, 1);
    EXPECT_EQ(applier_.lastLine, 1.0);
}

TEST_F(PairApplierTest, LoadedProfilesApplyToTheirSlotsAndRaiseTheDemandFlags) {
    step(1.0, twoPeople(), {true, 10000, false});
    ASSERT_EQ(loads_.calls.size(), 1u);
    // The default profile is requested along with the two people, so it is at hand when person 4
    // turns out to be missing.
    EXPECT_EQ(loads_.calls[0], (std::vector<std::int32_t>{3, 4, 10000}));
    deliver({4});
    const ApplyFrame& f = step(1.1, twoPeople(), {true, 10000, false});
    EXPECT_TRUE(f.active);
    EXPECT_EQ(f.slots[0].source, kProfile);
    EXPECT_EQ(f.slots[0].profile, 3);
    EXPECT_GT(f.slots[0].params.bodyAmount[0], 0.0f) << "the profile's body slimming";
    EXPECT_EQ(f.slots[1].source, kDefault) << "person 4 failed to load";
    EXPECT_EQ(f.slots[1].profile, 10000);
    EXPECT_EQ(f.restSource, kDefault) << "faces no slot holds are guests: the default";
    EXPECT_EQ(f.restProfile, 10000);
    EXPECT_TRUE(applier_.needBody());
    EXPECT_TRUE(applier_.needFace());
}

TEST_F(PairApplierTest, RequestsArePacedAndMissingIdsAreNotRetriedQuickly) {
    step(1.0, twoPeople());
    EXPECT_EQ(loads_.calls.size(), 1u);
    // 0.6 s have passed, more than the half-second spacing, so only the unanswered first request
    // can be holding this one back.
    step(1.6, twoPeople());
    EXPECT_EQ(loads_.calls.size(), 1u) << "pending";
    deliver({4});
    step(1.7, twoPeople());
    step(2.5, twoPeople());
    EXPECT_EQ(loads_.calls.size(), 1u) << "complete (4 is known missing) and under 3 s old";
    // Step 1.7 was the first after the delivery, so the 3 s end at 4.7 and 4.71 is just past it.
    step(4.71, twoPeople());
    EXPECT_EQ(loads_.calls.size(), 2u) << "refreshed 3 s after it arrived";
    loads_.box->deliver(nullptr); // a failed load: nothing delivered, pending cleared
    // The second request went out at 4.71. 4.8 is 0.09 s later and too soon for person 5, while
    // 5.3 is 0.59 s later and allowed.
    step(4.8, twoPeople(3, 5));
    EXPECT_EQ(loads_.calls.size(), 2u) << "at most twice a second";
    step(5.3, twoPeople(3, 5));
    ASSERT_EQ(loads_.calls.size(), 3u) << "a new person is asked for";
    // Person 4 left the frame but is still asked for: ids gather across frames.
    EXPECT_EQ(loads_.calls.back(), (std::vector<std::int32_t>{3, 4, 5}));
}

TEST_F(PairApplierTest, TheRequestSetShrinksToTheFrameAfterSixteenIds) {
    double now = 1.0;
    // Eight steps with two new ids each make 16. The empty delivery clears pending and 0.6 s
    // clears the half-second limit, so every step can send its request.
    for (std::int32_t id = 1; id <= 16; id += 2) {
        step(now, twoPeople(id, id + 1));
        loads_.box->deliver(nullptr);
        now += 0.6;
    }
    EXPECT_EQ(loads_.calls.back().size(), 16u);
    // Two more ids would make 18, so the set starts again from the people in this frame.
    step(now, twoPeople(40, 41));
    EXPECT_EQ(loads_.calls.back(), (std::vector<std::int32_t>{40, 41}));
}

TEST_F(PairApplierTest, KeepUnknownNeverUsesTheDefault) {
    step(1.0, twoPeople());
    auto s = std::make_shared<ProfileSnapshot>();
    s->profiles[10000] = orvane::anchor::neutralProfile().settings;
    // The default profile is both named in the input and loaded here, so only this flag can keep
    // the slots and the rest on the filter's own settings.
    s->keepUnknown = true;
    loads_.box->deliver(s);
    const ApplyFrame& f = step(1.1, twoPeople(), {true, 10000, false});
    EXPECT_EQ(f.slots[0].source, kGlobal);
    EXPECT_EQ(f.restSource, kGlobal);
}

TEST_F(PairApplierTest, ASwitchFadesOverTheStoreBlendTime) {
    step(1.0, twoPeople());
    // These two steps show the filter's own settings, giving the fade old values to start from.
    step(1.01, twoPeople());
    deliver({}, 300);
    const ApplyFrame& switched = step(1.02, twoPeople());
    EXPECT_TRUE(switched.slots[0].blending);
    EXPECT_EQ(switched.slots[0].params.bodyAmount[0], 0.0f) << "the switching frame still shows the previous values";
    // The fade started at 1.02: 0.05 s is 1/6 of the way.
    const ApplyFrame& f = step(1.07, twoPeople());
    EXPECT_TRUE(f.slots[0].blending);
    EXPECT_EQ(f.slots[0].source, kProfile);
    // The source already names the profile during the fade. target holds the profile's full values
    // and params the mixed ones being drawn.
    EXPECT_GT(f.slots[0].target.bodyAmount[0], f.slots[0].params.bodyAmount[0]);
    // 1.33 is 0.31 s after the switch, just past the 300 ms blend.
    EXPECT_FALSE(step(1.33, twoPeople()).slots[0].blending);
}

TEST(PersonParams, MergeFollowsTheScopeBits) {
    const orvane::Values settings = orvane::defaults();
    const orvane::Values profile{{"body_slim_enabled", 1}, {"body_slim_strength", 60}};
    EXPECT_GT(mergeParams(settings, profile, 15).bodyAmount[0], 0.0f);
    // 15 sets all four scope bits. With the body bit cleared the profile's slimming is dropped and
    // the filter's own value, 0, stays.
    EXPECT_EQ(mergeParams(settings, profile, 15 & ~orvane::anchor::kScopeBody).bodyAmount[0], 0.0f);
}

TEST(PersonParams, LoadingListsMissingProfilesAndAddsStoredOnes) {
    orvane::test::TempFolder temp;
    orvane::anchor::Store store(temp.path() / "profiles");
    orvane::anchor::Profile a;
    a.name = "甲";
    a.settings = {{"face_smooth_strength", 10}};
    const int idA = store.create(a);
    orvane::anchor::Profile b = a;
    b.name = "乙";
    const int idB = store.create(b);
    const auto snapshot = loadProfiles(store, {idA, 10000, 77});
    EXPECT_EQ(snapshot->profiles.count(idA), 1u);
    // Nothing created 10000 in the store, yet it is found and not listed as missing: the neutral
    // profile needs no stored file.
    EXPECT_EQ(snapshot->profiles.count(10000), 1u);
    EXPECT_EQ(snapshot->profiles.count(idB), 1u) << "stored profiles beyond the request";
    EXPECT_EQ(snapshot->missing, (std::set<std::int32_t>{77}));
    EXPECT_EQ(snapshot->scope, 15u);
    EXPECT_EQ(snapshot->blendMs, 300);

    // A store whose folder doesn't exist still gives a snapshot, with the requested id listed as
    // missing.
    const auto nowhere = loadProfiles(orvane::anchor::Store(temp.path() / "none" / "x"), {5});
    EXPECT_EQ(nowhere->missing, (std::set<std::int32_t>{5}));
}

} // namespace
