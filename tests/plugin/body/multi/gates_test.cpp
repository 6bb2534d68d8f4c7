// The envelope gate (start levels, fast fall, floor-limited rise with and without the anti-jitter
// rules, restarts, hand-over), the fast-movement level and the value smoothing.

#include "body/body_multi/gates.h"
#include "multi/dejitter_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace body_multi;

namespace {

constexpr double kFrame = 1.0 / 30.0;

using test::Dejitter;

GateResult gateAt(EnvGate& gate, double t, double target) {
    return gate.gate(1, t, target, 1.0, 1.0, std::nullopt, std::nullopt, 1.0);
}

} // namespace

TEST(EnvGate, StartLevels) {
    using Carry = std::optional<std::pair<double, double>>;
    struct Case {
        const char* what;
        double target;
        Carry carry;
        std::optional<double> bornAt;
        double level;
    };
    const double t = 10.0;
    const Case cases[] = {
        {"plain", 0.9, std::nullopt, std::nullopt, 0.6},
        {"low target", 0.4, std::nullopt, std::nullopt, 0.4},
        {"born 0.5 s ago", 0.9, std::nullopt, t - 0.5, 0.3},
        {"born 1.5 s ago", 0.9, std::nullopt, t - 1.5, 0.6},
        {"carry 0.05 s old", 0.2, Carry{{t - 0.05, 0.8}}, std::nullopt, 0.8},
        {"carry capped at 1", 0.2, Carry{{t - 0.05, 1.4}}, std::nullopt, 1.0},
        {"carry 0.11 s old", 0.9, Carry{{t - 0.11, 0.8}}, std::nullopt, 0.6},
        {"new person with a carry", 0.9, Carry{{t - 0.05, 0.8}}, t - 0.5, 0.3},
    };
    for (const Case& c : cases) {
        EnvGate gate;
        EXPECT_DOUBLE_EQ(gate.gate(1, t, c.target, 1.0, 1.0, c.carry, c.bornAt, 1.0).level, c.level) << c.what;
    }
}

TEST(EnvGate, FallsFastAndNeverRisesInTheFirstSeconds) {
    EnvGate gate;
    double t = 0.0;
    gateAt(gate, t, 1.0); // starts at 0.6
    for (; t < 2.9; t += kFrame)
        EXPECT_DOUBLE_EQ(gateAt(gate, t, 1.0).level, 0.6) << t;
    t -= kFrame; // the last call's time
    // Running for 2.95 s: the floor 1 lets it rise by 0.2 per second.
    double level = 0.6;
    for (int i = 0; i < 30; ++i) {
        t += kFrame;
        const double now = gateAt(gate, t, 1.0).level;
        if (now > level + 1e-12) {
            EXPECT_NEAR(now - level, 0.2 * kFrame, 1e-9);
        }
        level = now;
    }
    EXPECT_GT(level, 0.65);
    // The target drops to 0.5: exponential fall with a 0.3 s time constant, steps at most 0.1 s.
    t += 0.25; // a long step counts as 0.1 s
    const double fallen = gateAt(gate, t, 0.5).level;
    EXPECT_NEAR(fallen, level + (1 - std::exp(-0.1 / 0.3)) * (0.5 - level), 1e-12);
    for (int i = 0; i < 30; ++i)
        level = gateAt(gate, t += kFrame, 0.5).level;
    EXPECT_NEAR(level, 0.5, 0.01);
}

TEST(EnvGate, RiseWaitsForTheFloorOfTheLastThreeSeconds) {
    struct Case {
        bool dejitter;
        double waitLow, waitHigh; // seconds after the target rises before the level moves
        double rate;
    };
    for (const Case c : {Case{false, 2.95, 3.1, 0.2}, Case{true, 2.3, 2.5, 0.5}}) {
        const Dejitter mode(c.dejitter);
        EnvGate gate;
        double t = 0.0;
        for (; t < 4.0; t += kFrame)
            gateAt(gate, t, 0.5);
        ASSERT_NEAR(gateAt(gate, t, 0.5).level, 0.5, 1e-9);
        const double rise = t;
        double moved = -1;
        double level = 0.5;
        for (t += kFrame; t < rise + 4.0; t += kFrame) {
            const double now = gateAt(gate, t, 1.0).level;
            if (moved < 0 && now > level) {
                moved = t - rise;
                EXPECT_NEAR(now - level, c.rate * kFrame, 1e-9);
            }
            level = now;
        }
        EXPECT_GE(moved, c.waitLow) << c.dejitter;
        EXPECT_LE(moved, c.waitHigh) << c.dejitter;
    }
}

TEST(EnvGate, PairZeroGapsAndHandOver) {
    EnvGate gate;
    const GateResult zero = gate.gate(1, 0.0, 1.0, 1.0, 0.0, std::nullopt, std::nullopt, 0.7);
    EXPECT_EQ(zero.weight, 0.0);
    EXPECT_EQ(zero.second, 0.001);
    const GateResult half = gate.gate(2, 0.0, 1.0, 1.0, 0.5, std::nullopt, std::nullopt, 0.7);
    EXPECT_DOUBLE_EQ(half.weight, 0.7 / 0.5 * 0.5);
    EXPECT_DOUBLE_EQ(half.second, 0.5);

    gateAt(gate, 1.0, 0.4);
    gateAt(gate, 1.1, 0.4);
    EXPECT_EQ(gate.window().at(1).size(), 2u);
    gateAt(gate, 1.61, 1.0); // more than 0.5 s later: a fresh start
    EXPECT_EQ(gate.window().at(1).size(), 1u);
    EXPECT_DOUBLE_EQ(gate.env().at(1).first, 0.6);

    const GateResult kept = gate.handover(1, 2.0, 0.8, 0.3, 0.5, true, true, 0.9, 0.7);
    EXPECT_TRUE(kept.flag);
    EXPECT_DOUBLE_EQ(kept.weight, 0.8);
    EXPECT_DOUBLE_EQ(kept.second, 0.3);
    const GateResult back = gate.handover(1, 2.0, 0.8, 0.3, 0.5, false, true, 0.9, 0.7);
    EXPECT_FALSE(back.flag);
    EXPECT_DOUBLE_EQ(back.weight, 0.8 / 0.5 * 0.9);
    EXPECT_DOUBLE_EQ(back.second, 0.7);
    EXPECT_DOUBLE_EQ(back.level, 1.0);
    EXPECT_EQ(gate.env().count(1), 0u);
    EXPECT_DOUBLE_EQ(gate.handover(3, 2.0, 0.8, 0.3, 0.0, false, true, 0.9, 0.7).weight, 0.8 / 1e-6 * 0.9);

    gate.prune(20.0, 10.0, [](std::int32_t id) { return id == 2; });
    EXPECT_EQ(gate.env().size(), 1u);
    EXPECT_EQ(gate.window().size(), 1u);
}

// A person analysed every 0.7 s (a slow renderer): with the owner's restart gap at three of those
// gaps and a step as long as one, the envelope keeps its window and rises to the target, and the
// smoothing moves as far a second as at a fast pace; with the fixed half second every update starts
// both anew, the envelope at 0.6 and the smoothing at the value itself.
TEST(EnvGate, ASlowPaceRestartsOnlyAfterTheOwnersGap) {
    struct Case {
        double restartAfter;
        double maxStep;
        double level;    // after 20 s of updates towards 1
        double smoothed; // the shoulder smoothing of a step from 10 to 20
    };
    const Case cases[] = {
        {kRestartAfter, kMaxStep, 0.6, 20.0},
        {2.1, 0.7, 1.0, 10.0 + 10.0 * (1 - std::exp(-0.7))},
    };
    for (const Case& c : cases) {
        EnvGate gate;
        gate.restartAfter = c.restartAfter;
        gate.maxStep = c.maxStep;
        double level = 0;
        for (double t = 0.0; t < 20.0; t += 0.7)
            level = gateAt(gate, t, 1.0).level;
        EXPECT_NEAR(level, c.level, 1e-9) << c.restartAfter;
        ShoulderSm sm;
        sm.restartAfter = c.restartAfter;
        sm.maxStep = c.maxStep;
        sm.update(1, 0.0, 10.0, true, true);
        EXPECT_NEAR(sm.update(1, 0.7, 20.0, true, true), c.smoothed, 1e-12) << c.restartAfter;
    }
}

TEST(FastLevel, RisesAtOnceFallsSmoothlyAndAttenuates) {
    struct FactorCase {
        double level, factor;
    };
    for (const FactorCase c : {FactorCase{0.5, 1.0}, FactorCase{1.0, 1.0}, FactorCase{1.5, 0.65}, FactorCase{2.0, 0.3},
                               FactorCase{3.0, 0.3}})
        EXPECT_NEAR(FastLevel::factor(c.level), c.factor, 1e-12) << c.level;

    FastLevel fast;
    const std::vector<double> none;
    EXPECT_EQ(fast.update(1, false, false, none, 0.0, 1.8).first, 1.8); // inactive: the ceiling
    EXPECT_EQ(fast.update(1, true, true, none, 0.5, 3.0).first, 1.8 + (0.5 - 1.8) * 0.06449301496838222);
    EXPECT_EQ(fast.update(1, true, true, none, 2.5, 3.0).first, 2.5);  // immediate rise
    EXPECT_EQ(fast.update(1, true, false, none, 9.0, 3.0).first, 2.5); // not fresh: kept
    EXPECT_EQ(fast.update(1, true, false, none, 9.0, 2.0).first, 2.0); // capped by the ceiling
    // The last two speeds lift the measurement: min(2.9, 2.7) - 0.15.
    const std::vector<double> speeds = {0.1, 2.9, 2.7};
    EXPECT_DOUBLE_EQ(fast.update(2, true, true, speeds, 0.0, 5.0).first, 5.0 + (2.55 - 5.0) * 0.06449301496838222);
    EXPECT_DOUBLE_EQ(fast.update(3, true, true, speeds, 0.0, 1.0).first, 1.0);
    FastLevel lifted;
    lifted.update(4, false, false, none, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(lifted.update(4, true, true, speeds, 0.0, 5.0).first, 2.55);
    fast.retain([](std::int32_t id) { return id == 2; });
    EXPECT_EQ(fast.level().size(), 1u);
}

TEST(ShoulderSm, SlowAndFastSmoothing) {
    struct Case {
        bool slow;
        double share;
    };
    for (const Case c : {Case{true, 1 - std::exp(-0.1)}, Case{false, 1 - std::exp(-1.0)}}) {
        ShoulderSm sm;
        EXPECT_EQ(sm.update(1, 0.0, 10.0, c.slow, true), 10.0);
        EXPECT_NEAR(sm.update(1, 0.1, 20.0, c.slow, true), 10.0 + 10.0 * c.share, 1e-12);
        EXPECT_EQ(sm.update(1, 0.2, 50.0, c.slow, false), 50.0); // invalid: entry dropped
        EXPECT_EQ(sm.update(1, 0.3, 30.0, c.slow, true), 30.0);  // fresh again
        EXPECT_EQ(sm.update(1, 0.81, 40.0, c.slow, true), 40.0); // restarted after 0.5 s
    }
    EXPECT_NEAR(1 - std::exp(-0.1), 0.095, 0.001);
}
