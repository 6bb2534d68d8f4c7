// The body warp's displacement model at its branches: the switch, slimming and widening bounds,
// head protection and small head, the limit, the edges, the arm-keep code and rule, arms, bust and
// its guard, the hip lobes with and without a hand; and a finite answer for any finite input.
#include "body/body_displacement.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using body_shape::BodyWarpValues;
using body_shape::WarpPoint;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

WarpPoint at(const BodyWarpValues& b, float u, float v) {
    // A point u scales across and v scales down from the neck root.
    const float s = b.scale.x;
    return {b.neck.x + b.neck.w * u * s - 0.0f * v, b.neck.y + b.neck.w * v * s};
}

float lengthOf(WarpPoint d) {
    return std::hypot(d.x, d.y);
}

BodyWarpValues body() {
    return orvane::test::bodyAt(kWidth, kHeight);
}

TEST(BodyWarpModel, SwitchOffMovesNothing) {
    BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
    b.amount2.y = 0.0f;
    for (float x = 0.0f; x < kWidth; x += 97.0f)
        for (float y = 0.0f; y < kHeight; y += 53.0f) {
            const WarpPoint d = body_shape::displacement({x, y}, b);
            ASSERT_EQ(d.x, 0.0f);
            ASSERT_EQ(d.y, 0.0f);
        }
}

TEST(BodyWarpModel, SwitchOnWithNoAmountsMovesNothing) {
    const BodyWarpValues b = body();
    for (float x = 0.0f; x < kWidth; x += 97.0f)
        for (float y = 0.0f; y < kHeight; y += 53.0f)
            EXPECT_EQ(lengthOf(body_shape::displacement({x, y}, b)), 0.0f) << x << ", " << y;
}

// Inside the outline a row moves by u c / (1 - c) scales, c the row amount.
TEST(BodyWarpModel, RowAmountIsBoundedBothWays) {
    struct Row {
        float slimming, waist, largestC;
    };
    for (const Row row : {Row{1.0f, 1.0f, 0.24f}, Row{-1.0f, -1.0f, -0.10f}}) {
        BodyWarpValues b = body();
        b.amount.x = row.slimming;
        b.amount.y = row.waist;
        const float v = 0.67f * b.scale.y; // the waist row
        const float u = 0.2f;              // well inside the outline
        const WarpPoint d = body_shape::displacement(at(b, u, v), b);
        const float expected = u * row.largestC / (1.0f - row.largestC) * b.scale.x;
        EXPECT_NEAR(d.x, expected, 1e-3f) << row.slimming;
        // The body axis never moves sideways.
        EXPECT_NEAR(body_shape::displacement(at(b, 0.0f, v), b).x, 0.0f, 1e-6f);
    }
}

TEST(BodyWarpModel, InsideTheHeadOnlyTheSmallHeadActs) {
    BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
    b.amount2.x = 0.0f;
    const WarpPoint centre{b.head.z, b.head.w};
    const WarpPoint inHead{centre.x + 0.3f * b.head_axis.x, centre.y - 0.3f * b.head_axis.y};
    EXPECT_EQ(lengthOf(body_shape::displacement(inHead, b)), 0.0f);
    b.amount2.x = 0.5f;
    const WarpPoint d = body_shape::displacement(inHead, b);
    EXPECT_NEAR(d.x, (inHead.x - b.head.x) * 0.5f * body_shape::kSmallHeadGain, 1e-4f);
    EXPECT_NEAR(d.y, (inHead.y - b.head.y) * 0.5f * body_shape::kSmallHeadGain, 1e-4f);
}

TEST(BodyWarpModel, LongShiftsAreCutToTheLimit) {
    BodyWarpValues b = body();
    b.amount2.x = 200.0f; // an absurd small head
    float longest = 0.0f;
    for (float x = 0.0f; x < kWidth; x += 17.0f)
        for (float y = 0.0f; y < kHeight; y += 13.0f)
            longest = std::max(longest, lengthOf(body_shape::displacement({x, y}, b)));
    EXPECT_NEAR(longest, body_shape::kLimit * b.scale.x, 1e-2f);
}

TEST(BodyWarpModel, FrameEdgesStopSamplingOutsideThePicture) {
    for (const float hip : {0.0f, 1.0f}) {
        BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
        b.bounds = {0.0f, static_cast<float>(kWidth), 0.0f, 0.0f};
        b.hip.x = hip;
        for (float y = 0.0f; y < kHeight; y += 7.0f) {
            const WarpPoint left = body_shape::displacement({0.0f, y}, b);
            const WarpPoint right = body_shape::displacement({static_cast<float>(kWidth), y}, b);
            // Never toward or past the border it sits on.
            EXPECT_GE(left.x, 0.0f) << hip << " " << y;
            EXPECT_LE(right.x, 0.0f) << hip << " " << y;
            if (hip == 0.0f) {
                EXPECT_EQ(left.x, 0.0f);
                EXPECT_EQ(right.x, 0.0f);
            }
        }
        for (float x = 0.0f; x < kWidth; x += 7.0f)
            EXPECT_EQ(body_shape::displacement({x, 0.0f}, b).y, 0.0f);
    }
}

// Bars above and below the picture (a letterbox) are its top and bottom edges: nothing on or beyond
// them moves up or down, while the head between them still does.
TEST(BodyWarpModel, LetterboxBarsStopSamplingAsTheFrameEdgesDo) {
    BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
    b.amount2.x = 1.0f; // a smaller head: its pixels move up and down
    const float head = b.head.w;
    b.bounds.w = head - 0.5f * b.head_axis.y;  // the top bar ends just above the head's centre
    b.amount2.w = b.neck.y + 1.0f * b.scale.x; // the bottom bar begins at the chest
    float moved = 0.0f;
    for (float x = 0.0f; x < kWidth; x += 5.0f)
        for (float y = 0.0f; y < kHeight; y += 3.0f) {
            const float dy = body_shape::displacement({x, y}, b).y;
            if (y <= b.bounds.w || y >= b.amount2.w)
                EXPECT_EQ(dy, 0.0f) << x << ", " << y;
            else
                moved = std::max(moved, std::abs(dy));
        }
    EXPECT_GT(moved, 0.5f) << "the head between the bars still moves";
}

// Slimming at full strength, waist and widening alike: the outline moves, the background right
// beside it follows, and from kNearBand scales beyond the outline (or three times the outline's
// shift when that is longer) nothing moves at all, on every row of the body. With the rows scaled
// about the axis the background never folds: each row's sample positions keep their order.
TEST(BodyWarpModel, TheWarpFadesToNothingJustBesideTheBody) {
    struct Case {
        const char* name;
        float slimming, waist;
    };
    for (const Case c :
         {Case{"slimming", 1.0f, 0.0f}, Case{"slimming and waist", 1.0f, 1.0f}, Case{"widening", -1.0f, -1.0f}}) {
        BodyWarpValues b = body();
        b.amount.x = c.slimming;
        b.amount.y = c.waist;
        const float s = b.scale.x;
        for (const float v : {0.3f, 0.67f * b.scale.y, b.scale.y}) {
            for (const float side : {1.0f, -1.0f}) {
                const body_shape::WarpQuad& w4 = side > 0 ? b.wpos : b.wneg;
                // Half-width at this row, as the model has it (between the listed half-widths).
                float outline = 0.0f;
                for (float u = 0.0f; u < 1.5f; u += 0.002f)
                    if (std::abs(body_shape::displacement(at(b, side * u, v), b).x) > 0.0f)
                        outline = u;
                const float widest = std::max({w4.x, w4.y, w4.z, w4.w});
                EXPECT_LT(outline, std::max(widest + body_shape::kNearBand, 1.5f * widest) + 0.01f)
                    << c.name << " v " << v << " side " << side << ": moved out to " << outline;
                const float edge = 0.9f * std::min({w4.x, w4.y, w4.z, w4.w});
                EXPECT_GT(std::abs(body_shape::displacement(at(b, side * edge, v), b).x), 0.01f * s)
                    << c.name << " v " << v << ": the outline moves";
                float previous = -1e9f;
                for (float u = -1.5f; u <= 1.5f; u += 0.002f) {
                    const WarpPoint p = at(b, u, v);
                    const float sampled = p.x + body_shape::displacement(p, b).x;
                    EXPECT_GT(sampled, previous) << c.name << " v " << v << " u " << u;
                    previous = sampled;
                }
            }
        }
        // Well away from the body (a scale beside the widest half-width) nothing moves anywhere.
        for (float y = 0.0f; y < kHeight; y += 9.0f)
            for (const float side : {1.0f, -1.0f}) {
                const float x = b.neck.x + side * (0.52f + body_shape::kNearBand + 0.05f) * s;
                for (float dx = 0.0f; dx < 0.6f * s; dx += 11.0f)
                    ASSERT_EQ(lengthOf(body_shape::displacement({x + side * dx, y}, b)), 0.0f)
                        << c.name << " at " << x + side * dx << ", " << y;
            }
    }
}

// A pillarbox: the content area's edges stand in for the frame's. Nothing inside a bar moves and
// sampling never reaches into one, while the body between the bars is still slimmed.
TEST(BodyWarpModel, NothingMovesInsideABorderBar) {
    for (const float hip : {0.0f, 2.0f}) {
        BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
        b.hip.x = hip;
        const float s = b.scale.x;
        // Bars beside a content area just wider than the body's reach.
        b.bounds.x = b.neck.x - 1.1f * s;
        b.bounds.y = b.neck.x + 1.1f * s;
        for (float y = 0.0f; y < kHeight; y += 5.0f) {
            for (float x = 0.0f; x <= b.bounds.x; x += 3.0f)
                ASSERT_EQ(body_shape::displacement({x, y}, b).x, 0.0f) << hip << " left bar " << x << ", " << y;
            for (float x = b.bounds.y; x <= kWidth; x += 3.0f)
                ASSERT_EQ(body_shape::displacement({x, y}, b).x, 0.0f) << hip << " right bar " << x << ", " << y;
            for (float x = b.bounds.x; x <= b.bounds.y; x += 3.0f) {
                const float sampled = x + body_shape::displacement({x, y}, b).x;
                ASSERT_GE(sampled, b.bounds.x) << hip << " " << x << ", " << y;
                ASSERT_LE(sampled, b.bounds.y) << hip << " " << x << ", " << y;
            }
        }
        EXPECT_GT(std::abs(body_shape::displacement(at(b, 0.4f, 0.67f * b.scale.y), b).x), 0.01f * s) << hip;
    }
}

TEST(BodyWarpModel, ArmKeepCodeCarriesFourGates) {
    struct Code {
        float code;
        std::array<float, 4> gates;
    };
    for (const Code c :
         {Code{0.0f, {0, 0, 0, 0}}, Code{-3.0f, {0, 0, 0, 0}}, Code{1.0f + 31.0f, {1, 0, 0, 0}},
          Code{1.0f + 31.0f * 32.0f, {0, 1, 0, 0}}, Code{1.0f + 16.0f * 32768.0f, {0, 0, 0, 16.0f / 31.0f}},
          Code{1.0f + 31.0f + 31.0f * 32.0f + 31.0f * 1024.0f + 31.0f * 32768.0f, {1, 1, 1, 1}},
          Code{1.0f + 31.0f + 0.2f, {1, 0, 0, 0}}})
        EXPECT_EQ(body_shape::armKeepGates(c.code), c.gates) << c.code;
}

TEST(BodyWarpModel, ArmKeepRuleActsOnlyWhileRowsNarrow) {
    BodyWarpValues plain = orvane::test::fullBody(kWidth, kHeight);
    plain.hip = {};
    plain.arm = {};
    plain.bust2.w = 0.0f;
    plain.amount3.w = 0.0f;
    BodyWarpValues kept = plain;
    kept.amount3.w = orvane::test::fullBody(kWidth, kHeight).amount3.w;
    // A point on the left forearm, beside the body: the rule moves the arm differently.
    const WarpPoint onArm{0.5f * (kept.arm_l.x + kept.arm_l.z), 0.5f * (kept.arm_l.y + kept.arm_l.w)};
    EXPECT_GT(std::abs(body_shape::displacement(onArm, kept).x - body_shape::displacement(onArm, plain).x), 0.01f);
    // Widening rows skip the rule: the result is the plain one.
    plain.amount = {-0.8f, -0.5f, 0.0f, 0.0f};
    kept.amount = plain.amount;
    for (float x = 0.0f; x < kWidth; x += 41.0f)
        for (float y = 0.0f; y < kHeight; y += 37.0f) {
            const WarpPoint a = body_shape::displacement({x, y}, plain);
            const WarpPoint b = body_shape::displacement({x, y}, kept);
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
        }
}

TEST(BodyWarpModel, ArmSlimmingNarrowsByNinePercentOfTheRadius) {
    const WarpPoint shoulder{0.0f, 0.0f}, elbow{0.0f, 100.0f}, wrist{0.0f, 200.0f};
    const float s = 100.0f;
    EXPECT_EQ(lengthOf(body_shape::armShift({5.0f, 50.0f}, shoulder, elbow, wrist, 0.0f, 0.0f, s, 1.0f)), 0.0f);
    // Halfway down the upper arm, on the narrowed outline: it samples from the old outline.
    const float R = 0.15f + (0.12f - 0.15f) * 0.5f;
    const float c = body_shape::kArmGain;
    const WarpPoint edge{R * (1.0f - c) * s, 50.0f};
    const WarpPoint d = body_shape::armShift(edge, shoulder, elbow, wrist, 1.0f, 0.0f, s, 1.0f);
    EXPECT_NEAR(d.x, R * c, 2e-3f); // body scales
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
}

TEST(BodyWarpModel, BustGuardSparesTheHands) {
    BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
    // The left guard's hand right on the left bust's centre.
    const float s = b.bust2.z;
    const WarpPoint centre{b.bust.x + b.bust2.x * 0.235f * s, b.bust.y + 0.48f * s};
    const WarpPoint nearCentre{centre.x + 0.1f * s, centre.y + 0.05f * s};
    b.bust3 = {centre.x, centre.y - 0.6f * s, centre.x, centre.y};
    b.bust5.x = centre.x;
    b.bust5.y = centre.y + 0.1f * s;
    b.bust6 = {1.0f, 0.0f, 0.12f, 1.0f};
    EXPECT_EQ(body_shape::bustGuard(nearCentre, b), 0.0f);
    EXPECT_EQ(lengthOf(body_shape::bustShift(nearCentre, b)), 0.0f);
    b.bust6.x = 0.5f;
    BodyWarpValues unguarded = b;
    unguarded.bust6 = {};
    const WarpPoint half = body_shape::bustShift(nearCentre, b);
    const WarpPoint full = body_shape::bustShift(nearCentre, unguarded);
    EXPECT_GT(lengthOf(full), 0.0f);
    EXPECT_NEAR(half.x, 0.5f * full.x, 1e-5f);
    EXPECT_NEAR(half.y, 0.5f * full.y, 1e-5f);
}

TEST(BodyWarpModel, HipHandWithoutWeightLeavesTheLobes) {
    BodyWarpValues lobes = orvane::test::fullBody(kWidth, kHeight);
    lobes.hip.x = 1.0f;
    BodyWarpValues hand = lobes;
    hand.hip.x = 2.0f;
    hand.hip_hand = {1.75f, 0.0f, 1.9f, 0.0f};
    for (float x = 0.0f; x < kWidth; x += 41.0f)
        for (float y = 0.0f; y < kHeight; y += 37.0f) {
            const WarpPoint a = body_shape::displacement({x, y}, lobes);
            const WarpPoint b = body_shape::displacement({x, y}, hand);
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
        }
    // With its weight the hand's block moves differently.
    hand.hip_hand = orvane::test::fullBody(kWidth, kHeight).hip_hand;
    float largest = 0.0f;
    for (float x = 0.0f; x < kWidth; x += 11.0f)
        for (float y = 0.0f; y < kHeight; y += 11.0f)
            largest = std::max(largest, std::abs(body_shape::displacement({x, y}, hand).x -
                                                 body_shape::displacement({x, y}, lobes).x));
    EXPECT_GT(largest, 0.1f);
}

TEST(BodyWarpModel, AnyFiniteInputGivesAFiniteShift) {
    std::mt19937 random(7);
    const std::array<float, 9> extremes = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 1.0f};
    std::uniform_real_distribution<float> ordinary(-3000.0f, 3000.0f);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<size_t> extreme(0, extremes.size() - 1);
    auto value = [&] { return pick(random) == 0 ? extremes[extreme(random)] : ordinary(random); };
    for (int round = 0; round < 3000; ++round) {
        BodyWarpValues b = orvane::test::fullBody(kWidth, kHeight);
        auto quads = body_shape::toQuads(b);
        for (auto& q : quads)
            for (float* f : {&q.x, &q.y, &q.z, &q.w})
                if (pick(random) == 0)
                    *f = value();
        b = body_shape::fromQuads(quads);
        b.amount2.y = 1.0f;
        const WarpPoint d = body_shape::displacement({value(), value()}, b);
        ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y)) << round;
    }
}

} // namespace
