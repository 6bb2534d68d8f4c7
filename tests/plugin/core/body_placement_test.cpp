/*
 * Exercises moving a person's warp values from the frame they were measured on to a later frame.
 * bodyPatch turns the values into a box in fractions of the frame, FacePlacer follows that box
 * through synthetic luma frames, and placeBody shifts and scales the values in place, or switches
 * the warp off when the placement is not trusted. The patch has to be taken before placeBody runs,
 * since placeBody measures the movement from it. Two tests run the whole chain on drawn people;
 * the zoom tests skip the tracking and hand placeBody a placement of their own.
 */
#include "core/render/uploads/body_placement.h"

#include "body/body_displacement_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane {
namespace {

// A 640 x 360 frame, measured on luma copies of half its size.
constexpr uint32_t kW = 640, kH = 360, kLumaW = 320, kLumaH = 180;

// The single-person warp's values of a person whose neck root is at (x, 200).
body_shape::BodyWarpValues person(float x) {
    body_shape::BodyWarpValues v;
    v.neck = {x, 200, 0, 1};
    // The 100 must equal the distance between the shoulders below, x - 50 to x + 50, because the
    // patch expectations count on both.
    v.scale = {100, 1.2f, 1, 1};
    v.shoulders = {x - 50, 220, x + 50, 220};
    v.head = {x, 150, x, 150};
    v.head_axis = {40, 55, 0, 1};
    v.amount = {0.5f, 0.5f, 0, 0};
    // The y of 1 is the switch that keeps the warp on; z and w carry the frame size and must
    // survive a placement unchanged.
    v.amount2 = {0, 1, kW, kH};
    v.bounds = {0, kW, 0, kH};
    v.arm_l = {x - 70, 280, x - 75, 330};
    v.arm_r = {x + 70, 280, x + 75, 330};
    v.bust = {x, 200, 0, 1};
    v.bust2 = {1, 0, 100, 0.5f};
    v.bust5 = {x - 75, 340, x + 75, 340};
    return v;
}

// Stays within 120 ± 80, so 40 to 200, and fits a byte without wrapping.
double backdrop(double x, double y) {
    return 120 + 50 * std::sin(x * 0.23) * std::cos(y * 0.19) + 30 * std::sin((x - y) * 0.07);
}
// Takes coordinates relative to the person, so the pattern travels with them; its values stay
// within 35 to 225.
double clothes(double u, double v) {
    return 130 + 60 * std::cos(u * 0.31 + 1.0) * std::sin(v * 0.27) + 35 * std::cos((u + 2 * v) * 0.09);
}

// Luma frame `number`: each person's upper body (head to chest, luma pixels) drawn at its left
// edge in xs, its texture moving with it.
face_motion::LumaFrame frame(std::uint64_t number, const std::vector<double>& xs) {
    face_motion::LumaFrame f;
    f.frameNumber = number;
    f.width = kLumaW;
    f.height = kLumaH;
    f.luma.resize(std::size_t{kLumaW} * kLumaH);
    for (std::uint32_t y = 0; y < kLumaH; ++y)
        for (std::uint32_t x = 0; x < kLumaW; ++x) {
            double value = backdrop(x, y);
            // A later person covers an earlier one where they overlap, and the 100 * k offset
            // gives each a different stretch of the pattern, so the two don't look alike.
            for (size_t k = 0; k < xs.size(); ++k)
                if (x >= xs[k] && x < xs[k] + 60 && y >= 40 && y < 130)
                    value = clothes(x - xs[k] + 100.0 * double(k), y - 40);
            f.luma[std::size_t{y} * kLumaW + x] = static_cast<std::uint8_t>(std::lround(value));
        }
    return f;
}

TEST(BodyPlacement, ThePatchIsTheUpperBodyAndNoneWhileTheWarpIsOff) {
    const std::optional<Box4> patch = bodyPatch(person(200), kW, kH);
    ASSERT_TRUE(patch);
    // Shoulder to shoulder, from the top of the head to half a shoulder width below the neck.
    EXPECT_FLOAT_EQ((*patch)[0] * kW, 150.0f);
    // The top is the head's y less the head's half height, 150 - 55 = 95; the bottom is the neck
    // plus half of 100, 200 + 50 = 250, which gives the height of 155 below.
    EXPECT_FLOAT_EQ((*patch)[1] * kH, 95.0f);
    EXPECT_FLOAT_EQ((*patch)[2] * kW, 100.0f);
    EXPECT_FLOAT_EQ((*patch)[3] * kH, 155.0f);
    body_shape::BodyWarpValues off = person(200);
    off.amount2.y = 0;
    EXPECT_FALSE(bodyPatch(off, kW, kH)) << "the warp is off";
    body_shape::BodyWarpValues nothing = person(200);
    nothing.scale.x = 0;
    EXPECT_FALSE(bodyPatch(nothing, kW, kH)) << "no shoulder width";
    body_shape::BodyWarpValues outside = person(2000);
    EXPECT_FALSE(bodyPatch(outside, kW, kH)) << "outside the frame";
    EXPECT_FALSE(bodyPatch(person(200), 0, 0)) << "no frame";
}

// Two people seen on frame 1, placed in frame 4 of the history: the first swayed, the second stood.
struct Placed {
    std::vector<body_shape::BodyWarpValues> values;
    std::vector<face_motion::Placement> placements;
};

Placed placeTwo(const std::vector<double>& firstXs) {
    face_motion::History history;
    for (size_t k = 0; k < firstXs.size(); ++k)
        history.push(frame(k + 1, {firstXs[k], 220}));
    // These centres must match the first drawn frame: a left edge of 70 plus half the 60 width is
    // luma 100, so 200 in the frame, and 220 + 30 gives 500. Every firstXs therefore has to begin
    // with 70.
    Placed out{{person(200), person(500)}, {}};
    std::vector<Box4> patches;
    for (const body_shape::BodyWarpValues& v : out.values)
        patches.push_back(*bodyPatch(v, kW, kH));
    face_motion::FacePlacer placer;
    const int key = 0;
    out.placements = placer.place(history, &key, 1, firstXs.size(), patches);
    for (size_t k = 0; k < out.values.size(); ++k)
        placeBody(patches[k], out.placements[k], kW, kH, out.values[k]);
    return out;
}

TEST(BodyPlacement, TheWarpMovesWithItsPersonAndTheOtherStays) {
    // 9 luma pixels to the right: 18 pixels of the frame.
    const Placed placed = placeTwo({70, 73, 76, 79});
    ASSERT_TRUE(placed.placements[0].trusted);
    const body_shape::BodyWarpValues& moved = placed.values[0];
    const body_shape::BodyWarpValues seen = person(200);
    EXPECT_NEAR(moved.neck.x, seen.neck.x + 18, 1.5f);
    EXPECT_NEAR(moved.neck.y, seen.neck.y, 1.5f);
    for (const auto& [got, was] : {std::pair{moved.shoulders.x, seen.shoulders.x}, std::pair{moved.shoulders.z, seen.shoulders.z},
                                   std::pair{moved.head.z, seen.head.z}, std::pair{moved.arm_l.z, seen.arm_l.z},
                                   std::pair{moved.arm_r.x, seen.arm_r.x}, std::pair{moved.bust.x, seen.bust.x},
                                   std::pair{moved.bust5.z, seen.bust5.z}})
        EXPECT_NEAR(got, was + 18, 1.5f) << "every position of the body";
    EXPECT_EQ(moved.amount2.y, 1.0f) << "still drawn";
    EXPECT_EQ(moved.bounds.y, seen.bounds.y) << "the frame's own values stay";
    EXPECT_EQ(moved.amount2.z, seen.amount2.z);

    ASSERT_TRUE(placed.placements[1].trusted);
    EXPECT_NEAR(placed.values[1].neck.x, 500.0f, 0.5f) << "the second person stood still";
    EXPECT_NEAR(placed.values[1].shoulders.z, 550.0f, 0.5f);
}

TEST(BodyPlacement, APersonWhoJumpedLosesTheWarpAndTheOtherKeepsIt) {
    // From 72 to 140 is 68 luma pixels in one frame, more than the person's width of 60, so the
    // old and new positions don't overlap. At 142 the right edge is 202, still clear of the second
    // person at 220.
    const Placed placed = placeTwo({70, 72, 140, 142});
    EXPECT_FALSE(placed.placements[0].trusted);
    EXPECT_EQ(placed.values[0].amount2.y, 0.0f) << "no body warp where the person no longer is";
    EXPECT_TRUE(placed.placements[1].trusted);
    EXPECT_EQ(placed.values[1].amount2.y, 1.0f);
}

TEST(BodyPlacement, AZoomedPersonGrowsAboutThePatch) {
    const body_shape::BodyWarpValues seen = person(200);
    body_shape::BodyWarpValues v = seen;
    const Box4 patch = *bodyPatch(v, kW, kH); // centre (200, 172.5)
    // No shift, trusted, 1.1 times the size: the neck, 27.5 below the centre, goes to 172.5 +
    // 30.25 = 202.75, and the left shoulder from 150 to 145.
    placeBody(patch, {{0, 0}, true, 1.1f}, kW, kH, v);
    EXPECT_NEAR(v.neck.y, 172.5f + 1.1f * (200 - 172.5f), 1e-3f);
    EXPECT_NEAR(v.shoulders.x, 200 - 1.1f * 50, 1e-3f);
    EXPECT_NEAR(v.scale.x, 110.0f, 1e-3f) << "the shoulder width grows with the person";
    EXPECT_NEAR(v.head_axis.y, 55 * 1.1f, 1e-3f);
    EXPECT_NEAR(v.bust2.z, 110.0f, 1e-3f);
    EXPECT_EQ(v.scale.y, seen.scale.y) << "lengths in body scales follow the scale by themselves";
    EXPECT_EQ(v.neck.w, seen.neck.w) << "directions stay";
}

// The warp's shifts are sizes too: a person who came 10% nearer is slimmed, widened and lifted by
// 10% more pixels, each point of the body where it now is.
TEST(BodyPlacement, AZoomedPersonsWarpShiftsEachPointTenPercentFurther) {
    const body_shape::BodyWarpValues seen = person(320);
    body_shape::BodyWarpValues v = seen;
    const Box4 patch = *bodyPatch(v, kW, kH);
    // The patch holds left, top, width and height as fractions, so the centre has to be scaled
    // back to pixels.
    const float cx = (patch[0] + patch[2] / 2) * kW, cy = (patch[1] + patch[3] / 2) * kH;
    placeBody(patch, {{0, 0}, true, 1.1f}, kW, kH, v);
    float largest = 0;
    for (float x = 180; x <= 460; x += 7)
        for (float y = 110; y <= 300; y += 7) {
            const body_shape::WarpPoint before = body_shape::displacement({x, y}, seen);
            // Samples the same spot of the body after the zoom, so its distance from the centre
            // grows by 1.1 before the shifts are compared.
            const body_shape::WarpPoint after =
                body_shape::displacement({cx + 1.1f * (x - cx), cy + 1.1f * (y - cy)}, v);
            ASSERT_NEAR(after.x, 1.1f * before.x, 0.02f + 0.002f * std::abs(before.x)) << x << ", " << y;
            ASSERT_NEAR(after.y, 1.1f * before.y, 0.02f + 0.002f * std::abs(before.y)) << x << ", " << y;
            largest = std::max(largest, std::hypot(before.x, before.y));
        }
    // Without this the loop would also pass if every displacement were zero.
    EXPECT_GT(largest, 3.0f) << "the warp moves the body";
}

} // namespace
} // namespace orvane
