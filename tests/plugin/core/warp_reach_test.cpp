// Where the warps can move pixels: outside the region the filter works out, the body model moves no
// pixel centre by the neglected length or more and the face grids move none at all, for bodies of
// every kind of stage, turned and faded; values that give no bound give no region.
#include "core/render/draw/draw_region.h"
#include "core/render/draw/warp_reach.h"
#include "effect_reference/warp.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "stage_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// A NaN compares false with everything, itself included, so a range check that looks for bad
// values with a plain less-than lets it through. The cases below use it for values that must give
// no bound.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using body_shape::BodyWarpValues;
using orvane::LaterStageValues;
using orvane::PixelRect;

// The body is made for a 320 x 180 frame and drawn on one twice as large, so that much of the
// frame lies beyond its reach.
constexpr uint32_t kBodyWidth = 320;
constexpr uint32_t kBodyHeight = 180;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// Left and top belong to the rectangle, right and bottom do not, the same half-open form that span
// builds below. With left 0 and right 2, pixels 0 and 1 are inside and 2 is outside, and a
// rectangle with left equal to right holds no pixel.
bool inside(const PixelRect& r, uint32_t x, uint32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Writes one direction into the neck, head axis and bust as a sine and cosine pair, so each stays
// a unit vector; a direction that is not a unit gets no reach at all, as a later test shows. The x
// and y of neck, head_axis and bust keep their values. bust2 takes the cosine and the negated
// sine. For an angle of 0.4 the pair is about 0.389 and 0.921. The argument is a copy, so the
// caller's body stays as it was.
BodyWarpValues turned(BodyWarpValues b, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    b.neck.z = s;
    b.neck.w = c;
    b.head_axis.z = s;
    b.head_axis.w = c;
    b.bust.z = s;
    b.bust.w = c;
    b.bust2.x = c;
    b.bust2.y = -s;
    return b;
}

// A change laid over the values of bodyAt. It may set single fields or replace the whole body, as
// the cases built on fullBody do.
struct BodyCase {
    const char* name;
    std::function<void(BodyWarpValues&)> set;
};

// Takes the reach from bodyWarpReach, rounds it out to whole pixels and then asks the reference
// displacement about each pixel centre of the frame. The longest shift is kept apart for inside
// and outside, so one pass checks both that the bound holds and that the case does something. The
// area check, below 115200 of the 230400 pixels, keeps a bound that simply covers the frame from
// passing.
TEST(WarpReach, NoPixelOutsideTheBodyRegionMovesByTheNeglectedLength) {
    const BodyCase cases[] = {
        {"slimming, waist and shoulders",
         [](BodyWarpValues& b) {
             // Amounts of both signs, since a stage that pushes outward can reach other pixels
             // than one that pulls inward.
             b.amount = {1.0f, 1.0f, 0.8f, -0.7f};
             b.amount3 = {0.5f, -0.6f, 0.0f, 0.0f};
         }},
        {"widening with the hip as a row amount",
         [](BodyWarpValues& b) {
             b.amount = {-1.0f, -1.0f, 0.0f, 0.0f};
             b.amount3.z = 0.9f;
         }},
        {"every stage", [](BodyWarpValues& b) { b = orvane::test::fullBody(kBodyWidth, kBodyHeight); }},
        {"every stage, turned",
         [](BodyWarpValues& b) { b = turned(orvane::test::fullBody(kBodyWidth, kBodyHeight), 0.4f); }},
        {"half faded, two lobes without a hand",
         [](BodyWarpValues& b) {
             b = orvane::test::fullBody(kBodyWidth, kBodyHeight);
             // Starts from the full body and lowers one scale value, so the bound is tried with
             // the stages still set but weakened.
             b.scale.z = 0.5f;
             b.hip.x = 1.0f;
         }},
        {"hand on the hip at a low fade",
         [](BodyWarpValues& b) {
             b = orvane::test::fullBody(kBodyWidth, kBodyHeight);
             b.scale.w = 0.05f;
         }},
        {"small head alone", [](BodyWarpValues& b) { b.amount2.x = 1.0f; }},
        {"arms alone",
         [](BodyWarpValues& b) {
             b.arm = {1.0f, -1.0f, 0.7f, 0.9f};
         }},
        {"bust alone",
         [](BodyWarpValues& b) {
             // Copies just the bust fields from the full body, so the other stages keep what
             // bodyAt gave them and cannot widen the reach for this case.
             const BodyWarpValues full = orvane::test::fullBody(kBodyWidth, kBodyHeight);
             b.bust = full.bust;
             b.bust2 = full.bust2;
             b.bust6.w = 2.0f;
         }},
        {"arm-keep rule with slimming",
         [](BodyWarpValues& b) {
             b.amount = {1.0f, 0.0f, 0.0f, 0.0f};
             // Borrows this one value from the full body, while the amounts around it are set here
             // by hand.
             b.amount3.w = orvane::test::fullBody(kBodyWidth, kBodyHeight).amount3.w;
         }},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        LaterStageValues later;
        // The body is built again for each case, so no setting carries over from the one before.
        later.body = orvane::test::bodyAt(kBodyWidth, kBodyHeight);
        c.set(later.body);
        // The result has two separate answers: no value means that no bound could be found, while
        // an empty reach means that nothing moves. Both are asserted because the lines below read
        // through the optional.
        const auto reach = orvane::bodyWarpReach(later.body, orvane::kNeglectedShift);
        ASSERT_TRUE(reach.has_value());
        ASSERT_FALSE(reach->empty());
        // Rounds outward, floor for the low side and ceil for the high one, so a pixel the reach
        // touches partly still counts as inside. The clamp comes before the cast because
        // converting a negative double to an unsigned integer is undefined. On the 640 wide axis,
        // -3.2 to 100.1 becomes 0 to 101, and a high side of 700 becomes 640.
        const auto span = [](double lo, double hi, uint32_t size) {
            return std::pair<uint32_t, uint32_t>{uint32_t(std::clamp(std::floor(lo), 0.0, double(size))),
                                                 uint32_t(std::clamp(std::ceil(hi), 0.0, double(size)))};
        };
        const auto [left, right] = span(reach->left, reach->right, kWidth);
        const auto [top, bottom] = span(reach->top, reach->bottom, kHeight);
        const std::optional<PixelRect> region = PixelRect{left, top, right, bottom};
        // Far from the whole frame, or the bound tells nothing.
        EXPECT_LT(double(region->area()), 0.5 * kWidth * kHeight);
        float longestOutside = 0.0f;
        float longestInside = 0.0f;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                // The half added to x and y asks at the pixel's centre, so pixel 0 is measured at
                // 0.5.
                const auto d = body_shape::displacement({float(x) + 0.5f, float(y) + 0.5f}, later.body);
                // A reference to one of the two maxima, so the update below writes to whichever
                // side the pixel lies on.
                float& longest = inside(*region, x, y) ? longestInside : longestOutside;
                longest = std::max(longest, std::hypot(d.x, d.y));
            }
        // Strictly below: a pixel outside may still move a little, but not by the length that was
        // given to bodyWarpReach.
        EXPECT_LT(longestOutside, float(orvane::kNeglectedShift));
        // Without this a case whose settings moved nothing would pass the check above for no
        // reason.
        EXPECT_GT(longestInside, 0.5f); // the case moves something
    }
}

// The face grids get a stricter rule than the body: a pixel outside the region may not move at
// all, so shifts are compared with exact zero and no neglected length comes in. The area limit is
// 4608 of the 6144 pixels.
TEST(WarpReach, FaceGridsMoveNothingOutsideTheirRegion) {
    constexpr uint32_t w = 96, h = 64;
    struct Case {
        const char* name;
        std::function<void(orvane::effect::MainEffectValues&)> set;
    };
    const Case cases[] = {
        {"one slimming grid", [](auto& v) { orvane::test::setFaceSlimming(v, w, h, 1.0f); }},
        {"a turned shaping grid", [](auto& v) { orvane::test::setFaceShaping(v, w, h); }},
        {"both",
         [](auto& v) {
             orvane::test::setFaceSlimming(v, w, h, 1.0f);
             orvane::test::setFaceShaping(v, w, h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::effect::MainEffectValues v = orvane::test::neutralValues(w, h);
        c.set(v);
        // The region and the reference shifts come from the same values v, converted here to the
        // form warpDrawRegion takes. Changing v between the two would compare different warps.
        const auto region = orvane::warpDrawRegion(orvane::test::laterValuesOf(v), w, h);
        ASSERT_TRUE(region.has_value());
        EXPECT_LT(double(region->area()), 0.75 * w * h);
        size_t moved = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const orvane::effect::float2 p{float(x) + 0.5f, float(y) + 0.5f};
                const auto slim = orvane::effect::faceSlimShift(v, p);
                const auto shape = orvane::effect::faceShapeShift(v, p);
                const bool moves = slim.x != 0.0f || slim.y != 0.0f || shape.x != 0.0f || shape.y != 0.0f;
                moved += moves ? 1u : 0u;
                if (moves) {
                    // A fatal check, so the first stray pixel ends the test with its position
                    // instead of reporting thousands of them.
                    ASSERT_TRUE(inside(*region, x, y)) << x << ", " << y;
                }
            }
        // Guards against a grid that moves no pixel, for which the loop would have checked
        // nothing.
        EXPECT_GT(moved, 0u);
    }
}

// Each case spoils one thing the bound relies on, and the answer must be no value rather than an
// empty reach, which would claim that nothing moves. The end of the test shows the opposite: a
// full body with amount2.y at zero has a known reach, and it is empty.
TEST(WarpReach, BodyValuesWithoutABoundGiveNoReach) {
    struct Case {
        const char* name;
        std::function<void(BodyWarpValues&)> set;
    };
    const Case cases[] = {
        {"value not finite", [](BodyWarpValues& b) { b.arm_l.z = nan; }},
        {"direction not a unit", [](BodyWarpValues& b) { b.neck.w = 2.0f; }},
        {"width below zero", [](BodyWarpValues& b) { b.wneg.y = -0.1f; }},
        {"head ellipse without direction",
         [](BodyWarpValues& b) {
             // The head amount is turned on together with the zero direction, so that the head
             // ellipse is in use when its axis has no length.
             b.amount2.x = 1.0f;
             b.head_axis.z = 0.0f;
             b.head_axis.w = 0.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyWarpValues b = orvane::test::bodyAt(kBodyWidth, kBodyHeight);
        c.set(b);
        EXPECT_FALSE(orvane::bodyWarpReach(b, orvane::kNeglectedShift).has_value());
    }
    BodyWarpValues off = orvane::test::fullBody(kBodyWidth, kBodyHeight);
    off.amount2.y = 0.0f;
    const auto reach = orvane::bodyWarpReach(off, orvane::kNeglectedShift);
    ASSERT_TRUE(reach.has_value());
    EXPECT_TRUE(reach->empty());
}

// Tells a known region from an unknown one at the level of warpDrawRegion. A body left on gives no
// region here, although bodyWarpReach can bound it; with the body off and no grids the region is
// known and empty.
TEST(WarpReach, ValuesWithoutABoundGiveNoRegion) {
    struct Case {
        const char* name;
        std::function<void(LaterStageValues&)> set;
        bool known;
    };
    const Case cases[] = {
        {"nothing on", [](LaterStageValues& v) { v = LaterStageValues{}; }, true},
        {"body switched off", [](LaterStageValues& v) { v.body.amount2.y = 0.0f; }, true},
        {"multi-person field", [](LaterStageValues& v) { v.bodyMulti.x = 1.0f; }, false},
        {"body warp", [](LaterStageValues&) {}, false},
        {"shaping grid with parallel axes",
         [](LaterStageValues& v) {
             // The body is switched off first, because a body left on gives no region by itself
             // and would hide what the grid does.
             v.body.amount2.y = 0.0f;
             v.faceShapeOn = {1.0f, 1.0f, 0.0f, 0.0f};
             v.faceShapeOrigins[0] = {10.0f, 10.0f, 1.0f, 0.0f};
             // The second axis is twice the first, so the determinant 0.01 * 0.04 - 0.02 * 0.02 is
             // zero on paper and the grid's mapping cannot be inverted to find the pixels it
             // covers.
             v.faceShapeAxes[0] = {0.01f, 0.02f, 0.02f, 0.04f};
         },
         false},
        {"slimming grid not finite",
         [](LaterStageValues& v) {
             v.body.amount2.y = 0.0f;
             v.faceSlim = {1.0f, 1.0f, 0.0f, 0.0f};
             v.faceSlimRects[0] = {0.0f, nan, 10.0f, 10.0f};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaterStageValues later;
        later.body = orvane::test::bodyAt(kBodyWidth, kBodyHeight);
        c.set(later);
        const auto region = orvane::warpDrawRegion(later, kWidth, kHeight);
        EXPECT_EQ(region.has_value(), c.known);
        // Each known case here has nothing that warps, so its region must hold no pixels.
        if (region && c.known) {
            EXPECT_TRUE(region->empty());
        }
    }
}

} // namespace
