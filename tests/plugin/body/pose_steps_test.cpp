// The pose engine's model-free steps: letterbox, anchors, detection decoding, sampling, crop,
// heatmap refinement, edge fading and the region's dead band.
#include "body/pose_steps.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace body_shape {
namespace {

// 640 pixels into 224 give the scale 0.35, so 360 rows become 126 and the remaining 98 are split
// into 49 above and 49 below.
TEST(PoseSteps, LetterboxOfAWidePicture) {
    const Letterbox b = letterbox(640, 360);
    EXPECT_FLOAT_EQ(b.scale, 0.35f);
    EXPECT_EQ(b.width, 224);
    EXPECT_EQ(b.height, 126);
    EXPECT_EQ(b.padX, 0);
    EXPECT_EQ(b.padY, 49);

    Input white = body_test::blackPicture(640, 360);
    body_test::paintRect(white, 0, 0, 640, 360);
    std::vector<float> tensor;
    fillDetectorTensor(white, b, tensor);
    ASSERT_EQ(tensor.size(), 224u * 224 * 3);
    // The index is (row * 224 + column) * 3, the first channel of a pixel. The picture fills rows
    // 49 to 174 (49 + 126 - 1), so both sides of each border are checked.
    EXPECT_FLOAT_EQ(tensor[(48 * 224 + 100) * 3], 0);    // padding row: mid-grey
    EXPECT_NEAR(tensor[(49 * 224 + 100) * 3], 1, 1e-6);  // picture row: white
    EXPECT_NEAR(tensor[(174 * 224 + 100) * 3], 1, 1e-6); // last picture row
    EXPECT_FLOAT_EQ(tensor[(175 * 224 + 100) * 3], 0);
}

// Anchors run row by row with x advancing first, and neighbours share a cell centre. Two per cell
// on the 28 x 28 grid make 1568, which is why that index starts the 14 x 14 grid.
TEST(PoseSteps, AnchorsInOutputOrder) {
    const std::vector<V2> anchors = poseAnchors();
    ASSERT_EQ(anchors.size(), kAnchorCount);
    EXPECT_FLOAT_EQ(anchors[0].x, 0.5f / 28);
    EXPECT_EQ(anchors[0], anchors[1]);
    EXPECT_FLOAT_EQ(anchors[2].x, 1.5f / 28);
    EXPECT_FLOAT_EQ(anchors[1568].x, 0.5f / 14); // first stride-16 anchor
    EXPECT_FLOAT_EQ(anchors[2253].x, 6.5f / 7);
    EXPECT_FLOAT_EQ(anchors[2253].y, 6.5f / 7);
}

TEST(PoseSteps, DetectionNeedsHalfAndTiesGoToTheLaterAnchor) {
    const std::vector<V2> anchors = poseAnchors();
    const Letterbox b = letterbox(224, 224);
    std::vector<float> boxes(kAnchorCount * 12, 0.0f);
    std::vector<float> scores(kAnchorCount, -100.0f);
    EXPECT_FALSE(pickDetection(boxes, scores, anchors, b));
    // Scores are raw logits: 0 is a probability of exactly one half and passes, while anything
    // below it fails.
    scores[10] = -0.001f;
    EXPECT_FALSE(pickDetection(boxes, scores, anchors, b));
    scores[10] = 0;
    ASSERT_TRUE(pickDetection(boxes, scores, anchors, b));
    scores[2000] = 0;
    // Each anchor owns 12 values; keypoint 0 sits at offsets 4 and 5, keypoint 1 at 6 and 7, as
    // pixel offsets from the anchor centre.
    boxes[2000 * 12 + 6] = 10; // keypoint 1, 10 pixels right
    const auto found = pickDetection(boxes, scores, anchors, b);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->first.x, anchors[2000].x * 224, 1e-3);
    EXPECT_NEAR(found->second.x, anchors[2000].x * 224 + 10, 1e-3);
    // Non-finite keypoints are no detection.
    boxes[2000 * 12 + 4] = NAN;
    // Anchor 10 still scores 0 with finite values, yet the result is empty: a broken winner is not
    // replaced by the runner-up.
    EXPECT_FALSE(pickDetection(boxes, scores, anchors, b));
    // Short outputs are read only as far as they go.
    EXPECT_FALSE(pickDetection(std::span<const float>(boxes).first(12), scores, anchors, b));
}

TEST(PoseSteps, RegionFromTwoPoints) {
    // The side is 2.5 times the distance between the points (100 gives 250). The angle is 0 when
    // the second point lies straight above the first and grows clockwise on screen.
    const Region up = regionFromPoints({100, 200}, {100, 100});
    EXPECT_FLOAT_EQ(up.size, 250);
    EXPECT_NEAR(up.angle, 0, 1e-6);
    const Region right = regionFromPoints({100, 200}, {200, 200});
    EXPECT_NEAR(right.angle, 1.5707963f, 1e-5);
}

TEST(PoseSteps, RegionDeadBand) {
    const Region r{{100, 100}, 200, 0};
    // Shift and growth are 1 % of the size here and stay inside the band; below, 2 % of either, or
    // a turn of 0.04 rad, is enough by itself.
    EXPECT_FALSE(regionMoves(r, Region{{102, 100}, 202, 0.03f}));
    EXPECT_TRUE(regionMoves(r, Region{{100, 100}, 200, 0.04f}));
    EXPECT_TRUE(regionMoves(r, Region{{104, 100}, 200, 0}));
    EXPECT_TRUE(regionMoves(r, Region{{100, 100}, 204, 0}));
}

TEST(PoseSteps, SamplingIsPremultipliedAndFadesOutside) {
    Input in = body_test::blackPicture(4, 4);
    body_test::paintRect(in, 0, 0, 4, 4, 200);
    in.rgba[3] = 0; // the top-left pixel is transparent
    EXPECT_FLOAT_EQ(sampleRgb(in, 1, 1)[0], 200);
    // The colour bytes are still 200, but zero alpha multiplies them away.
    EXPECT_FLOAT_EQ(sampleRgb(in, 0, 0)[0], 0);
    EXPECT_FLOAT_EQ(sampleRgb(in, 3.5f, 1)[0], 100); // half of it outside
    EXPECT_FLOAT_EQ(sampleRgb(in, -1.5f, 1)[0], 0);
    EXPECT_FLOAT_EQ(sampleRgb(in, NAN, 1)[0], 0);
}

TEST(PoseSteps, CropCountsSamplesInsideThePicture) {
    const Input in = body_test::blackPicture(640, 360);
    std::vector<float> tensor;
    EXPECT_EQ(fillLandmarkCrop(in, Region{{320, 180}, 100, 0}, tensor), 65536);
    // The crop spans -90 to 10 on both axes, so only about 1 % of its 65536 samples hit the
    // picture.
    EXPECT_LT(fillLandmarkCrop(in, Region{{-40, -40}, 100, 0}, tensor), 3276);
}

TEST(PoseSteps, HeatmapRefinement) {
    std::vector<float> heat(kHeatmapSide * kHeatmapSide * kLandmarkCount, -20.0f);
    const auto at = [&](int row, int col, int lm) -> float& {
        return heat[(static_cast<std::size_t>(row) * kHeatmapSide + static_cast<std::size_t>(col)) * kLandmarkCount +
                    static_cast<std::size_t>(lm)];
    };
    // No confident cell: the regression stands.
    at(10, 10, 3) = -0.1f;
    // The logit -0.1 is a probability of about 0.475, just short of one half.
    EXPECT_EQ(refineWithHeatmap({41, 41}, heat, 3), (V2{41, 41}));
    // One confident cell takes the point.
    at(10, 10, 3) = -20;
    at(10, 12, 3) = 20;
    const V2 refined = refineWithHeatmap({41, 41}, heat, 3);
    // A heatmap cell covers 4 crop pixels, so column 12 and row 10 give (48, 40). The other cells,
    // at logit -20, weigh almost nothing.
    EXPECT_NEAR(refined.x, 48, 0.5f);
    EXPECT_NEAR(refined.y, 40, 0.5f);
    // Outside the heatmap: untouched; a NaN cell is ignored.
    EXPECT_EQ(refineWithHeatmap({-5, 41}, heat, 3), (V2{-5, 41}));
    EXPECT_EQ(refineWithHeatmap({300, 41}, heat, 3), (V2{300, 41}));
    // This cell touches the peak, so adding it to the weighted mean would make the result NaN.
    at(11, 12, 3) = NAN;
    EXPECT_NEAR(refineWithHeatmap({41, 41}, heat, 3).x, 48, 0.5f);
}

TEST(PoseSteps, EdgeFade) {
    // The fade runs from 0 at R outside the border to 1 at R inside (12.8 pixels here), so a point
    // exactly on the border gets one half.
    const float R = 0.02f * 640;
    EXPECT_FLOAT_EQ(edgeFade({320, 180}, 640, 360), 1);
    EXPECT_FLOAT_EQ(edgeFade({R, 180}, 640, 360), 1);
    EXPECT_FLOAT_EQ(edgeFade({-R, 180}, 640, 360), 0);
    EXPECT_FLOAT_EQ(edgeFade({320, 360}, 640, 360), 0.5f);
}

} // namespace
} // namespace body_shape
