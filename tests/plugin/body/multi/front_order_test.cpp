// The front/back order: pair evidence at the closeness limit, the depth score, conflicts, smoothing
// with hysteresis, forgetting of old pairs, the frame matrix, median depths and the body axis.

#include "body/body_multi/body_axis.h"
#include "body/body_multi/front_order.h"
#include "standing_person.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

using namespace body_multi;

namespace {

// A standing person whose scale is its shoulder width `s`: axis straight down from the head at
// (cx, top) to the hips at top + 1.7 s. Every visibility is 0.75, which makes the occlusion terms
// vanish, except the ankles (0: no feet term) unless `feet` is set.
OrderPerson<double> standing(std::int32_t id, double cx, double s, double top = 100.0, bool feet = false) {
    OrderPerson<double> p;
    p.id = id;
    p.pts = test::standingPoints(cx, s, top);
    p.conf.assign(33, 0.75);
    p.conf[27] = p.conf[28] = feet ? 0.9 : 0.0;
    return p;
}

double sigmoid(double x) {
    return 1.0 / (1.0 + std::exp(-2.5 * x));
}

} // namespace

TEST(BodyAxis, HiddenHipsAreReplacedBelowTheShoulders) {
    OrderPerson<double> p = standing(1, 200, 100);
    EXPECT_DOUBLE_EQ(bodyAxis(p.pts).scale, 100.0);
    EXPECT_DOUBLE_EQ(bodyAxis(p.pts).hip.y, 270.0);
    // Hips detected at the shoulders: 1.3 scales below the shoulders, away from the head.
    p.pts[23] = p.pts[11];
    p.pts[24] = p.pts[12];
    const BodyAxis axis = bodyAxis(p.pts);
    EXPECT_DOUBLE_EQ(axis.hip.x, 200.0);
    EXPECT_DOUBLE_EQ(axis.hip.y, 150.0 + 130.0);
    EXPECT_THROW(bodyAxis(std::vector<Pt>(28)), std::invalid_argument);
}

TEST(PairFront, EvidenceOnlyUpToTheClosenessLimit) {
    // Equal scales 100: the limit is 0.5 x 200 + 0.3 x 100 = 130 pixels between the axes.
    const OrderPerson<double> a = standing(1, 200, 100);
    EXPECT_TRUE(pairFront(a, standing(2, 330, 100), 640, 480).has_value());
    EXPECT_FALSE(pairFront(a, standing(2, 330.001, 100), 640, 480).has_value());
    // Equal size, no hidden points, no feet: no preference.
    EXPECT_DOUBLE_EQ(*pairFront(a, standing(2, 250, 100), 640, 480), 0.0);
}

TEST(PairFront, LargerBodyHiddenPointsAndLowerFeetAreNearer) {
    const OrderPerson<double> a = standing(1, 200, 120);
    const OrderPerson<double> b = standing(2, 260, 100);
    EXPECT_NEAR(*pairFront(a, b, 640, 1000), 1.5 * std::log(1.2), 1e-12);
    EXPECT_NEAR(*pairFront(b, a, 640, 1000), -1.5 * std::log(1.2), 1e-12);

    // b's points over a's body barely visible: a is in front.
    OrderPerson<double> hidden = standing(2, 230, 120);
    for (double& c : hidden.conf)
        c = 0.25;
    hidden.conf[27] = hidden.conf[28] = 0.0;
    EXPECT_NEAR(*pairFront(a, hidden, 640, 1000), (0.75 - 0.25) * 2.0, 1e-12);

    // Feet: b stands 20 px lower in the picture (scales 100 each).
    const OrderPerson<double> fa = standing(1, 200, 100, 100, true);
    const OrderPerson<double> fb = standing(2, 260, 100, 120, true);
    EXPECT_NEAR(*pairFront(fa, fb, 640, 1000), (430.0 - 450.0) * 2.0 / 100.0 * 0.25, 1e-12);
    // Ankles at 0.98 x height or lower: no feet term.
    EXPECT_DOUBLE_EQ(*pairFront(fa, fb, 640, 459), 0.0);
    EXPECT_NE(*pairFront(fa, fb, 640, 460), 0.0);
}

TEST(Order, DepthScoreAndConflicts) {
    // Skeleton evidence 0.6 for a (scale ratio e^0.4).
    const OrderPerson<double> a = standing(1, 200, 100 * std::exp(0.4));
    const OrderPerson<double> b = standing(2, 260, 100);
    struct Case {
        double depthA, depthB;
        double prob;
        std::int8_t decision;
    };
    const Case cases[] = {
        {1.00, 0.96, sigmoid(0.6), 1},                     // r = 0.041: no depth score
        {1.00, 0.90, sigmoid(0.6 + 0.1 / 0.95 / 0.15), 1}, // r = 0.105: score 0.70
        {0.90, 1.00, 0.5, -1},                             // depth -0.70 against skeleton 0.6: undecided
        {1.00, -1.00, sigmoid(0.6 + 1.5), 1},              // the score is capped at 1.5
    };
    for (const Case& c : cases) {
        Order order;
        const std::map<std::int32_t, double> depth{{1, c.depthA}, {2, c.depthB}};
        order.update(1.0, {a, b}, 640, 480, &depth);
        EXPECT_NEAR(order.prob().at({1, 2}), c.prob, 1e-9) << c.depthA << " " << c.depthB;
        EXPECT_EQ(order.fronts().at({1, 2}), c.decision) << c.depthA << " " << c.depthB;
    }
    // Depth of only one person, or none: the skeleton alone.
    Order order;
    const std::map<std::int32_t, double> one{{1, 0.5}};
    order.update(1.0, {a, b}, 640, 480, &one);
    EXPECT_NEAR(order.prob().at({1, 2}), sigmoid(0.6), 1e-9);
}

TEST(Order, ProbabilityRefersToTheLowerIdAndMovesWithHysteresis) {
    // The larger person carries id 9 and comes first: the stored probability is that of id 4.
    Order order;
    const double v = 1.5 * std::log(1.3);
    order.update(1.0, {standing(9, 200, 130), standing(4, 260, 100)}, 640, 480, nullptr);
    EXPECT_NEAR(order.prob().at({4, 9}), 1.0 - sigmoid(v), 1e-12);
    EXPECT_EQ(order.fronts().at({4, 9}), 0);
    const std::int32_t ids[] = {9, 4};
    const Front front = order.front(ids);
    EXPECT_EQ(front.m, (std::vector<std::int8_t>{-1, 1, 0, -1}));

    // Now id 4 is the larger one: the belief moves with a 0.3 s time constant (steps at most 0.2 s)
    // and the decision holds inside 0.4 to 0.6.
    double p = 1.0 - sigmoid(v);
    const double alpha = 1.0 - std::exp(-0.2 / 0.3);
    double time = 1.0;
    std::vector<std::int8_t> decisions;
    for (int step = 0; step < 4; ++step) {
        time += 0.5; // clamped to 0.2 s
        order.update(time, {standing(9, 200, 100), standing(4, 260, 130)}, 640, 480, nullptr);
        p += (sigmoid(v) - p) * alpha;
        EXPECT_NEAR(order.prob().at({4, 9}), p, 1e-12) << step;
        decisions.push_back(order.fronts().at({4, 9}));
    }
    // 0.27 -> 0.49 (inside the band: stays 0) -> 0.61 (1) -> 0.67 -> 0.70.
    EXPECT_EQ(decisions, (std::vector<std::int8_t>{0, 1, 1, 1}));
}

TEST(Order, PairsNotEvaluatedForMoreThanHalfASecondAreForgotten) {
    const OrderPerson<double> a = standing(1, 200, 100);
    const OrderPerson<double> near = standing(2, 260, 100);
    const OrderPerson<double> apart = standing(2, 600, 100);
    struct Case {
        double later;
        bool kept;
    };
    for (const Case c : {Case{1.5, true}, Case{1.51, false}}) {
        Order order;
        order.update(1.0, {a, near}, 640, 480, nullptr);
        order.update(c.later, {a, apart}, 640, 480, nullptr);
        EXPECT_EQ(order.fronts().count({1, 2}), c.kept ? 1u : 0u) << c.later;
        EXPECT_EQ(order.prob().count({1, 2}), c.kept ? 1u : 0u) << c.later;
        EXPECT_EQ(order.seen().count({1, 2}), c.kept ? 1u : 0u) << c.later;
    }
}

TEST(Order, ChurningIdsDoNotGrowTheMaps) {
    Order order;
    for (int frame = 0; frame < 2000; ++frame) {
        const double time = frame / 30.0;
        order.update(time, {standing(frame, 200, 100), standing(frame + 100000, 260, 100)}, 640, 480, nullptr);
    }
    EXPECT_LE(order.seen().size(), 16u);
    EXPECT_LE(order.prob().size(), 16u);
    EXPECT_LE(order.fronts().size(), 16u);
}

TEST(DepthSample, MedianOfEachPersonsOwnPixels) {
    // A 4 x 4 map with values 0..15; masks at the map's size.
    std::vector<float> depth(16);
    for (size_t i = 0; i < depth.size(); ++i)
        depth[i] = static_cast<float>(i);
    auto mask = [](std::initializer_list<int> on) {
        std::vector<float> m(16, 0.0f);
        for (int i : on)
            m[static_cast<size_t>(i)] = 1.0f;
        return m;
    };
    const std::vector<float> four = mask({0, 1, 4, 5});         // values 0, 1, 4, 5
    const std::vector<float> three = mask({10, 11, 15});        // too few
    const std::vector<float> overlapping = mask({5, 6, 7, 14}); // 5 is shared with `four`
    const std::vector<std::int32_t> ids = {1, 2, 3};
    const std::vector<std::span<const float>> masks = {four, three, overlapping};
    const auto medians = depthSample(depth, 4, 4, ids, masks, 4, 4);
    // Person 1 keeps 0, 1, 4 (5 is shared): 3 values, no median; person 3 keeps 6, 7, 14: none.
    EXPECT_EQ(medians.count(1), 0u);
    EXPECT_EQ(medians.count(2), 0u);
    EXPECT_EQ(medians.count(3), 0u);

    const std::vector<std::span<const float>> alone = {four};
    const std::vector<std::int32_t> one = {7};
    EXPECT_DOUBLE_EQ(depthSample(depth, 4, 4, one, alone, 4, 4).at(7), (1.0 + 4.0) / 2.0);

    // A large region: the eroded interior decides (a 6 x 6 square in an 8 x 8 map leaves 4 x 4).
    std::vector<float> big(64, 0.0f);
    std::vector<float> values(64, 100.0f);
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            big[static_cast<size_t>(y * 8 + x)] = 1.0f;
            const bool rim = y == 1 || y == 6 || x == 1 || x == 6;
            values[static_cast<size_t>(y * 8 + x)] = rim ? 100.0f : static_cast<float>(y * 8 + x);
        }
    const std::vector<std::span<const float>> square = {big};
    // Interior values 18..21, 26..29, 34..37, 42..45: median of 16 = (29 + 34) / 2.
    EXPECT_DOUBLE_EQ(depthSample(values, 8, 8, one, square, 8, 8).at(7), (29.0 + 34.0) / 2.0);

    // Masks at twice the map's size are averaged down first.
    std::vector<float> fine(256, 0.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            fine[static_cast<size_t>(y * 16 + x)] = 1.0f;
    const std::vector<std::span<const float>> scaled = {fine};
    EXPECT_DOUBLE_EQ(depthSample(depth, 4, 4, one, scaled, 16, 16).at(7), (1.0 + 4.0) / 2.0);

    EXPECT_THROW(depthSample(std::span<const float>(depth).first(15), 4, 4, one, alone, 4, 4), std::invalid_argument);
    EXPECT_THROW(depthSample(depth, 4, 4, ids, alone, 4, 4), std::invalid_argument);
}
