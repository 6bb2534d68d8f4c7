/*
 * Checks motion estimation between brightness frames, from a single shift up to a field for the
 * whole picture. Synthetic textures with a known displacement are the ground truth: shifts come
 * back as fractions of the frame, so the tests multiply by 160 or 120 to compare pixels. The frame
 * history is tested apart from the estimator, for its capacity, its gapless ranges and the reuse
 * of its buffers. The chain tests then join shifts over several frames and extrapolate them.
 */
#include "face/luma_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::face_motion {
namespace {

// A smooth texture (so sums of differences vary smoothly) shifted by (sx, sy) pixels.
LumaFrame textured(std::uint64_t number, double sx, double sy, std::uint32_t w = 160, std::uint32_t h = 120) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = w;
    f.height = h;
    f.luma.resize(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Sampling at x - sx moves the pattern right by sx, so the expected shift has the sign
            // of the argument.
            const double u = x - sx, v = y - sy;
            // The amplitudes add up to 100, so values stay within 28 to 228 and fit a byte without
            // clamping.
            const double value = 128 + 60 * std::sin(u * 0.21) * std::cos(v * 0.17) + 40 * std::sin((u + v) * 0.11);
            f.luma[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::lround(value));
        }
    return f;
}

const Box4 face{0.3f, 0.25f, 0.4f, 0.5f};

TEST(EstimateShift, FindsATranslation) {
    const Shift s = estimateShift(textured(1, 0, 0), textured(2, 5, -3), face, 12);
    EXPECT_NEAR(s[0] * 160.0f, 5.0f, 0.15f);
    EXPECT_NEAR(s[1] * 120.0f, -3.0f, 0.15f);
    // An answer in whole pixels would miss 5.5 by at least 0.5, twice the tolerance, so this needs
    // a subpixel result.
    const Shift half = estimateShift(textured(1, 0, 0), textured(2, 5.5, 0), face, 12);
    EXPECT_NEAR(half[0] * 160.0f, 5.5f, 0.25f);
}

TEST(EstimateShift, CannotMeasureMismatchedTinyOrNarrowInputs) {
    // What cannot be measured yields a zero shift, the same value as no motion: here the heights
    // differ (120 and 100), then come 15 x 15 frames, a box only 0.05 wide and a NaN coordinate.
    EXPECT_EQ(estimateShift(textured(1, 0, 0), textured(2, 1, 0, 160, 100), face, 12), (Shift{0, 0}));
    EXPECT_EQ(estimateShift(textured(1, 0, 0, 15, 15), textured(2, 1, 0, 15, 15), face, 12), (Shift{0, 0}));
    EXPECT_EQ(estimateShift(textured(1, 0, 0), textured(2, 1, 0), Box4{0.5f, 0.5f, 0.05f, 0.5f}, 12), (Shift{0, 0}));
    EXPECT_EQ(estimateShift(textured(1, 0, 0), textured(2, 1, 0), Box4{std::nanf(""), 0.2f, 0.4f, 0.5f}, 12),
              (Shift{0, 0}));
}

TEST(History, RangeNeedsBothEnds) {
    History h;
    // Of 45 frames the newest 40 stay, numbers 6 to 45. A range with a missing end comes back
    // empty, not shortened.
    for (std::uint64_t n = 1; n <= 45; ++n)
        h.push(textured(n, 0, 0, 16, 16));
    EXPECT_EQ(h.size(), 40u);
    EXPECT_TRUE(h.range(3, 10).empty()); // frame 3 was dropped
    EXPECT_TRUE(h.range(10, 46).empty());
    EXPECT_TRUE(h.range(10, 9).empty());
    EXPECT_EQ(h.range(10, 20).size(), 11u);
    // A frame of another size drops the 40 held ones, leaving itself alone.
    h.push(textured(46, 0, 0, 32, 16));
    EXPECT_EQ(h.size(), 1u);
}

TEST(History, RecyclingHandsTheOldestBufferToTheNextFrame) {
    History h;
    EXPECT_TRUE(h.recycle().luma.empty()) << "not full: nothing to recycle";
    for (std::uint64_t n = 1; n <= History::kCapacity; ++n)
        h.push(textured(n, 0, 0, 16, 16));
    // Keeping the raw address lets the later checks prove that the same allocation goes out
    // through recycle and back in through push, with no copy.
    const std::uint8_t* oldestBuffer = h.find(1)->luma.data();
    LumaFrame spare = h.recycle();
    EXPECT_EQ(spare.frameNumber, 1u);
    EXPECT_EQ(spare.luma.data(), oldestBuffer);
    EXPECT_EQ(h.size(), History::kCapacity - 1);
    EXPECT_EQ(h.find(1), nullptr);
    spare.frameNumber = 41;
    h.push(std::move(spare));
    EXPECT_EQ(h.newest()->frameNumber, 41u);
    EXPECT_EQ(h.newest()->luma.data(), oldestBuffer);
    EXPECT_EQ(h.range(2, 41).size(), History::kCapacity);
    std::vector<const LumaFrame*> out;
    h.range(30, 35, out);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out.front()->frameNumber, 30u);
    h.clear();
    EXPECT_EQ(h.newest(), nullptr);
    EXPECT_EQ(h.size(), 0u);
    // The history is empty here, yet the buffer handed out keeps room for at least 256 bytes, so
    // refilling it needs no new allocation.
    const LumaFrame reused = h.recycle();
    EXPECT_TRUE(reused.luma.empty());
    EXPECT_GE(reused.luma.capacity(), 16u * 16u) << "after a clear the kept buffers carry the next frames";
}

TEST(EstimateShiftChain, BuiltLinkByLinkEqualsTheWholeChain) {
    // The frame numbers skip 3, so one link spans two frames, and the steps are uneven.
    const LumaFrame frames[] = {textured(1, 0, 0), textured(2, 2, 1), textured(4, 5, 1), textured(5, 6, 3),
                                textured(6, 9, 3)};
    ShiftChain chain;
    EXPECT_EQ(chain.result(2), (Shift{0, 0}));
    std::vector<const LumaFrame*> whole = {&frames[0]};
    for (std::size_t k = 1; k < std::size(frames); ++k) {
        chain.add(frames[k - 1], frames[k], face);
        whole.push_back(&frames[k]);
        for (unsigned ahead : {0u, 1u, 3u})
            EXPECT_EQ(chain.result(ahead), estimateShiftChain(whole, face, ahead))
                << k << " links, " << ahead << " ahead";
    }
}

TEST(EstimateShiftChain, AccumulatesAndExtrapolatesSteadyMotion) {
    const LumaFrame a = textured(1, 0, 0), b = textured(2, 2, 0), c = textured(3, 4, 0);
    const Shift plain = estimateShiftChain({&a, &b, &c}, face, 0);
    EXPECT_NEAR(plain[0] * 160.0f, 4.0f, 0.2f);
    // Two pixels a frame, 4 so far: three steps ahead give 4 + 3 * 2 = 10, where five would give
    // 14.
    const Shift ahead = estimateShiftChain({&a, &b, &c}, face, 5); // at most 3 steps
    EXPECT_NEAR(ahead[0] * 160.0f, 10.0f, 0.5f);
    // The steps are 2 and then 8 pixels, so the result stays at the measured 10.
    const LumaFrame d = textured(3, 10, 0); // accelerating: no extrapolation
    const Shift jerky = estimateShiftChain({&a, &b, &d}, face, 3);
    EXPECT_NEAR(jerky[0] * 160.0f, 10.0f, 0.3f);
}

TEST(MotionField, SpreadsShiftsAroundFaces) {
    const auto field = motionField(8, {face}, {Shift{0.1f, 0.0f}}, 160, 120);
    ASSERT_EQ(field.size(), 8u * 8u * 4u);
    // Each cell holds four floats; this is the first one of row 4, column 4, which lies by the
    // middle of the frame and so within the face.
    EXPECT_GT(field[(4 * 8 + 4) * 4], 0.05f);
    EXPECT_EQ(field[(4 * 8 + 4) * 4 + 2], 0.0f);
    const auto none = motionField(4, {}, {}, 160, 120);
    for (float v : none)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace orvane::face_motion
