#include "face/face_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::face_motion {
namespace {

constexpr std::uint32_t kW = 320, kH = 180;

// Two textures that differ everywhere: the room and a face.
double room(double x, double y) {
    return 120 + 50 * std::sin(x * 0.23) * std::cos(y * 0.19) + 30 * std::sin((x - y) * 0.07);
}
double skin(double u, double v) {
    return 130 + 60 * std::cos(u * 0.31 + 1.0) * std::sin(v * 0.27) + 35 * std::cos((u + 2 * v) * 0.09);
}

// The room with a face drawn in the w x h rectangle at (fx, fy), its texture moving with it.
LumaFrame scene(std::uint64_t number, double fx, double fy, double w = 64, double h = 72) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = kW;
    f.height = kH;
    f.luma.resize(std::size_t{kW} * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const bool inFace = x >= fx && x < fx + w && y >= fy && y < fy + h;
            const double value = inFace ? skin(x - fx, y - fy) : room(x, y);
            f.luma[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(std::lround(value));
        }
    return f;
}

Box4 box(double fx, double fy, double w = 64, double h = 72) {
    return {float(fx / kW), float(fy / kH), float(w / kW), float(h / kH)};
}

// The room with the 64 x 72 face centred at (cx, cy) grown by zoom, its texture grown with it.
LumaFrame zoomedScene(std::uint64_t number, double cx, double cy, double zoom) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = kW;
    f.height = kH;
    f.luma.resize(std::size_t{kW} * kH);
    const double w = 64 * zoom, h = 72 * zoom, fx = cx - w / 2, fy = cy - h / 2;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const bool inFace = x >= fx && x < fx + w && y >= fy && y < fy + h;
            const double value = inFace ? skin((x - fx) / zoom, (y - fy) / zoom) : room(x, y);
            f.luma[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(std::lround(value));
        }
    return f;
}

Box4 centredBox(double cx, double cy, double zoom = 1.0) {
    return box(cx - 32 * zoom, cy - 36 * zoom, 64 * zoom, 72 * zoom);
}

TEST(MeasureShift, TrustsAMatchWithinReachAndNotAJumpOrACut) {
    const LumaFrame before = scene(1, 100, 50);
    struct Case {
        const char* what;
        LumaFrame after;
        bool trusted;
        float dx;
    };
    // A cut: coarse noise where the room and the face were.
    LumaFrame cut = scene(2, 100, 50);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            cut.luma[std::size_t{y} * kW + x] =
                static_cast<std::uint8_t>(((x / 3) * 73856093u ^ (y / 3) * 19349663u) % 251u);
    const Case cases[] = {{"a step within the search", scene(2, 106, 50), true, 6.0f},
                          {"a large step past the first radius", scene(2, 148, 50), true, 48.0f},
                          {"a jump beyond the search", scene(2, 160, 50), false, 0.0f},
                          {"another picture", std::move(cut), false, 0.0f}};
    for (const Case& c : cases) {
        const Measure m = measureShift(before, c.after, box(100, 50), kLinkRadius);
        EXPECT_EQ(m.trusted, c.trusted) << c.what;
        if (c.trusted) {
            EXPECT_NEAR(m.shift[0] * kW, c.dx, 0.3f) << c.what;
        }
    }
    LumaFrame small = scene(2, 106, 50);
    small.height = kH - 1;
    small.luma.resize(std::size_t{kW} * small.height);
    EXPECT_FALSE(measureShift(before, small, box(100, 50), kLinkRadius).trusted) << "frames of two sizes";
}

// A still picture is still even where the block holds nothing to match (a plain wall): of the
// shifts that match equally well, none is taken over standing still.
TEST(MeasureShift, AStillPlainPatchDoesNotMove) {
    LumaFrame wall = scene(1, 200, 60);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < 180; ++x)
            wall.luma[std::size_t{y} * kW + x] = 128;
    LumaFrame again = wall;
    again.frameNumber = 2;
    for (const Box4& b : {box(40, 40), box(0, 0), box(100, 100, 64, 80)}) {
        const Measure m = measureShift(wall, again, b, kLinkRadius);
        EXPECT_TRUE(m.trusted);
        EXPECT_EQ(m.shift[0], 0.0f) << b[0] * kW << "," << b[1] * kH;
        EXPECT_EQ(m.shift[1], 0.0f) << b[0] * kW << "," << b[1] * kH;
    }
}

TEST(MeasureScale, FindsHowMuchTheFaceGrewAndDistrustsAZoomBeyondReach) {
    const LumaFrame before = zoomedScene(1, 130, 80, 1.0);
    struct Case {
        const char* what;
        double zoom;
        double dx; // the face centre's move, pixels
        bool trusted;
    };
    const Case cases[] = {{"held still", 1.0, 0, true},       {"a slow zoom in", 1.05, 0, true},
                          {"a zoom out while moving", 0.92, 3, true}, {"a zoom in while moving", 1.15, -4, true},
                          {"far more than a zoom reaches", 1.7, 0, false}};
    for (const Case& c : cases) {
        const LumaFrame after = zoomedScene(2, 130 + c.dx, 80, c.zoom);
        // Started from the shift a block match finds (to a pixel).
        const Shift start{float(std::round(c.dx) / kW), 0.0f};
        const ScaleMeasure m = measureScale(before, after, centredBox(130, 80), start);
        EXPECT_EQ(m.trusted, c.trusted) << c.what;
        if (!c.trusted)
            continue;
        EXPECT_NEAR(m.scale, c.zoom, 0.01) << c.what;
        // The face's corners land on the grown face's corners.
        for (const double corner : {-1.0, 1.0}) {
            const double centre = double{m.centre[0]} * kW, moved = double{m.shift[0]} * kW;
            const double landed = centre + moved + double{m.scale} * (130 + corner * 32 - centre);
            EXPECT_NEAR(landed, 130 + c.dx + corner * 32 * c.zoom, 0.8) << c.what;
        }
    }
    EXPECT_EQ(measureScale(before, before, centredBox(130, 80), {0, 0}).scale, 1.0f) << "the same frame";
    LumaFrame small = zoomedScene(2, 130, 80, 1.0);
    small.height = kH - 1;
    small.luma.resize(std::size_t{kW} * small.height);
    EXPECT_FALSE(measureScale(before, small, centredBox(130, 80), {0, 0}).trusted) << "frames of two sizes";
    const ScaleMeasure tiny = measureScale(before, before, box(10, 10, 8, 8), {0, 0});
    EXPECT_TRUE(tiny.trusted) << "a face too small to measure a zoom on keeps its shift";
    EXPECT_EQ(tiny.scale, 1.0f);
}

TEST(FacePlacer, CarriesAZoomingFaceAndLeavesTheOtherAlone) {
    // Face A grows by 2% a frame while drifting right; face B stands still at the side.
    History h;
    for (std::uint64_t k = 0; k < 6; ++k) {
        LumaFrame f = zoomedScene(k + 1, 100 + 2.0 * double(k), 80, std::pow(1.02, double(k)));
        const LumaFrame b = scene(k + 1, 240, 90);
        for (std::uint32_t y = 90; y < 90 + 72; ++y)
            for (std::uint32_t x = 240; x < 240 + 64; ++x)
                f.luma[std::size_t{y} * kW + x] = b.luma[std::size_t{y} * kW + x];
        h.push(std::move(f));
    }
    const std::vector<Box4> faces = {centredBox(100, 80), box(240, 90)};
    FacePlacer placer;
    const int key = 0;
    const auto& placed = placer.place(h, &key, 1, 6, faces);
    ASSERT_EQ(placed.size(), 2u);
    ASSERT_TRUE(placed[0].trusted);
    EXPECT_NEAR(placed[0].scale, std::pow(1.02, 5.0), 0.012);
    // The analysed face's corners where the grown face's corners are.
    const double grown = std::pow(1.02, 5.0);
    const Shift topLeft = placedPoint(faces[0], placed[0], faces[0][0], faces[0][1]);
    EXPECT_NEAR(topLeft[0] * kW, 110 - 32 * grown, 1.0);
    EXPECT_NEAR(topLeft[1] * kH, 80 - 36 * grown, 1.0);
    const Shift bottomRight =
        placedPoint(faces[0], placed[0], faces[0][0] + faces[0][2], faces[0][1] + faces[0][3]);
    EXPECT_NEAR(bottomRight[0] * kW, 110 + 32 * grown, 1.0);
    EXPECT_NEAR(bottomRight[1] * kH, 80 + 36 * grown, 1.0);
    EXPECT_TRUE(placed[1].trusted);
    EXPECT_NEAR(placed[1].scale, 1.0f, 0.005f) << "the second face neither moved nor grew";
    EXPECT_NEAR(placed[1].shift[0] * kW, 0.0f, 0.3f);
}

// A zoomed face's points land where they are drawn, to a fraction of a pixel: in the luma frame
// pixel k covers k..k+1, so its content at (k + 0.5) / width, and the zoom's centre is placed so.
TEST(FacePlacer, AStrongZoomPlacesEveryPointOfTheFaceToAFractionOfAPixel) {
    struct Case {
        double zoom, dx; // the face's growth and its centre's move (pixels) between the two frames
    };
    for (const Case c : {Case{1.3, 0.0}, Case{1.25, 5.0}, Case{0.85, -4.0}, Case{1.1, 2.0}}) {
        History h;
        h.push(zoomedScene(1, 130, 80, 1.0));
        h.push(zoomedScene(2, 130 + c.dx, 80, c.zoom));
        const std::vector<Box4> faces = {centredBox(130, 80)};
        FacePlacer placer;
        const int key = 0;
        const Placement& p = placer.place(h, &key, 1, 2, faces)[0];
        ASSERT_TRUE(p.trusted) << c.zoom;
        // Content at pixel position x (continuous, in the analysed frame) is drawn at
        // 130 + dx + zoom * (x - 130): both normalised through their pixel centres.
        for (const double x : {110.0, 130.0, 150.0})
            for (const double y : {60.0, 80.0, 100.0}) {
                const Shift q = placedPoint(faces[0], p, float((x + 0.5) / kW), float((y + 0.5) / kH));
                EXPECT_NEAR(double{q[0]} * kW - 0.5, 130 + c.dx + c.zoom * (x - 130), 0.08) << c.zoom << " at " << x << "," << y;
                EXPECT_NEAR(double{q[1]} * kH - 0.5, 80 + c.zoom * (y - 80), 0.08) << c.zoom << " at " << x << "," << y;
            }
    }
}

TEST(ShiftChain, ALinkAcrossAStrongZoomIsMatchedZoomed) {
    // Two drawn frames far apart while the picture zooms: the face grew by 20% and moved.
    const LumaFrame a = zoomedScene(1, 130, 80, 1.0), b = zoomedScene(2, 136, 80, 1.2);
    EXPECT_FALSE(measureShift(a, b, centredBox(130, 80), kLinkRadius).trusted) << "a shift alone leaves them unlike";
    ShiftChain chain;
    chain.add(a, b, centredBox(130, 80));
    EXPECT_TRUE(chain.trusted());
    // The block's centre (a little above the box's) moved with the zoom: about 6 px right.
    EXPECT_NEAR(chain.result(0)[0] * kW, 6.0f, 1.0f);
}

TEST(ShiftChain, OneUntrustedLinkLosesTheChain) {
    const LumaFrame a = scene(1, 100, 50), b = scene(2, 104, 50), c = scene(3, 170, 50), d = scene(4, 174, 50);
    ShiftChain chain;
    EXPECT_TRUE(chain.trusted());
    chain.add(a, b, box(100, 50));
    EXPECT_TRUE(chain.trusted());
    chain.add(b, c, box(100, 50));
    chain.add(c, d, box(100, 50));
    EXPECT_FALSE(chain.trusted()) << "a later good link does not bring it back";
}

// A history of frames 1..n with face A at xs[k] (frame k + 1) and face B standing at (230, 90).
History swaying(const std::vector<double>& xs) {
    History h;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        LumaFrame f = scene(k + 1, xs[k], 40);
        const LumaFrame b = scene(k + 1, 230, 90);
        for (std::uint32_t y = 90; y < 90 + 72; ++y)
            for (std::uint32_t x = 230; x < 230 + 64; ++x)
                f.luma[std::size_t{y} * kW + x] = b.luma[std::size_t{y} * kW + x];
        h.push(std::move(f));
    }
    return h;
}

TEST(FacePlacer, CarriesEachFaceToTheDrawnFrame) {
    const History h = swaying({60, 63, 67, 72, 78});
    const std::vector<Box4> faces = {box(60, 40), box(230, 90)};
    FacePlacer placer;
    const int key = 0;
    const auto& drawn = placer.place(h, &key, 1, 5, faces);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(drawn[0].trusted);
    EXPECT_NEAR(drawn[0].shift[0] * kW, 18.0f, 0.6f);
    EXPECT_NEAR(drawn[0].shift[1] * kH, 0.0f, 0.6f);
    EXPECT_TRUE(drawn[1].trusted);
    EXPECT_NEAR(drawn[1].shift[0] * kW, 0.0f, 0.3f);
    // An earlier frame drawn (a delayed copy): the chain is measured again up to it.
    EXPECT_NEAR(placer.place(h, &key, 1, 3, faces)[0].shift[0] * kW, 7.0f, 0.6f);
    // The newest frame when none is named.
    EXPECT_NEAR(placer.place(h, &key, 1, 0, faces)[0].shift[0] * kW, 18.0f, 0.6f);
}

// A fast sway drawn at two frames a second: the face moves further between drawn frames than one
// link's first search (but less than its width), there and back, and is followed all the way; the
// face beside it stays put.
TEST(FacePlacer, AFastSwayBetweenFarApartDrawnFramesIsFollowed) {
    const History h = swaying({20, 66, 110, 64, 22});
    const std::vector<Box4> faces = {box(20, 40), box(230, 90)};
    FacePlacer placer;
    const int key = 0;
    for (const auto& [to, x] : {std::pair{2u, 66.0f}, std::pair{3u, 110.0f}, std::pair{4u, 64.0f}, std::pair{5u, 22.0f}}) {
        const auto& drawn = placer.place(h, &key, 1, to, faces);
        ASSERT_TRUE(drawn[0].trusted) << "frame " << to;
        EXPECT_NEAR(drawn[0].shift[0] * kW, x - 20.0f, 0.8f) << "frame " << to;
        EXPECT_TRUE(drawn[1].trusted);
        EXPECT_NEAR(drawn[1].shift[0] * kW, 0.0f, 0.3f);
    }
}

TEST(FacePlacer, AJumpDropsThatFaceUntilAResultSeesItWhereItIs) {
    const History h = swaying({60, 62, 130, 132, 134});
    const std::vector<Box4> before = {box(60, 40), box(230, 90)};
    FacePlacer placer;
    const int older = 0, newer = 0;
    const auto& jumped = placer.place(h, &older, 1, 4, before);
    EXPECT_FALSE(jumped[0].trusted) << "the face jumped between frames 2 and 3";
    EXPECT_TRUE(jumped[1].trusted) << "the second face did not move";
    EXPECT_NEAR(jumped[1].shift[0] * kW, 0.0f, 0.3f);
    EXPECT_FALSE(placer.place(h, &older, 1, 5, before)[0].trusted) << "and stays dropped for that result";
    // A result analysed after the jump places the face again.
    const std::vector<Box4> after = {box(130, 40), box(230, 90)};
    const auto& seen = placer.place(h, &newer, 3, 5, after);
    EXPECT_TRUE(seen[0].trusted);
    EXPECT_NEAR(seen[0].shift[0] * kW, 4.0f, 0.6f);
}

TEST(FacePlacer, WhatTheHistoryCannotTell) {
    const std::vector<Box4> faces = {box(60, 40)};
    const int key = 0;
    FacePlacer placer;
    const History empty;
    const auto& unmeasured = placer.place(empty, &key, 3, 0, faces);
    ASSERT_EQ(unmeasured.size(), 1u);
    EXPECT_TRUE(unmeasured[0].trusted) << "no history: nothing is measured, nothing moved";
    const History h = swaying({60, 64, 68});
    EXPECT_FALSE(placer.place(h, &key, 0, 3, faces)[0].trusted) << "the analysed frame has left the history";
    EXPECT_FALSE(placer.place(h, &key, 9, 3, faces)[0].trusted) << "analysed on a frame not yet in the history";
    // A delayed copy drawn after a newer analysis: the face is carried back to it.
    const std::vector<Box4> later = {box(68, 40)};
    const auto& back = placer.place(h, &key, 3, 1, later)[0];
    EXPECT_TRUE(back.trusted) << "analysed after the drawn frame";
    EXPECT_NEAR(back.shift[0] * kW, -8.0f, 0.6f);
    const auto& same = placer.place(h, &key, 3, 3, faces)[0];
    EXPECT_TRUE(same.trusted) << "analysed on the drawn frame";
    EXPECT_EQ(same.shift, (Shift{0, 0}));
}

TEST(PlacementField, DropsOnlyAroundTheUntrustedFace) {
    const std::vector<Box4> faces = {box(40, 40), box(230, 90)};
    const std::vector<Placement> placed = {{{0.05f, 0.0f}, false}, {{0.02f, 0.01f}, true}};
    std::vector<float> field;
    placementField(32, faces, placed, kW, kH, field);
    ASSERT_EQ(field.size(), 32u * 32u * 4u);
    const auto cell = [&](double x, double y) {
        const auto i = static_cast<std::size_t>(y / kH * 32), j = static_cast<std::size_t>(x / kW * 32);
        return &field[(i * 32 + j) * 4];
    };
    EXPECT_EQ(cell(72, 76)[2], 1.0f) << "the dropped face where it was analysed";
    EXPECT_NEAR(cell(72, 76)[0], 0.02f, 0.002f) << "its own shift moves nothing, only the other face's reaches it";
    EXPECT_EQ(cell(262, 126)[2], 0.0f) << "the trusted face";
    EXPECT_NEAR(cell(262, 126)[0], 0.02f, 0.002f);
    EXPECT_NEAR(cell(262, 126)[1], 0.01f, 0.001f);
    EXPECT_EQ(cell(310, 5)[2], 0.0f) << "far from both";
    // One face that moved far: its whole neighbourhood takes the whole shift.
    placementField(32, std::vector<Box4>{box(40, 40)}, std::vector<Placement>{{{0.3f, 0.0f}, true}}, kW, kH, field);
    EXPECT_NEAR(cell(72, 76)[0], 0.3f, 1e-5f) << "where it was";
    EXPECT_NEAR(cell(168, 76)[0], 0.3f, 1e-5f) << "where it is";
}

TEST(PlacementField, AZoomedFaceIsReadFromWhereEachPointWas) {
    // A face at (100, 80) that grew by a fifth and moved 10 pixels right.
    const std::vector<Box4> faces = {centredBox(100, 80)};
    const Placement grown{{10.0f / kW, 0.0f}, true, 1.2f};
    constexpr std::uint32_t n = 64;
    std::vector<float> field;
    placementField(n, faces, std::vector<Placement>{grown}, kW, kH, field);
    for (const double dx : {-30.0, 0.0, 30.0}) {
        // The cell centre nearest (110 + dx, 80): drawn there, analysed at 100 + (x - 110) / 1.2.
        const auto j = static_cast<std::size_t>((110 + dx) / kW * n);
        const auto i = static_cast<std::size_t>(80.0 / kH * n);
        const double x = (double(j) + 0.5) / n * kW, y = (double(i) + 0.5) / n * kH;
        const float* c = &field[(i * n + j) * 4];
        EXPECT_NEAR(x - double{c[0]} * kW, 100 + (x - 110) / 1.2, 0.05) << dx;
        EXPECT_NEAR(y - double{c[1]} * kH, 80 + (y - 80) / 1.2, 0.05) << dx;
        EXPECT_NEAR(c[3], 0.2f, 1e-5f) << "every size of the face drawn a fifth larger, " << dx;
    }
    // A face that cannot be trusted lends no zoom to the cells around it.
    const Placement lost{{0.0f, 0.0f}, false, 1.5f};
    placementField(n, faces, std::vector<Placement>{lost}, kW, kH, field);
    EXPECT_EQ(field[(n / 2 * n + n / 2) * 4 + 3], 0.0f);
}

} // namespace
} // namespace orvane::face_motion
