/*
 * Pins how a comma-separated text becomes a BustGuardTune and how that in turn becomes the body
 * tracker's GuardTune. The first three numbers stand or fall together, while later fields are read
 * one by one until the text stops fitting. Numbers out of range are clamped, not refused. The last
 * test sends parsed text on through trackerTune, so the order of the fields is checked right up to
 * the tracker's struct.
 */
#include "core/render/decisions/bust_guard.h"

#include <gtest/gtest.h>

using ov::line_d::BustGuardTune;
using ov::line_d::parseBustGuardTune;
using ov::line_d::trackerTune;

namespace {

// Fields after the third keep their defaults, as they must when the text holds only three numbers.
BustGuardTune tune(float floor, float gain, int steps) {
    BustGuardTune t;
    t.bandFloor = floor;
    t.bandGain = gain;
    t.flowSteps = steps;
    return t;
}

} // namespace

// A NaN among the three gives the defaults, but infinity is clamped: 1e999 ends at the ceiling of
// 0.6.
TEST(BustGuardTune, FirstThreeNumbersOrAllDefaults) {
    const BustGuardTune defaults;
    const std::pair<const char*, BustGuardTune> cases[] = {
        {"", defaults},
        {"0.3", defaults},
        {"0.3,1.2", defaults},
        {"0.3,1.2,", defaults},
        {"0.3,abc,2", defaults},
        {"0.3;1.2;1", defaults},
        {"nan,1,1", defaults},
        {"0.3,-nan,1", defaults},
        {"0.3,1.2,x", defaults},
        {"--0.3,1.2,1", defaults},
        {"0.3,1.2,1", tune(0.3f, 1.2f, 1)},
        {" 0.3, +1.2, 7", tune(0.3f, 1.2f, 2)},
        {"0,-5,-3", tune(0.02f, 0, 1)},
        {"1e999,inf,99999999999999999999", tune(0.6f, 2, 2)},
        {"0.3,1.2,1.9", tune(0.3f, 1.2f, 1)}, // the integer ends at the point; nothing follows
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseBustGuardTune(text), expected) << text;
    // A null text counts as no setting, like an empty one.
    EXPECT_EQ(parseBustGuardTune(static_cast<const char*>(nullptr)), defaults);
}

TEST(BustGuardTune, LaterFieldsAreReadWhileCommasFollow) {
    BustGuardTune expected = tune(0.6f, 2, 2);
    expected.trackedPoints = false;
    expected.pointTime = 1;
    EXPECT_EQ(parseBustGuardTune("0.9,3,5,0,2"), expected);

    BustGuardTune full = tune(0.2f, 1, 2);
    full.trackedPoints = true;
    full.pointTime = 0.25f;
    full.speedLimit = 100;
    full.softSwitch = false;
    full.shiftTime = 0.01f;
    full.segmentLimit = true;
    full.releaseTime = 5;
    full.reach = 0.2f;
    // Flags take -3 and 9 as true. 500, 1e3 and 0.5 fall to 100, 5 and 0.2, the eighth field's 0
    // rises to 0.01, and text after the eleventh is ignored.
    EXPECT_EQ(parseBustGuardTune("0.2,1,2,-3,0.25,500,0,0,9,1e3,0.5,extra"), full);

    // A NaN stops the reading; the fields after it keep their defaults.
    BustGuardTune stopped = tune(0.2f, 1, 2);
    stopped.trackedPoints = false;
    EXPECT_EQ(parseBustGuardTune("0.2,1,2,0,nan,50"), stopped);
    // The space before the comma ends the reading, so 0.5 never reaches pointTime.
    EXPECT_EQ(parseBustGuardTune("0.2,1,2,0 ,0.5"), stopped);
}

TEST(BustGuardTune, ReachesTheBodyTrackersHandGuard) {
    const body_shape::GuardTune t = trackerTune(parseBustGuardTune("0.3,1.5,1,0,0.2,4,0,0.3,1,2,0.1"));
    EXPECT_FLOAT_EQ(t.bandFloor, 0.3f);
    EXPECT_FLOAT_EQ(t.bandCoef, 1.5f);
    EXPECT_EQ(t.steps, 1);
    EXPECT_EQ(t.holdArms, 0);
    EXPECT_FLOAT_EQ(t.armTau, 0.2f);
    EXPECT_FLOAT_EQ(t.speedLimit, 4);
    EXPECT_EQ(t.tipBlend, 0);
    EXPECT_FLOAT_EQ(t.tipTau, 0.3f);
    EXPECT_EQ(t.clearance, 1);
    EXPECT_FLOAT_EQ(t.releaseTau, 2);
    EXPECT_FLOAT_EQ(t.lead, 0.1f);
    // The defaults agree on both sides.
    const body_shape::GuardTune d = trackerTune(BustGuardTune{});
    // A default changed on one side alone fails the comparisons below.
    const body_shape::GuardTune b;
    EXPECT_EQ(d.bandFloor, b.bandFloor);
    EXPECT_EQ(d.bandCoef, b.bandCoef);
    EXPECT_EQ(d.steps, b.steps);
    EXPECT_EQ(d.holdArms, b.holdArms);
    EXPECT_EQ(d.tipBlend, b.tipBlend);
    EXPECT_EQ(d.tipTau, b.tipTau);
    EXPECT_EQ(d.releaseTau, b.releaseTau);
}
