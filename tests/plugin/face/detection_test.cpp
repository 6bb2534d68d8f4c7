#include "face/detect_stage.h"
#include "face/detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::face_detail {
namespace {

Detection det(float score, float cx, float cy, float w = 20.0f, float h = 20.0f) {
    Detection d;
    d.score = score;
    d.cx = cx;
    d.cy = cy;
    d.w = w;
    d.h = h;
    return d;
}

TEST(DetectorNms, EmptyListStaysEmpty) {
    EXPECT_TRUE(detectorNms({}).empty());
}

TEST(DetectorNms, DropsMalformedCandidates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Detection d;
        bool kept;
    };
    Detection bigPoint = det(0.9f, 100, 100);
    bigPoint.points[3] = 40000.0f;
    Detection bigReserved = det(0.9f, 100, 100);
    bigReserved.reserved[1] = -40000.0f;
    Detection edge = det(0.9f, 32768.0f, -32768.0f);
    const Case cases[] = {
        {"nan score", det(nan, 100, 100), false},
        {"infinite score", det(inf, 100, 100), false},
        {"score below 0", det(-0.01f, 100, 100), false},
        {"score above 1", det(1.01f, 100, 100), false},
        {"zero width", det(0.9f, 100, 100, 0.0f, 10.0f), false},
        {"negative height", det(0.9f, 100, 100, 10.0f, -1.0f), false},
        {"huge centre", det(0.9f, 40000.0f, 100), false},
        {"huge point", bigPoint, false},
        {"huge reserved", bigReserved, false},
        {"score exactly 0", det(0.0f, 100, 100), true},
        {"score exactly 1", det(1.0f, 100, 100), true},
        {"coordinate exactly 32768", edge, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectorNms({c.d}).size(), c.kept ? 1u : 0u) << c.what;
}

TEST(DetectorNms, OrdersByScoreThenCentreKeepingInputOrderOnFullTies) {
    Detection a = det(0.8f, 300, 10), b = det(0.8f, 100, 50), c = det(0.8f, 100, 20), d = det(0.9f, 500, 500);
    Detection e1 = det(0.5f, 700, 700), e2 = det(0.5f, 700, 700);
    e1.reserved[0] = 1.0f; // tells the equal twins apart
    const std::vector<Detection> out = detectorNms({a, b, c, e1, e2, d});
    ASSERT_EQ(out.size(), 5u); // the twins overlap entirely: the first one stays
    EXPECT_EQ(out[0].cx, 500.0f);
    EXPECT_EQ(out[1].cy, 20.0f);
    EXPECT_EQ(out[2].cy, 50.0f);
    EXPECT_EQ(out[3].cx, 300.0f);
    EXPECT_EQ(out[4].reserved[0], 1.0f);
}

TEST(DetectorNms, SuppressesOnlyAboveThreePercentTenths) {
    // Integer boxes 10 x 10; the second shifted by 5: overlap 50 / union 150 = 0.333 -> suppressed.
    EXPECT_EQ(detectorNms({det(0.9f, 5, 5, 10, 10), det(0.8f, 10, 5, 10, 10)}).size(), 1u);
    // Shifted by 6: 40 / 160 = 0.25 -> both kept.
    EXPECT_EQ(detectorNms({det(0.9f, 5, 5, 10, 10), det(0.8f, 11, 5, 10, 10)}).size(), 2u);
    // The lower-scoring one goes even when decoded first.
    const auto out = detectorNms({det(0.6f, 10, 5, 10, 10), det(0.9f, 5, 5, 10, 10)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].score, 0.9f);
}

TEST(DetectorNms, SubPixelBoxesTruncateToNothingAndNeverSuppress) {
    EXPECT_EQ(detectorNms({det(0.9f, 10, 10, 0.9f, 0.9f), det(0.8f, 10, 10, 0.9f, 0.9f)}).size(), 2u);
}

TEST(DetectorNms, TruncatesTowardZero) {
    // Left edge -0.7 becomes 0 (not -1): [0, 10) against [5, 15) overlaps 50 / 150 > 0.3.
    EXPECT_EQ(detectorNms({det(0.9f, 4.3f, 5, 10, 10), det(0.8f, 10, 5, 10, 10)}).size(), 1u);
    // Left edge -1.5 becomes -1 (not -2): [-1, 9) against [4, 14) overlaps 50 / 150 > 0.3.
    EXPECT_EQ(detectorNms({det(0.9f, 3.5f, 5, 10, 10), det(0.8f, 9, 5, 10, 10)}).size(), 1u);
}

TEST(DetectorNms, CapsAtFiveThousandBeforeSuppression) {
    std::vector<Detection> many;
    for (int i = 0; i < 6000; ++i)
        many.push_back(det(static_cast<float>(i) / 6000.0f, static_cast<float>((i % 100) * 30),
                           static_cast<float>((i / 100) * 30), 10, 10));
    const auto out = detectorNms(many);
    ASSERT_EQ(out.size(), 5000u);
    EXPECT_FLOAT_EQ(out.back().score, 1000.0f / 6000.0f);
}

TEST(IntersectionOverUnion, IdenticalTouchingAndEmptyBoxes) {
    EXPECT_FLOAT_EQ(intersectionOverUnion({0, 0, 10, 10}, {0, 0, 10, 10}), 1.0f);
    EXPECT_FLOAT_EQ(intersectionOverUnion({0, 0, 10, 10}, {10, 0, 10, 10}), 0.0f);
    EXPECT_FLOAT_EQ(intersectionOverUnion({5, 5, 0, 0}, {5, 5, 0, 0}), 0.0f);
}

// The close-up of woman_portrait.jpg (853 x 1280 analysed, her face filling the width): the full
// pass sees two weak pieces of the face, the half-size pass the whole face.
TEST(DetectorPasses, AFaceSeenWholeByTheHalfPassReplacesItsPieces) {
    const Detection lowerRight = det(0.70f, 489, 672, 524, 596);
    const Detection upperLeft = det(0.68f, 339, 467.5f, 494, 579);
    const Detection whole = det(0.92f, 468, 567.5f, 630, 861);
    EXPECT_TRUE(halfPassWanted(std::vector<Detection>{lowerRight, upperLeft}, 1280));
    const std::vector<Detection> merged = mergePasses({lowerRight, upperLeft}, {whole});
    ASSERT_EQ(merged.size(), 1u) << "one face, not its pieces";
    EXPECT_EQ(merged[0].score, whole.score);
}

TEST(DetectorPasses, TheHalfPassLooksOnlyWhenNoFaceIsSureAndAddsOnlyWhatItFinds) {
    const Detection strong = det(0.80f, 100, 100, 60, 60);
    const Detection weak = det(0.60f, 400, 100, 60, 60);
    EXPECT_FALSE(halfPassWanted(std::vector<Detection>{weak, strong}, 1280)) << "a face is sure";
    EXPECT_FALSE(halfPassWanted(std::vector<Detection>{weak}, 640)) << "no larger than the half pass";
    EXPECT_TRUE(halfPassWanted(std::vector<Detection>{}, 641));

    // A weak face of its own (another person, further away) stays beside a strong one.
    const Detection near = det(0.90f, 200, 300, 200, 240);
    std::vector<Detection> merged = mergePasses({weak}, {near});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].score, near.score);
    EXPECT_EQ(merged[1].score, weak.score);
    // A weak box only touching a strong one's edge is not a piece of it.
    const Detection edge = det(0.60f, 200 + 100 + 25, 300, 60, 60); // 5 of its 60 columns inside
    EXPECT_EQ(mergePasses({edge}, {near}).size(), 2u);
    // Nothing found by the half pass: the full pass's candidates as they were.
    merged = mergePasses({weak}, {});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].cx, weak.cx);
}

} // namespace
} // namespace orvane::face_detail
