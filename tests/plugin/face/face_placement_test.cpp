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

} // namespace
} // namespace orvane::face_motion
