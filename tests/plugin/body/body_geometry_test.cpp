// The body frame, the wall search, the width measurer and the hand exclusion on synthetic bodies.
#include "body/body_frame.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace body_shape {
namespace {

using body_test::Pose;

TEST(BodyFrame, UprightBodyFacesTheCameraWithTorsoFromTheHips) {
    Pose pose;
    const Points p = body_test::skeleton(pose);
    Visibilities vis;
    vis.fill(0.95f);
    const Frame f = bodyFrame(p, vis);
    EXPECT_FLOAT_EQ(f.neck.x, 640);
    EXPECT_FLOAT_EQ(f.neck.y, 300);
    EXPECT_NEAR(f.down.x, 0, 1e-6);
    EXPECT_NEAR(f.down.y, 1, 1e-6);
    EXPECT_NEAR(f.across.x, 1, 1e-6);
    EXPECT_FLOAT_EQ(f.scale, 100);
    EXPECT_FLOAT_EQ(f.frontal, 1);
    EXPECT_NEAR(f.torso, 1.4f, 1e-5);

    vis[23] = vis[24] = 0.2f; // hips not seen: the usual torso
    EXPECT_FLOAT_EQ(bodyFrame(p, vis).torso, 1.3f);
}

TEST(BodyFrame, DownPointsAwayFromTheHeadWhateverTheRoll) {
    for (float roll : {0.0f, 0.5f, 1.6f, 3.1f, -2.0f}) {
        Pose pose;
        pose.roll = roll;
        pose.hipVisibility = 0;
        Visibilities vis;
        vis.fill(0.9f);
        vis[23] = vis[24] = 0;
        const Frame f = bodyFrame(body_test::skeleton(pose), vis);
        EXPECT_NEAR(f.down.x, -std::sin(roll), 1e-4) << roll;
        EXPECT_NEAR(f.down.y, std::cos(roll), 1e-4) << roll;
    }
}

TEST(BodyFrame, DegeneratePointsKeepAScaleFloor) {
    Points p{};
    Visibilities vis{};
    const Frame f = bodyFrame(p, vis);
    EXPECT_FLOAT_EQ(f.scale, 0.001f);
    EXPECT_TRUE(std::isfinite(f.down.x) && std::isfinite(f.down.y));
}

// A luma picture w x h with vertical edges at the given columns (dark left of each, bright right).
std::vector<float> withEdges(int w, int h, std::initializer_list<int> columns) {
    std::vector<float> luma(static_cast<std::size_t>(w * h), 20);
    for (int c : columns)
        for (int y = 0; y < h; ++y)
            for (int x = c; x < w; ++x)
                luma[static_cast<std::size_t>(y * w + x)] =
                    (luma[static_cast<std::size_t>(y * w + x)] > 100) ? 20 : 200;
    return luma;
}

Frame uprightFrame(float neckX, float neckY, float scale) {
    Frame f;
    f.neck = {neckX, neckY};
    f.down = {0, 1};
    f.across = {1, 0};
    f.scale = scale;
    return f;
}

TEST(FindWalls, NearestQualifyingColumnOnEachSide) {
    const int w = 320, h = 240;
    const auto luma = withEdges(w, h, {40, 90, 230});
    const auto [left, right] = findWalls(luma, w, h, uprightFrame(160, 120, 50));
    // Left candidates near 40 and 90 (r −2.4 and −1.4): the nearer one wins; right one near 230.
    ASSERT_TRUE(std::isfinite(left));
    ASSERT_TRUE(std::isfinite(right));
    EXPECT_NEAR(left, 90.5, 1.01);
    EXPECT_NEAR(right, 229.5, 1.01);
}

TEST(FindWalls, RefusesSmallPicturesScalesAndTiltedBodies) {
    const auto small = withEdges(8, 8, {4});
    EXPECT_TRUE(std::isnan(findWalls(small, 8, 8, uprightFrame(2, 4, 4)).first));
    const auto luma = withEdges(320, 240, {60});
    EXPECT_TRUE(std::isnan(findWalls(luma, 320, 240, uprightFrame(160, 120, 3.9f)).first));
    Frame tilted = uprightFrame(160, 120, 50);
    tilted.down = {0.5f, 0.866f};
    EXPECT_TRUE(std::isnan(findWalls(luma, 320, 240, tilted).first));
    // A luma buffer shorter than the picture is refused rather than read past its end.
    EXPECT_TRUE(std::isnan(findWalls(std::vector<float>(10), 320, 240, uprightFrame(160, 120, 50)).first));
}

TEST(FindWalls, EdgesTooCloseOrTooFarFromTheBodyAreNotWalls) {
    const auto luma = withEdges(400, 240, {150, 10});
    // 150 is 0.2 scales from the neck at 160 (too close); 10 is 3 scales away (too far).
    const auto [left, right] = findWalls(luma, 400, 240, uprightFrame(160, 120, 50));
    EXPECT_TRUE(std::isnan(left));
    EXPECT_TRUE(std::isnan(right));
}

TEST(MeasureWidths, WalksOutOverTheMaskBridgingGaps) {
    const Frame f = uprightFrame(500, 200, 100);
    // Body from x 450 to 560, with a 10-pixel hole at 520..529 on the + side.
    const auto body = [](float x, float y) -> int {
        if (x < 0 || y < 0 || x >= 1000 || y >= 1000)
            return -1;
        if (x >= 520 && x < 530)
            return 0;
        return x >= 450 && x < 560 ? 1 : 0;
    };
    const std::array<float, 8> w = measureWidths(f, body);
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(w[static_cast<std::size_t>(r)], 0.59f, 1e-5) << r;     // last body sample at 559
        EXPECT_NEAR(w[static_cast<std::size_t>(4 + r)], 0.50f, 1e-5) << r; // down to 450
    }
}

TEST(MeasureWidths, FloorsCapsAndUnmeasuredSides) {
    const Frame f = uprightFrame(500, 200, 100);
    struct Case {
        const char* name;
        float from, to; // body columns [from, to)
        float plus, minus;
    };
    const float nan = kUnmeasured;
    const Case cases[] = {
        {"thin body floors at 0.25", 490, 510, 0.25f, 0.25f},
        {"wide body caps at 0.85", 300, 700, 0.85f, 0.85f},
        {"axis on background on the − side: unmeasured", 503, 700, 0.85f, nan},
    };
    for (const Case& c : cases) {
        const auto body = [&](float x, float y) -> int {
            if (x < 0 || y < 0 || x >= 1000 || y >= 1000)
                return -1;
            return x >= c.from && x < c.to ? 1 : 0;
        };
        const auto w = measureWidths(f, body);
        for (int r = 0; r < 4; ++r) {
            if (std::isnan(c.plus))
                EXPECT_TRUE(std::isnan(w[static_cast<std::size_t>(r)])) << c.name;
            else
                EXPECT_FLOAT_EQ(w[static_cast<std::size_t>(r)], c.plus) << c.name;
            if (std::isnan(c.minus))
                EXPECT_TRUE(std::isnan(w[static_cast<std::size_t>(4 + r)])) << c.name;
            else
                EXPECT_FLOAT_EQ(w[static_cast<std::size_t>(4 + r)], c.minus) << c.name;
        }
    }
    // Mostly outside the picture: unmeasured.
    const auto edge = [](float x, float) -> int { return x < 530 ? 1 : -1; };
    EXPECT_TRUE(std::isnan(measureWidths(f, edge)[0]));
}

TEST(ExcludeHand, HandBesideTheHipNarrowsThatSideOnly) {
    Pose pose;
    pose.arms = body_test::Arms::OnHips;
    const Points p = body_test::skeleton(pose);
    Visibilities vis;
    vis.fill(0.95f);
    for (std::size_t i : {16u, 18u, 20u, 22u})
        vis[i] = 0.2f; // the other hand is not seen
    const Frame f = bodyFrame(p, vis);
    std::array<float, 8> widths = {0.62f, 0.55f, 0.48f, 0.8f, 0.62f, 0.55f, 0.48f, 0.8f};
    excludeHandFromHipWidth(widths, p, vis, f);
    // Hip at u 0.35: floor 0.665; the seen hand covers its side fully, the unseen one nothing.
    EXPECT_NEAR(widths[3], 0.665f, 1e-4);
    EXPECT_FLOAT_EQ(widths[7], 0.8f);

    std::array<float, 8> unmeasured = widths;
    unmeasured[3] = kUnmeasured;
    excludeHandFromHipWidth(unmeasured, p, vis, f);
    EXPECT_TRUE(std::isnan(unmeasured[3]));
}

} // namespace
} // namespace body_shape
