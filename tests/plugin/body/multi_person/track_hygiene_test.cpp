// Track hygiene on hand-built tracks: one person or two, slide vetoes, ghosts, duplicates with
// reverts, and comparisons that meet a result without segmentation.

#include "body/multi_person/multi_pose.h"
#include "body/multi_person/skeleton_measures.h"
#include "scripted_people.h"

#include <gtest/gtest.h>

using namespace body_multi;
using body_multi::test::Person;
using body_multi::test::ScriptedModels;
using body_multi::test::standing;

namespace {

std::shared_ptr<PRes> resultOf(ScriptedModels& models, const Person& p) {
    return models.resultFor(p);
}

std::shared_ptr<PTrack> track(std::int32_t id, double born, std::shared_ptr<PRes> res) {
    auto t = std::make_shared<PTrack>();
    t->id = id;
    t->born = born;
    t->res = std::move(res);
    t->roi = roiOf(*t->res);
    return t;
}

} // namespace

TEST(SamePerson, NearbyShouldersAndFacesOrOverlappingTorsos) {
    const struct {
        double shift; // horizontal offset in shoulder widths
        bool same;
    } cases[] = {{0.59, true}, {0.61, false}, {0.2, true}};
    for (const auto& c : cases) {
        Person a = standing(0, 200, 50, 100);
        Person b = standing(0, 200 + c.shift * 100, 50, 100);
        // Torso boxes 100 x 120: a 61-pixel shift leaves an overlap of about a quarter.
        EXPECT_EQ(samePerson(a.points(), b.points()), c.same) << c.shift;
    }
}

TEST(SamePerson, TorsoOverlapMustExceedOneHalf) {
    // Torso boxes 100 x 120; a vertical shift of 40 gives intersection over union exactly 0.5.
    Person a = standing(0, 200, 50, 100);
    Person b = standing(0, 200, 50 + 40, 100);
    auto pa = a.points();
    auto pb = b.points();
    pb[0].x += 500; // faces far apart: only the torso rule can decide
    EXPECT_FALSE(samePerson(pa, pb));
    Person c = standing(0, 200, 50 + 30, 100);
    auto pc = c.points();
    pc[0].x += 500;
    EXPECT_TRUE(samePerson(pa, pc));
}

TEST(GhostFilter, SingleTracksStayAndSmallPhantomsInsideOthersGo) {
    ScriptedModels models(640, 480);
    MultiPose pose(models, 480, 640, true, true);
    Person big = standing(1, 300, 60, 120);
    Person small = standing(2, 300, 150, 50);
    auto upside = resultOf(models, big);
    for (auto& p : upside->pts)
        p.y = 600 - p.y;
    EXPECT_EQ(pose.ghostFilter({track(1, 0, upside)}).size(), 1u);

    const auto kept = pose.ghostFilter({track(1, 0, resultOf(models, big)), track(2, 0, resultOf(models, small))});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->id, 1);
    EXPECT_EQ(pose.ghosts, (std::vector<std::int32_t>{2}));
}

TEST(GhostFilter, MissingSegmentationCountsAsNoOverlap) {
    ScriptedModels models(640, 480);
    MultiPose pose(models, 480, 640, true, true);
    Person big = standing(1, 300, 60, 120);
    Person small = standing(2, 300, 150, 50).withoutMask();
    const auto kept = pose.ghostFilter({track(1, 0, resultOf(models, big)), track(2, 0, resultOf(models, small))});
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(pose.missingSegmentation, 1);
}

namespace {

// Two tracks on the left person: track 1 since 1.0 s, and track 2 since 2.0 s, which jumped there
// from the right person in its last update.
struct JumpedOnto {
    ScriptedModels models{640, 360};
    MultiPose pose{models, 360, 640, true, true};
    std::shared_ptr<PTrack> older = track(1, 1.0, resultOf(models, standing(1, 150, 60)));
    std::shared_ptr<PTrack> younger = track(2, 2.0, resultOf(models, standing(1, 150, 60)));
    JumpedOnto() {
        younger->prevRes = resultOf(models, standing(2, 450, 60));
        younger->prevRoi = roiOf(*younger->prevRes);
    }
};

} // namespace

TEST(Dedup, OlderTrackWinsUnlessTheYoungerCanBeReverted) {
    JumpedOnto scene;
    auto& pose = scene.pose;
    auto& older = scene.older;
    auto& younger = scene.younger;

    // Without a time: no revert, the younger is a duplicate.
    auto kept = pose.dedup({younger, older}, std::nullopt);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->id, 1);
    EXPECT_EQ(pose.ghosts, (std::vector<std::int32_t>{2}));

    pose.ghosts.clear();
    kept = pose.dedup({younger, older}, 3.0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->id, 1); // ordered by creation time
    EXPECT_NEAR(younger->res->pts[0].x, 450, 1e-9);
    EXPECT_EQ(younger->reverts, 1);
    EXPECT_TRUE(pose.ghosts.empty());
}

TEST(Dedup, ThreeRevertsInARowBlockTheNext) {
    JumpedOnto scene;
    scene.younger->reverts = 3;
    const auto kept = scene.pose.dedup({scene.older, scene.younger}, 3.0);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->reverts, 0); // a timed pass without a revert resets the count
}

TEST(Slide, AJumpTowardsAnotherTrackIsVetoed) {
    ScriptedModels models(640, 360);
    MultiPose pose(models, 360, 640, true, true);
    Person a = standing(1, 200, 60);
    Person b = standing(2, 320, 60);
    auto ta = track(1, 0, resultOf(models, a));
    auto tb = track(2, 0, resultOf(models, b));
    pose.tracks = {ta, tb};
    const struct {
        double toX;
        bool slid;
    } cases[] = {{320, true}, {200 + 0.2 * 100, false}, {120, false}};
    for (const auto& c : cases) {
        Person moved = standing(0, c.toX, 60);
        PRes r;
        r.pts = moved.points();
        EXPECT_EQ(pose.slid(*ta, r), c.slid) << c.toX;
    }
    // Towards the other, who moved by as much the same way (the picture moved): no slide; who moved
    // otherwise, or stayed: a slide.
    const struct {
        const char* what;
        Pt otherMove;
        bool slid;
    } along[] = {
        {"the other moved alike", {120, 0}, false},
        {"the other moved alike within 0.3 scales", {95, 15}, false},
        {"the other moved half as far", {60, 0}, true},
        {"the other stayed", {0, 0}, true},
    };
    PRes r;
    r.pts = standing(0, 320, 60).points();
    for (const auto& c : along)
        EXPECT_EQ(pose.slid(*ta, r, {{2, c.otherMove}}), c.slid) << c.what;
}

TEST(SeedDup, NearShouldersWithOverlappingMasksAreDuplicates) {
    ScriptedModels models(640, 360);
    MultiPose pose(models, 360, 640, true, true);
    Person a = standing(1, 200, 60);
    pose.tracks = {track(1, 0, resultOf(models, a))};
    EXPECT_TRUE(pose.seedDup(*resultOf(models, standing(0, 210, 60))));
    EXPECT_FALSE(pose.seedDup(*resultOf(models, standing(0, 400, 60))));
    // Shoulders 10 px apart but one of them only 8 px wide: compared against 8 px.
    Person narrow = standing(0, 210, 60, 8);
    EXPECT_FALSE(pose.seedDup(*resultOf(models, narrow)));
}
