// The body frame, the wall search, the width measurer and the hand exclusion on synthetic bodies.
#include "body/body_frame.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// A picture w x h of textured content (it varies along every column and every row) between bars of
// one colour, `left` and `right` columns wide and `top` and `bottom` rows high, with `noise` levels
// of alternating noise on the bars.
std::vector<float> barred(int w, int h, int left, int right, int top, int bottom, float bar, float noise) {
    std::vector<float> luma(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inBar = x < left || x >= w - right || y < top || y >= h - bottom;
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            luma[static_cast<std::size_t>(y * w + x)] =
                inBar ? bar + ((x + y) % 2 ? noise : 0.0f)
                      : 60.0f + 20.0f * std::sin(0.3f * fy + 0.05f * fx) + 20.0f * std::sin(0.15f * fx + 0.05f * fy);
        }
    return luma;
}

std::vector<float> pillarboxed(int w, int h, int left, int right, float bar, float noise) {
    return barred(w, h, left, right, 0, 0, bar, noise);
}

std::vector<float> letterboxed(int w, int h, int top, int bottom, float bar, float noise) {
    return barred(w, h, 0, 0, top, bottom, bar, noise);
}

// A found edge is the expected one, or both are none (NaN).
void expectEdge(float found, float expected, const char* name) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(found)) << name << " " << found;
    else
        EXPECT_EQ(found, expected) << name;
}

TEST(FindBorders, FindsTheInnerEdgesOfFlatBarsBesideRealPicture) {
    struct Case {
        const char* name;
        int left, right;
        float bar, noise;
        float expectLeft, expectRight; // NaN: none
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const int w = 320, h = 180;
    for (const Case c :
         {Case{"black pillarbox", 90, 90, 0.0f, 0.0f, 90.0f, 230.0f},
          Case{"noisy grey bar on one side", 40, 0, 128.0f, 3.0f, 40.0f, none},
          Case{"bar too noisy", 40, 40, 16.0f, 9.0f, none, none},
          Case{"a column is no bar", 1, 1, 0.0f, 0.0f, none, none}, Case{"no bars", 0, 0, 0.0f, 0.0f, none, none}}) {
        const auto [left, right] = findBorders(pillarboxed(w, h, c.left, c.right, c.bar, c.noise), w, h);
        expectEdge(left, c.expectLeft, c.name);
        expectEdge(right, c.expectRight, c.name);
    }
    // Flat colour all over, or flat steps (no column varies): nothing is a bar beside a picture.
    EXPECT_TRUE(std::isnan(findBorders(std::vector<float>(static_cast<std::size_t>(w * h), 20), w, h).first));
    EXPECT_TRUE(std::isnan(findBorders(withEdges(w, h, {10, 300}), w, h).first));
    EXPECT_TRUE(std::isnan(findBorders(withEdges(w, h, {10, 300}), w, h).second));
    EXPECT_TRUE(std::isnan(findBorders(std::vector<float>(10), w, h).first)) << "a short buffer is refused";
}

TEST(FindBorders, FindsTheRowsOfFlatBarsAboveAndBelowRealPicture) {
    struct Case {
        const char* name;
        int top, bottom;
        float bar, noise;
        float expectTop, expectBottom; // NaN: none
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const int w = 320, h = 240;
    for (const Case c :
         {Case{"black letterbox", 30, 30, 0.0f, 0.0f, 30.0f, 210.0f},
          Case{"noisy grey bar at the bottom only", 0, 20, 128.0f, 3.0f, none, 220.0f},
          Case{"bar too noisy", 30, 30, 16.0f, 9.0f, none, none}, Case{"a row is no bar", 1, 1, 0.0f, 0.0f, none, none},
          Case{"no bars", 0, 0, 0.0f, 0.0f, none, none}}) {
        const std::vector<float> luma = letterboxed(w, h, c.top, c.bottom, c.bar, c.noise);
        const auto [top, bottom] = findBarRows(luma, w, h);
        expectEdge(top, c.expectTop, c.name);
        expectEdge(bottom, c.expectBottom, c.name);
        // A letterbox is no pillarbox: its columns run from bar into picture.
        const auto [left, right] = findBorders(luma, w, h);
        EXPECT_TRUE(std::isnan(left) && std::isnan(right)) << c.name;
    }
    // The sides' search is the rows' turned: a pillarbox has no top or bottom bar, and the two
    // searches together give every side.
    const auto pillar = pillarboxed(w, h, 40, 40, 0.0f, 0.0f);
    const auto [top, bottom] = findBarRows(pillar, w, h);
    EXPECT_TRUE(std::isnan(top) && std::isnan(bottom));
    const Borders all = findAllBorders(letterboxed(w, h, 30, 24, 0.0f, 0.0f), w, h);
    EXPECT_TRUE(std::isnan(all[0]) && std::isnan(all[1]));
    EXPECT_EQ(all[2], 30.0f);
    EXPECT_EQ(all[3], 216.0f);
    EXPECT_TRUE(std::isnan(findBarRows(std::vector<float>(10), w, h).first)) << "a short buffer is refused";
}

// A bar counts only where the picture beside it fills nearly the whole width: a dark sky above a
// narrow lit figure is flat down to the figure's head, but the row below holds only the head.
// A picture framed on all four sides (a 4:3 letterboxed film in a 16:9 pillarbox): every column
// crosses the top and bottom bars and every row the side bars; all four are found, however the
// bars' sizes fall.
TEST(FindBorders, BarsOnAllFourSidesAreEachFound) {
    const int w = 320, h = 240;
    struct Case {
        int left, right, top, bottom;
    };
    for (const Case c : {Case{40, 40, 30, 30}, Case{12, 20, 8, 16}, Case{60, 60, 6, 6}, Case{4, 4, 40, 40}}) {
        const Borders all = findAllBorders(barred(w, h, c.left, c.right, c.top, c.bottom, 0.0f, 0.0f), w, h);
        EXPECT_EQ(all[0], float(c.left)) << c.left << " " << c.top;
        EXPECT_EQ(all[1], float(w - c.right)) << c.left << " " << c.top;
        EXPECT_EQ(all[2], float(c.top)) << c.left << " " << c.top;
        EXPECT_EQ(all[3], float(h - c.bottom)) << c.left << " " << c.top;
    }
    // Side bars alone stay side bars alone.
    const Borders sides = findAllBorders(pillarboxed(w, h, 40, 40, 0.0f, 0.0f), w, h);
    EXPECT_EQ(sides[0], 40.0f);
    EXPECT_TRUE(std::isnan(sides[2]) && std::isnan(sides[3]));
}

TEST(FindBorders, AFlatDarkSkyAboveAPersonIsNoBar) {
    const int w = 320, h = 180;
    std::vector<float> luma(static_cast<std::size_t>(w * h), 0.0f);
    for (int y = 40; y < h; ++y) // the person, textured, from row 40 down
        for (int x = 110; x < 210; ++x)
            luma[static_cast<std::size_t>(y * w + x)] = 90.0f + 30.0f * std::sin(0.4f * static_cast<float>(x + y));
    const auto [top, bottom] = findBarRows(luma, w, h);
    EXPECT_TRUE(std::isnan(top)) << top;
    EXPECT_TRUE(std::isnan(bottom)) << bottom;
}

// A person in a dark room whose background is crushed to one black: the columns beside them are flat
// down to the edge of the frame, but the first column that is not holds only their outline, so no bar
// stops the body warp at the person's own edge.
TEST(FindBorders, APersonBeforeAFlatDarkBackgroundIsNoBar) {
    const int w = 320, h = 180;
    std::vector<float> luma(static_cast<std::size_t>(w * h), 0.0f);
    for (int y = 20; y < h; ++y) // shoulders and arms, textured, from row 20 down
        for (int x = 110; x < 210; ++x)
            luma[static_cast<std::size_t>(y * w + x)] = 90.0f + 30.0f * std::sin(0.4f * static_cast<float>(x + y));
    for (int y = 0; y < 20; ++y) // the head, narrower
        for (int x = 140; x < 180; ++x)
            luma[static_cast<std::size_t>(y * w + x)] = 150.0f;
    const auto [left, right] = findBorders(luma, w, h);
    EXPECT_TRUE(std::isnan(left)) << left;
    EXPECT_TRUE(std::isnan(right)) << right;
}

// A bar's inner edge counts as a wall, whatever the body's tilt, and the nearer of a bar's edge and
// an edge in the picture wins.
TEST(FindWalls, ABorderBarIsAWallUnlessAWallIsNearer) {
    const int w = 400, h = 240;
    auto luma = pillarboxed(w, h, 60, 60, 0.0f, 0.0f);
    Frame tilted = uprightFrame(200, 120, 50);
    tilted.down = {0.5f, 0.866f};
    const auto [left, right] = findWalls(luma, w, h, tilted);
    EXPECT_EQ(left, 60.0f);
    EXPECT_EQ(right, 340.0f);
    // A bright block right of x = 110 (1.8 scales left of the neck) over every row: a wall nearer
    // than the left bar.
    for (int y = 0; y < h; ++y)
        for (int x = 110; x < 200; ++x)
            luma[static_cast<std::size_t>(y * w + x)] = 250;
    const auto [nearLeft, nearRight] = findWalls(luma, w, h, uprightFrame(200, 120, 50));
    EXPECT_NEAR(nearLeft, 110.5f, 1.01f);
    EXPECT_EQ(nearRight, 340.0f);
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
