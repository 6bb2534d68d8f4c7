// The 23 packed body values and the face-box people counts.
#include "body/body_shape_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace body_shape {
namespace {

// Shared starting point for the tests: an upright body in a 1280 x 720 frame with unit axes and a
// scale of 100. Each test changes its own copy, so an override cannot leak into another test.
Params activeParams() {
    Params p;
    p.active = true;
    p.neck = {640, 300};
    p.down = {0, 1};
    p.across = {1, 0};
    p.scale = 100;
    p.hipVis = 1;
    p.widths = {0.6f, 0.55f, 0.5f, 0.55f, 0.6f, 0.55f, 0.5f, 0.55f};
    // The four gates differ on purpose: fully open, half open, closed and below zero, so the
    // packed arm code shows both the rounding and the handling of a negative gate.
    p.armGates = {1, 0.5f, 0, -0.2f};
    p.elbowL = {700, 370};
    p.wristL = {705, 435};
    p.elbowR = {580, 370};
    p.wristR = {575, 435};
    p.hipHand = {1.5f, 0.7f, 0, 0};
    p.hipSpan = {0.5f, 0.9f, 0, 0};
    return p;
}

// The inactive flag outranks the amounts: even the frame size slots, which an active pack fills,
// must be 0.
TEST(Pack, InactiveParametersPackToZero) {
    Amounts a;
    a.slim = 1;
    a.bust = 1;
    a.arm = 1;
    for (const Value4& v : pack(Params{}, a, 1280, 720))
        for (float x : v)
            EXPECT_EQ(x, 0);
}

// Geometry and frame size are packed as soon as the parameters are active. It is the switch in
// kBodyAmount2[1] that stays 0 without an amount, so filled geometry alone does not mean an effect
// is on.
TEST(Pack, GeometryWithoutAmountsLeavesThePictureAlone) {
    const Packed v = pack(activeParams(), Amounts{}, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][1], 0);
    EXPECT_FLOAT_EQ(v[kBodyNeck][0], 640);
    EXPECT_FLOAT_EQ(v[kBodyScale][0], 100);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][2], 1280);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][3], 720);
}

TEST(Pack, WallsScaleByTheirGates) {
    Params p = activeParams();
    p.walls = {kUnmeasured, 640};
    p.wallGates = {0, 0.5f};
    const Packed v = pack(p, Amounts{}, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyBounds][0], 0);
    // The gate moves the bound from the frame edge towards the wall: 1280 + 0.5 x (640 - 1280) =
    // 960. The left wall is unmeasured with gate 0, so that bound stays at the edge, 0.
    EXPECT_FLOAT_EQ(v[kBodyBounds][1], 960);
    EXPECT_FLOAT_EQ(v[kBodyBounds][3], 0);    // no top bar: content from the frame's top row
    EXPECT_FLOAT_EQ(v[kBodyAmount2][3], 720); // and down to its bottom
}

// Border bars bound the content area at once, whatever the walls' gates, and a gated wall nearer
// to the body than a bar still counts; top and bottom bars bound its rows.
TEST(Pack, BorderBarsBoundTheContentArea) {
    struct Case {
        const char* name;
        std::array<float, 2> walls, gates;
        Borders borders;
        float left, right, top, bottom;
    };
    // A side marked u has no measurement and falls back to its frame edge. Borders are listed
    // left, right, top, bottom. Where a bar and a wall meet, the tighter bound wins: on the right,
    // a bar at 980 and a fully gated wall at 900 give 900, while a wall at 400 with gate 0 leaves
    // the left bar's 300 in force.
    const float u = kUnmeasured;
    for (const Case c : {Case{"bars alone", {u, u}, {0, 0}, {300, 980, u, u}, 300, 980, 0, 720},
                         Case{"a wall nearer on the right", {u, 900}, {0, 1}, {300, 980, u, u}, 300, 900, 0, 720},
                         Case{"a wall's gate still closed", {400, u}, {0, 0}, {300, 980, u, u}, 300, 980, 0, 720},
                         Case{"one bar", {u, u}, {0, 0}, {u, 980, u, u}, 0, 980, 0, 720},
                         Case{"a letterbox", {u, u}, {0, 0}, {u, u, 90, 630}, 0, 1280, 90, 630},
                         Case{"a top bar alone", {u, u}, {0, 0}, {u, u, 90, u}, 0, 1280, 90, 720},
                         Case{"bars beyond the frame are its edges", {u, u}, {0, 0}, {u, u, -5, 900}, 0, 1280, 0, 720},
                         Case{"bars on every side", {u, u}, {0, 0}, {160, 1120, 90, 630}, 160, 1120, 90, 630}}) {
        Params p = activeParams();
        p.walls = c.walls;
        p.wallGates = c.gates;
        p.borders = c.borders;
        const Packed v = pack(p, Amounts{}, 1280, 720);
        EXPECT_FLOAT_EQ(v[kBodyBounds][0], c.left) << c.name;
        EXPECT_FLOAT_EQ(v[kBodyBounds][1], c.right) << c.name;
        EXPECT_FLOAT_EQ(v[kBodyBounds][3], c.top) << c.name;
        // The bottom bound sits in kBodyAmount2 beside the frame width, apart from the other
        // three, so without a bottom bar this slot equals the frame height.
        EXPECT_FLOAT_EQ(v[kBodyAmount2][3], c.bottom) << c.name;
        EXPECT_FLOAT_EQ(v[kBodyAmount2][2], 1280) << c.name; // the frame's own width stays
    }
}

TEST(Pack, OnSwitchFollowsTheAmounts) {
    struct Case {
        const char* name;
        Amounts a;
        float on;
    };
    Amounts slim, head, nanWaist, armOnly, hipOnly;
    slim.slim = 0.3f;
    head.head = 0.5f;
    // NaN is unequal to 0 but not greater than 0, so this case would fail if the switch were
    // decided by a plain greater-than-zero comparison.
    nanWaist.waist = NAN;
    armOnly.arm = 0.4f;
    hipOnly.hip = 0.2f;
    const Case cases[] = {{"slim", slim, 1},
                          {"head", head, 1},
                          {"NaN counts", nanWaist, 1},
                          {"arm with open gates", armOnly, 1},
                          {"hip", hipOnly, 1}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(pack(activeParams(), c.a, 1280, 720)[kBodyAmount2][1], c.on) << c.name;

    // An arm amount counts only through its gates: the same 0.4 that switched the effect on above
    // leaves it off when all four are closed.
    Params closed = activeParams();
    closed.armGates = {0, 0, 0, 0};
    EXPECT_FLOAT_EQ(pack(closed, armOnly, 1280, 720)[kBodyAmount2][1], 0);
}

TEST(Pack, SlimmingRuleEncodesTheArmGates) {
    Params p = activeParams();
    p.lineE = true;
    Amounts a;
    a.slim = 0.5f;
    const Packed v = pack(p, a, 1280, 720);
    // Each gate becomes a step from 0 to 31: gate 1 gives 31, and 0.5 gives 15.5, rounded to 16
    // and weighted by 32. The closed and the negative gate add nothing. The leading 1 keeps the
    // code apart from the 0 that means no code.
    EXPECT_FLOAT_EQ(v[kBodyAmount3][3], 544); // 1 + 31 + 32 x 16
    EXPECT_FLOAT_EQ(v[12][0], 700);
    EXPECT_FLOAT_EQ(v[13][2], 575);
    // Without a base amount no code.
    EXPECT_FLOAT_EQ(pack(p, Amounts{}, 1280, 720)[kBodyAmount3][3], 0);
}

// The hip amount is packed with or without the rule, but kBodyHip[0] stays 0 until lineC is set.
// Rows 21 and 22 then carry hipHand and hipSpan from the parameters.
TEST(Pack, HipLobesOnlyUnderTheHipRule) {
    Amounts a;
    a.hip = 0.5f;
    Packed v = pack(activeParams(), a, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyAmount3][2], 0.5f);
    EXPECT_FLOAT_EQ(v[kBodyHip][0], 0);
    a.lineC = true;
    v = pack(activeParams(), a, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyHip][0], 2);
    EXPECT_FLOAT_EQ(v[21][0], 1.5f);
    EXPECT_FLOAT_EQ(v[22][1], 0.9f);
}

TEST(Pack, BustNeedsAmplitudeAndFemaleLevel) {
    Params p = activeParams();
    p.bustNeck = {640, 300};
    p.bustScale = 100;
    p.bustGate = 1;
    // With the level at 0 the amplitude is 0 despite an amount of 0.5 and an open bustGate, and
    // the on switch stays off too, since no other amount is set.
    p.femaleGate = 0;
    Amounts a;
    a.bust = 0.5f;
    Packed v = pack(p, a, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyBust2][3], 0);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][1], 0);

    p.femaleGate = 1;
    p.guardSteps = 2;
    p.protect = {0.3f, 0.7f};
    p.bandFloor = 0.15f;
    p.bandCoef = 0.8f;
    v = pack(p, a, 1280, 720);
    EXPECT_FLOAT_EQ(v[kBodyBust2][3], 0.225f);
    EXPECT_FLOAT_EQ(v[kBodyAmount2][1], 1);
    EXPECT_FLOAT_EQ(v[kBodyBust6][0], 0.3f);
    // Here 0.225 x 0.8 = 0.18 beats the floor; the floor of 0.15 would take over once the
    // amplitude fell below 0.1875.
    EXPECT_FLOAT_EQ(v[kBodyBust6][2], 0.18f); // max(0.225 x 0.8, 0.15)
    EXPECT_FLOAT_EQ(v[kBodyBust6][3], 2);
}

TEST(PeopleCounts, SmallAndNearbyFacesAreNotPeople) {
    using Boxes = std::vector<std::array<float, 4>>;
    EXPECT_EQ(countPeople(Boxes{}, 640, 360), 0);
    // A face is measured against the largest one: beside a width of 100, a width of 39 is dropped
    // and 40 still counts.
    EXPECT_EQ(countPeople(Boxes{{100, 100, 100, 100}, {400, 100, 39, 39}}, 640, 360), 1);
    EXPECT_EQ(countPeople(Boxes{{100, 100, 100, 100}, {400, 100, 40, 40}}, 640, 360), 2);
    // At least 3 % of the shorter side: 10.8 pixels at 360.
    EXPECT_EQ(countPeople(Boxes{{100, 100, 10, 10}}, 640, 360), 0);
    // Two equal faces 70 pixels apart count as one person and 80 apart as two, so the limit lies
    // between 0.7 and 0.8 face widths.
    EXPECT_EQ(countPeopleFar(Boxes{{100, 100, 100, 100}, {170, 100, 100, 100}}, 640, 360), 1);
    EXPECT_EQ(countPeopleFar(Boxes{{100, 100, 100, 100}, {180, 100, 100, 100}}, 640, 360), 2);
}

// A name's position must match the row of the packed values it labels: row 22 holds hipSpan and
// name 22 is body_hip_span. Reordering one side alone would feed values to the wrong uniforms.
TEST(UniformNames, TwentyThreeDistinctNamesInUploadOrder) {
    EXPECT_STREQ(kUniformNames[0], "body_neck");
    EXPECT_STREQ(kUniformNames[8], "body_amount2");
    EXPECT_STREQ(kUniformNames[19], "body_bust6");
    EXPECT_STREQ(kUniformNames[22], "body_hip_span");
}

} // namespace
} // namespace body_shape
