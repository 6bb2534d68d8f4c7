// Face regions (detector schedule, weak detections, mesh budget, calibration) and the per-person
// slot matching, pickers and checksums.
#include "geometry/person_picks.h"
#include "geometry/region_tracking.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::geometry {
namespace {

face_detail::Detection detection(float cx, float cy, float size, float score) {
    face_detail::Detection d;
    d.cx = cx;
    d.cy = cy;
    d.w = d.h = size;
    d.score = score;
    return d;
}

TEST(Regions, DetectorScheduleFollowsRegionsForAtMost100Ms) {
    RegionState s;
    // Nothing has been detected yet, so the detector is due whatever the time says.
    EXPECT_TRUE(detectorDue(s, 0, 1'000'000'000));
    s.detectedOnce = true;
    s.lastDetectNs = 1'000'000'000;
    EXPECT_TRUE(detectorDue(s, 0, 1'040'000'000)); // no regions
    s.rois.resize(2);
    EXPECT_FALSE(detectorDue(s, 2, 1'040'000'000));
    EXPECT_TRUE(detectorDue(s, 3, 1'040'000'000)); // fewer regions than tracked faces
    // Exactly 100 ms after the last detection is already due, while the 40 ms above were not.
    EXPECT_TRUE(detectorDue(s, 2, 1'100'000'000));
}

TEST(Regions, UsableSizeAndWeakDetections) {
    EXPECT_FALSE(usableDetection(detection(0, 0, 25.0f, 1.0f)));
    EXPECT_TRUE(usableDetection(detection(0, 0, 25.4f, 1.0f)));
    std::vector<Roi> rois = {Roi{100, 100, 80}};
    std::vector<Roi> solo = {Roi{400, 100, 80}};
    // The region is 80 wide, so weak detections must lie less than 40 px from its centre: 120 is
    // 20 px away and stays, 140 is exactly 40 px away and goes. The 0.75 one needs no region. The
    // one at 410 is too far off, and no solo list is given.
    const auto kept = keepNearKnown({detection(500, 500, 50, 0.75f), detection(120, 100, 50, 0.6f),
                                     detection(140, 100, 50, 0.6f), detection(410, 100, 50, 0.6f)},
                                    rois, nullptr);
    ASSERT_EQ(kept.size(), 2u); // strong one, and the weak one within 40 px of a region
    EXPECT_EQ(kept[1].cx, 120.0f);
    // The same weak detection is kept once the solo list has a region 10 px away.
    EXPECT_EQ(keepNearKnown({detection(410, 100, 50, 0.6f)}, rois, &solo).size(), 1u);
    EXPECT_TRUE(keepNearKnown({detection(410, 100, 50, 0.6f)}, {}, nullptr).empty());
}

TEST(Regions, MeshBudgetRoundRobin) {
    // Both faces fit the budget, so all are meshed and the cursor returns to 0.
    const MeshPlan two = meshBudget(2, true, 5);
    EXPECT_EQ(two.meshed, (std::vector<bool>{true, true}));
    EXPECT_EQ(two.cursor, 0u);
    // Two of four are meshed, starting at the cursor: 3, then round to 0. The next turn starts at
    // 1, so no face is left out for good.
    const MeshPlan four = meshBudget(4, true, 3);
    EXPECT_EQ(four.meshed, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(four.cursor, 1u);
    const MeshPlan five = meshBudget(5, false, 4);
    EXPECT_EQ(five.meshed, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(five.cursor, 2u);
}

TEST(Regions, FirstMeshCalibratesSoTheRegionStaysTheDetectionsSquare) {
    const Landmarks mesh = test::syntheticMesh(300, 200, 100, 0.3);
    // The new region takes the angle 0.2 from the earlier region nearby, since the detection has
    // no angle, and the given tag 7.
    Roi region = regionFor(detection(310, 190, 130, 0.9f), {Roi{305, 195, 120, 0.2f}}, 7);
    EXPECT_EQ(region.angle, 0.2f);
    EXPECT_EQ(region.tag, 7u);
    const MeshFrame frame = meshFrame(mesh);
    // The mesh centre (300, 200) is not the detection's (310, 190). The first mesh stores this
    // offset and the size ratio in the returned region, so that region has to be passed on to the
    // next call.
    const Roi followed = followMesh(region, frame);
    EXPECT_NEAR(followed.cx, 310.0f, 1e-3);
    EXPECT_NEAR(followed.cy, 190.0f, 1e-3);
    EXPECT_NEAR(followed.size, 130.0f, 1e-3);
    EXPECT_NEAR(followed.angle, 0.3f, 1e-6);
    // The face moves and turns: the region goes with it.
    const Roi moved = followMesh(followed, meshFrame(test::syntheticMesh(340, 200, 100, 0.3)));
    // The mesh moved 40 px to the right, so the centre goes from 310 to 350 with the offset kept.
    EXPECT_NEAR(moved.cx, 350.0f, 1e-3);
    EXPECT_NEAR(moved.size, 130.0f, 1e-3);
}

TEST(Regions, AStillRegionKeepsItsExactSquare) {
    const Roi previous{100.0f, 100.0f, 80.0f, 0.1f};
    // Shifts of 0.2 and 0.1 px, 0.2 in size and 0.001 in angle are small enough to ignore, which
    // keeps the square from trembling on a still face.
    const Roi nudged = settleRegion(previous, Roi{100.2f, 99.9f, 80.2f, 0.101f, 0.3f, 0.0f, 1.2f, 1, 5});
    EXPECT_EQ(nudged.cx, 100.0f);
    EXPECT_EQ(nudged.size, 80.0f);
    EXPECT_EQ(nudged.angle, 0.1f);
    EXPECT_EQ(nudged.offsetX, 0.3f); // the calibration and tag are the new ones
    EXPECT_EQ(nudged.tag, 5u);
    // One value over its limit is enough to take the new square: 0.3 px here, 0.003 in angle
    // below.
    EXPECT_EQ(settleRegion(previous, Roi{100.3f, 100.0f, 80.0f, 0.1f}).cx, 100.3f);
    EXPECT_EQ(settleRegion(previous, Roi{100.0f, 100.0f, 80.0f, 0.103f}).angle, 0.103f);
}

} // namespace
} // namespace orvane::geometry

namespace ov::line_b {
namespace {

// Every value follows from the person, so a result shows whose slot it came from: person 2 has
// track 102, profile 20, shape values 0.5 and makeup amount 2.
SlotApply slot(float x, std::int32_t person) {
    SlotApply s;
    s.person = person;
    s.track = person + 100;
    s.box = {x, 0.1f, 0.3f, 0.8f};
    s.anchor = {x + 0.15f, 0.2f};
    s.source = kProfile;
    s.profile = person * 10;
    s.params.shape[0] = s.params.shape[1] = 0.25f * static_cast<float>(person);
    s.params.makeup[2] = static_cast<float>(person);
    return s;
}

ov::base::Rect face(float cx, float cy) {
    return {cx - 0.05f, cy - 0.05f, 0.1f, 0.1f};
}

TEST(PersonSlots, FacesMatchTheSlotWhoseBodyTheySitOn) {
    const std::vector<SlotApply> slots = {slot(0.0f, 1), slot(0.5f, 2)};
    // The answers follow the order of the faces, not of the slots: the first face sits on the
    // second body and gets 1.
    EXPECT_EQ(facesToSlots({face(0.65f, 0.2f), face(0.15f, 0.25f)}, slots), (std::vector<std::int32_t>{1, 0}));
    // A face in the lower half of a body box is no face of that body.
    EXPECT_EQ(facesToSlots({face(0.15f, 0.6f)}, slots), (std::vector<std::int32_t>{-1}));
    // With 17 faces, or with five slots below, nothing is matched at all, not even the first few.
    EXPECT_EQ(facesToSlots(std::vector<ov::base::Rect>(17, face(0.15f, 0.2f)), slots),
              std::vector<std::int32_t>(17, -1));
    EXPECT_EQ(facesToSlots({face(0.15f, 0.2f)}, std::vector<SlotApply>(5, slot(0.0f, 1))),
              (std::vector<std::int32_t>{-1}));
}

TEST(PersonPicks, ChecksumsAndTheValuesInForce) {
    // The fixed sums pin the result for all-zero values, so a change to the way of summing is
    // noticed.
    EXPECT_EQ(makeupSum({}), 0xf5cbf9f5u);
    EXPECT_EQ(valueDigest(std::array<float, 100>{}), 0xec3e6705u);
    EXPECT_EQ(makeupSum({0.0005f}), makeupSum({0.001f}));

    ApplyFrame plan;
    plan.active = true;
    plan.slots = {slot(0.0f, 1), slot(0.5f, 2)};
    // While blending, the values in force (0.5) and the target (0.9) differ, which shows which of
    // them each field uses.
    plan.slots[1].blending = true;
    plan.slots[1].target.shape[0] = 0.9f;
    plan.restSource = kDefault;
    plan.restProfile = 10000;
    // The third face sits on neither body and gets the rest source and profile, with track -1 and
    // person -2.
    const std::vector<ov::base::Rect> faces = {face(0.15f, 0.2f), face(0.65f, 0.2f), face(0.95f, 0.9f)};
    const auto shapes = pickFaceShapes(faces, plan);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_TRUE(shapes[0].matched);
    EXPECT_EQ(shapes[0].person, 1);
    // The pick points into the plan instead of copying, so the plan must outlive it.
    EXPECT_EQ(shapes[0].values, plan.slots[0].params.shape.data());
    EXPECT_EQ(shapes[0].checksum, valueDigest(plan.slots[0].params.shape));
    EXPECT_EQ(shapes[1].values[0], 0.5f);                                   // the blended values ...
    EXPECT_EQ(shapes[1].checksum, valueDigest(plan.slots[1].target.shape)); // ... summed as the target
    EXPECT_TRUE(shapes[2].valid);
    EXPECT_FALSE(shapes[2].matched);
    EXPECT_EQ(shapes[2].track, -1);
    EXPECT_EQ(shapes[2].person, -2);
    EXPECT_EQ(shapes[2].source, kDefault);
    EXPECT_EQ(shapes[2].profile, 10000);
    const auto makeup = pickMakeup(faces, plan);
    EXPECT_EQ(makeup[1].values[0], 2.0f); // lip is the third of the nine amounts
    // An inactive plan gives an empty list, not one unmatched entry per face, so callers must not
    // index it by face.
    plan.active = false;
    EXPECT_TRUE(pickFaceShapes(faces, plan).empty());
}

} // namespace
} // namespace ov::line_b
