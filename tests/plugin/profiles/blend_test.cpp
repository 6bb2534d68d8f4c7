/*
 * Checks how two sets of profile values are mixed at a fraction from 0 to 1. blend treats each key
 * on its own: switches, numbers and modes follow different rules, and the result has the keys of
 * the target side. blendSmooth also ties a strength to its switch or look mode, so an effect fades
 * through zero instead of jumping. Both must give exactly the target at 1.
 */
#include "profiles/profile_blend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvane::anchor;
using orvane::Values;

TEST(Blend, EndsAndClamping) {
    const Values from = {{"shine_enabled", 0}, {"face_smooth_strength", 20}, {"look_mode", 1}, {"only_from", 3}};
    const Values to = {{"shine_enabled", 1}, {"face_smooth_strength", 60}, {"look_mode", 3}, {"only_to", 4}};
    const Values start = blend(from, to, 0);
    EXPECT_EQ(start.at("shine_enabled"), 1); // on at either end stays on during the fade
    EXPECT_EQ(start.at("face_smooth_strength"), 20);
    EXPECT_EQ(start.at("look_mode"), 1);
    EXPECT_FALSE(start.contains("only_from"));
    EXPECT_EQ(start.at("only_to"), 4);
    // The fraction is clamped: -1 and NaN act as 0, and 2 acts as 1.
    EXPECT_EQ(blend(from, to, -1), start);
    EXPECT_EQ(blend(from, to, std::nan("")), start);
    EXPECT_EQ(blend(from, to, 2), to);
    EXPECT_EQ(blend(from, to, 1), to);

    // 20 + (60 - 20) * 0.25 = 30. A mode can't be averaged, so it flips from 1 to 3 at exactly
    // 0.5.
    EXPECT_EQ(blend(from, to, 0.25).at("face_smooth_strength"), 30);
    EXPECT_EQ(blend(from, to, 0.49).at("look_mode"), 1);
    EXPECT_EQ(blend(from, to, 0.5).at("look_mode"), 3);
    EXPECT_EQ(blend({{"x", 1}}, {{"x", 2}}, 0.1).at("x"), 2); // no schema entry: to's value
    EXPECT_EQ(blend({{"shine_enabled", 0}}, {{"shine_enabled", 0}}, 0.3).at("shine_enabled"), 0);
}

TEST(Blend, SmoothSwitchFade) {
    const Values from = {{"shine_enabled", 0}, {"shine_strength", 80}};
    const Values to = {{"shine_enabled", 1}, {"shine_strength", 60}};
    const Values quarter = blendSmooth(from, to, 0.25);
    EXPECT_EQ(quarter.at("shine_enabled"), 1);
    // The side that is off counts as strength 0, so its stored 80 is ignored: 60 * 0.25 = 15.
    EXPECT_DOUBLE_EQ(quarter.at("shine_strength"), 15);
    EXPECT_EQ(blendSmooth(from, to, 1), to);
    // Switching off: the strength falls to 0.
    const Values off = blendSmooth(to, from, 0.75);
    EXPECT_EQ(off.at("shine_enabled"), 1);
    EXPECT_DOUBLE_EQ(off.at("shine_strength"), 15);
}

TEST(Blend, SmoothLookFade) {
    const Values warm = {{"look_enabled", 1},      {"look_mode", 1},      {"warm_strength", 80},
                         {"warm_temperature", 30}, {"cool_strength", 10}, {"cool_temperature", -40}};
    const Values cool = {{"look_enabled", 1},     {"look_mode", 2},      {"warm_strength", 5},
                         {"warm_temperature", 0}, {"cool_strength", 40}, {"cool_temperature", -20}};
    // Two different active looks share the time: the old one fades out in the first half, 80 * (1
    // - 0.25 / 0.5) = 40, and the new one fades in during the second. Temperatures are held, not
    // mixed.
    const Values a = blendSmooth(warm, cool, 0.25);
    EXPECT_EQ(a.at("look_mode"), 1);
    EXPECT_EQ(a.at("look_enabled"), 1);
    EXPECT_DOUBLE_EQ(a.at("warm_strength"), 40);
    EXPECT_DOUBLE_EQ(a.at("warm_temperature"), 30);
    const Values b = blendSmooth(warm, cool, 0.75);
    EXPECT_EQ(b.at("look_mode"), 2);
    EXPECT_DOUBLE_EQ(b.at("cool_strength"), 20);
    EXPECT_DOUBLE_EQ(b.at("cool_temperature"), -20);
    // The mode changes where the strength is 0, so the change itself makes no jump.
    const Values middle = blendSmooth(warm, cool, 0.5);
    EXPECT_EQ(middle.at("look_mode"), 2);
    EXPECT_DOUBLE_EQ(middle.at("cool_strength"), 0);

    Values none = warm;
    none["look_enabled"] = 0;
    // With one active look there is no handover, so its fade takes the whole time: 40 * 0.25 = 10
    // in, 80 * 0.75 = 60 out.
    const Values fadeIn = blendSmooth(none, cool, 0.25);
    EXPECT_EQ(fadeIn.at("look_mode"), 2);
    EXPECT_DOUBLE_EQ(fadeIn.at("cool_strength"), 10);
    const Values fadeOut = blendSmooth(warm, none, 0.25);
    EXPECT_EQ(fadeOut.at("look_mode"), 1);
    EXPECT_EQ(fadeOut.at("look_enabled"), 1);
    EXPECT_DOUBLE_EQ(fadeOut.at("warm_strength"), 60);

    // Neither side has an active look: to's mode and switch are copied.
    Values offCool = cool;
    offCool["look_enabled"] = 0;
    const Values quiet = blendSmooth(none, offCool, 0.3);
    EXPECT_EQ(quiet.at("look_mode"), 2);
    EXPECT_EQ(quiet.at("look_enabled"), 0);
}

} // namespace
