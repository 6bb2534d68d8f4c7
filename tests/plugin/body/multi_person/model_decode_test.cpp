// Model inputs and outputs without a model: anchors, the detector letterbox and decoding with
// suppression, the person-box grid, input planes and decoding, and the landmark crop map, heatmap
// refinement and masks.

#include "body/multi_person/model_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

using namespace body_multi;
using namespace body_multi::mr;

TEST(Anchors, CentresRoundedToSixDecimalsAndRepeatedPerLayer) {
    const auto anchors = makeAnchors();
    ASSERT_EQ(anchors.size(), kAnchors);
    // The first centre is 0.5 / 28 = 0.01785714..., cut to six decimals before narrowing to float.
    // The unrounded value would be a different float and fail this exact comparison.
    EXPECT_EQ(anchors[0][0], static_cast<float>(0.017857));
    EXPECT_EQ(anchors[0], anchors[1]);
    // The last group: 7 x 7 cells, six copies each.
    EXPECT_EQ(anchors.back()[0], static_cast<float>(0.928571));
    EXPECT_EQ(anchors[kAnchors - 6], anchors.back());
    // Seven from the end is the previous cell, which proves that the run of equal anchors is
    // exactly six long.
    EXPECT_NE(anchors[kAnchors - 7], anchors.back());
}

TEST(DetectorFit, LetterboxesTheLongSide) {
    const DetectorFit wide = detectorFit(640, 360);
    // 224 / 640 = 0.35, so the height becomes 360 x 0.35 = 126 and the remaining 98 rows are split
    // into 49 above and 49 below.
    EXPECT_DOUBLE_EQ(wide.scale, 0.35);
    EXPECT_EQ(wide.rw, 224);
    EXPECT_EQ(wide.rh, 126);
    EXPECT_EQ(wide.padX, 0);
    EXPECT_EQ(wide.padY, 49);
    const DetectorFit thin = detectorFit(1, 1000);
    // 1 x 0.224 would round to zero, yet the width stays at one pixel. The padding is (224 - 1) /
    // 2, rounded down to 111.
    EXPECT_EQ(thin.rw, 1);
    EXPECT_EQ(thin.padX, 111);
}

namespace {

// One anchor row: box (dx, dy, w, h) and four keypoints, all in input pixels relative to the anchor.
std::vector<float> row(float w, float h, float kpY = 0) {
    return {0, 0, w, h, 0, kpY, 0, 0, 0, 0, 0, 0};
}

} // namespace

TEST(DecodeDetections, MapsKeypointsBackThroughTheLetterbox) {
    const std::vector<std::array<float, 2>> anchors = {{0.5f, 0.5f}};
    const std::vector<float> boxes = row(22.4f, 22.4f);
    const std::vector<float> scores = {3.0f};
    const auto dets = decodeDetections(boxes, scores, anchors, detectorFit(640, 360));
    ASSERT_EQ(dets.size(), 1u);
    // The keypoint offsets are zero, so the keypoint sits on the anchor at 0.5 x 224 = 112.
    // Removing the 49 rows of padding and the scale gives y = 180 and x = 320, the middle of the
    // 640 x 360 frame.
    EXPECT_NEAR(dets[0].kp[0][1], (112.0 - 49.0) / 0.35, 1e-3);
    EXPECT_NEAR(dets[0].kp[0][0], 112.0 / 0.35, 1e-3);
    EXPECT_NEAR(dets[0].score, 1 / (1 + std::exp(-3.0)), 1e-6);
}

TEST(DecodeDetections, SuppressesOverlapsAboveThreeTenths) {
    const struct {
        float secondShift; // x offset of the second box in input pixels (boxes 20 wide)
        std::size_t kept;
    } cases[] = {{0, 1}, {12, 2}};
    for (const auto& c : cases) {
        const std::vector<std::array<float, 2>> anchors = {{0.5f, 0.5f}, {0.5f, 0.5f}};
        std::vector<float> boxes = row(20, 20);
        std::vector<float> second = row(20, 20);
        second[0] = c.secondShift;
        boxes.insert(boxes.end(), second.begin(), second.end());
        // The better score belongs to the second box, so the order check below fails if the input
        // order is kept: the sigmoid of 2 is about 0.88 and that of 1 about 0.73.
        const std::vector<float> scores = {1.0f, 2.0f};
        const auto dets = decodeDetections(boxes, scores, anchors, detectorFit(224, 224));
        ASSERT_EQ(dets.size(), c.kept) << c.secondShift;
        EXPECT_GT(dets[0].score, 0.85); // best first
    }
    // Scores below one half are not detections.
    const std::vector<std::array<float, 2>> one = {{0.5f, 0.5f}};
    // The sigmoid of -0.1 is about 0.475, just under one half.
    EXPECT_TRUE(decodeDetections(row(20, 20), std::vector<float>{-0.1f}, one, detectorFit(224, 224)).empty());
}

TEST(YoloxGrid, CellsPerStride) {
    // Strides 8, 16 and 32 give 80 x 80 + 40 x 40 + 20 x 20 cells.
    EXPECT_EQ(yoloxGrid(640).size(), 8400u);
    EXPECT_EQ(yoloxGrid(416).size(), 3549u);
    const auto small = yoloxGrid(320);
    ASSERT_EQ(small.size(), 2100u);
    // An entry is column, row, stride, and the column runs fastest. The 40 x 40 cells of stride 8
    // fill 0 to 1599, so stride 16 starts at 1600.
    EXPECT_EQ(small[1], (std::array<float, 3>{1, 0, 8}));
    EXPECT_EQ(small[1600], (std::array<float, 3>{0, 0, 16}));
}

TEST(YoloxInput, PadsWith114AndStoresBlueFirst) {
    std::vector<std::uint8_t> rgb(4 * 2 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 10;
        rgb[i + 1] = 20;
        rgb[i + 2] = 30;
    }
    // A 4 x 2 picture doubled fills the 8 x 4 top of the 8 x 8 input. Unlike the detector
    // letterbox, all the padding goes below.
    const YoloxFit fit = yoloxFit(8, 4, 2);
    EXPECT_EQ(fit.rw, 8);
    EXPECT_EQ(fit.rh, 4);
    std::vector<std::uint8_t> scratch;
    std::vector<float> input;
    fillYoloxInput(rgb, 4, 2, 8, fit, scratch, input);
    // The colours are stored as three planes of 64 values, not interleaved, so the first value of
    // each plane is at 0, 64 and 128. The values stay in the 0 to 255 range.
    ASSERT_EQ(input.size(), 3u * 64u);
    EXPECT_EQ(input[0], 30.0f);
    EXPECT_EQ(input[64], 20.0f);
    EXPECT_EQ(input[128], 10.0f);
    EXPECT_EQ(input[4 * 8], 114.0f); // row 4 lies below the picture
}

namespace {

// Output values for a 32-pixel model (grid of 21 cells) with one box per given cell.
struct Cell {
    std::size_t index;
    float dx, dy, logW, logH, obj, person;
};

std::vector<float> yoloxOutput(const std::vector<Cell>& cells, std::size_t perCell = 6) {
    // Cells that are not listed keep objectness 0 and so score 0, which leaves just the given
    // boxes to be decoded.
    std::vector<float> v(21 * perCell, 0.0f);
    for (const Cell& c : cells) {
        float* r = v.data() + c.index * perCell;
        r[0] = c.dx;
        r[1] = c.dy;
        r[2] = c.logW;
        r[3] = c.logH;
        r[4] = c.obj;
        r[5] = c.person;
    }
    return v;
}

} // namespace

TEST(DecodeYolox, BoxesComeBackInFramePixelsClamped) {
    const auto grid = yoloxGrid(32); // 16 + 4 + 1 cells
    ASSERT_EQ(grid.size(), 21u);
    // Cell 5 is column 1, row 1 at stride 8: centre (12, 12), size 8 x 16 in model pixels.
    const auto v = yoloxOutput(
        {{5, 0.5f, 0.5f, 0.0f, std::log(2.0f), 0.9f, 0.9f}, {20, 0.5f, 0.5f, std::log(3.0f), 0.0f, 0.6f, 0.7f}});
    const std::int64_t shape[] = {1, 21, 6};
    // The factor 0.5 is model pixels per frame pixel. The first box spans 8..16 by 4..20 in the
    // model and doubles to 16..32 by 8..40 in the frame.
    const auto boxes = decodeYolox(v, shape, grid, 0.5, 40, 40);
    ASSERT_EQ(boxes.size(), 2u);
    // The score is objectness times person, 0.9 x 0.9. The second box scores 0.6 x 0.7 = 0.42 and
    // comes after it.
    EXPECT_NEAR(boxes[0].score, 0.81, 1e-6);
    EXPECT_NEAR(boxes[0].box[0], 16.0, 1e-4);
    EXPECT_NEAR(boxes[0].box[1], 8.0, 1e-4);
    EXPECT_NEAR(boxes[0].box[2], 32.0, 1e-4);
    EXPECT_NEAR(boxes[0].box[3], 40.0, 1e-4);
    // The stride-32 box is 96 wide around x = 16 (model) = 32 (frame): clamped at both sides.
    EXPECT_EQ(boxes[1].box[0], 0.0);
    EXPECT_EQ(boxes[1].box[2], 40.0);
}

TEST(DecodeYolox, SuppressionDropsBoxesOverlappingMoreThanFortyFivePercent) {
    const auto grid = yoloxGrid(32);
    const std::int64_t shape[] = {1, 21, 6};
    // Two 8 x 8 boxes in neighbouring stride-8 cells shifted horizontally: overlap 8 - shift.
    const struct {
        float shift;
        std::size_t kept;
    } cases[] = {{8.0f * (1 - 2 * 0.5f / 1.5f), 1}, {8.0f * (1 - 2 * 0.44f / 1.44f), 2}};
    for (const auto& c : cases) {
        const auto v = yoloxOutput({{0, 0.5f, 0.5f, 0, 0, 0.9f, 1.0f}});
        std::vector<float> values = v;
        // Values 6 to 11 belong to cell 1. Its column already adds 8 pixels, so one cell is
        // subtracted to put the centre at 4 + shift. The log sizes stay 0, which means 8 x 8.
        values[6] = 0.5f + c.shift / 8.0f - 1.0f; // cell 1 is column 1
        values[7] = 0.5f;
        values[10] = 0.8f;
        values[11] = 1.0f;
        EXPECT_EQ(decodeYolox(values, shape, grid, 1.0, 100, 100).size(), c.kept) << c.shift;
    }
}

TEST(DecodeYolox, WrongShapesAreRefused) {
    const auto grid = yoloxGrid(32);
    const std::vector<float> v(21 * 6, 0.0f);
    const std::int64_t fiveValues[] = {1, 21, 5};
    const std::int64_t otherCells[] = {1, 20, 6};
    const std::int64_t twoDims[] = {21, 6};
    // The cell count fits, but 21 x 85 values are claimed and the buffer holds 21 x 6.
    const std::int64_t tooFewValues[] = {1, 21, 85};
    for (std::span<const std::int64_t> shape :
         {std::span<const std::int64_t>(fiveValues), std::span<const std::int64_t>(otherCells),
          std::span<const std::int64_t>(twoDims), std::span<const std::int64_t>(tooFewValues)}) {
        // The message is part of what is checked, so the exception is caught by hand; reaching the
        // line after the call counts as a failure.
        try {
            decodeYolox(v, shape, grid, 1.0, 10, 10);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "multi_yolox_shape");
        }
    }
}

TEST(CropToFrame, CentreLandsOnTheRegion) {
    // A 256-pixel region centred at (128, 128) matches the 256-pixel crop exactly, so the map is
    // the identity.
    const auto identity = cropToFrame(Roi{128, 128, 256, 0});
    const std::array<double, 6> expected = {1, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(identity[i], expected[i], 1e-12);
    const auto turned = cropToFrame(Roi{50, 60, 100, std::numbers::pi / 2});
    // Crop point (256, 128) is the middle of the right edge, half a region or 50 frame pixels from
    // the centre. A quarter turn sends that offset along +y, from (50, 60) to (50, 110).
    EXPECT_NEAR(turned[0] * 256 + turned[1] * 128 + turned[2], 50.0, 1e-9);
    EXPECT_NEAR(turned[3] * 256 + turned[4] * 128 + turned[5], 110.0, 1e-9);
}

namespace {

struct RawLandmarks {
    std::vector<float> points = std::vector<float>(kPointValues, 0.0f);
    std::vector<float> presence = {2.0f};
    std::vector<float> segment = std::vector<float>(kSegmentValues, -10.0f);
    std::vector<float> heatmap = std::vector<float>(kHeatmapValues, -10.0f);
    LandmarkOutputs view() const { return {points, presence, segment, heatmap}; }
};

} // namespace

TEST(DecodeLandmarks, HeatmapRefinesOnlyConfidentPointsInside) {
    RawLandmarks raw;
    // Point 0 at crop (40, 40): heatmap cell (10, 10); a hot cell at (12, 10) pulls it right.
    raw.points[0] = 40;
    raw.points[1] = 40;
    // The heatmap is ordered row, column, landmark, with 64 columns and 39 landmarks: row 10,
    // column 12, landmark 0.
    raw.heatmap[(10 * 64 + 12) * 39 + 0] = 10.0f;
    // Point 1 at crop (256, 8): cell column 64, outside, keeps its regression value.
    raw.points[5] = 256;
    raw.points[6] = 8;
    // Each point takes five values, so point 1 starts at index 5 and its visibility logit is at 5
    // + 3.
    raw.points[8] = 3.0f;
    PResX out;
    // The identity map makes frame coordinates equal crop coordinates, so the results can be
    // compared with the raw values directly.
    decodeLandmarks(raw.view(), cropToFrame(Roi{128, 128, 256, 0}), 256, 256, out);
    ASSERT_EQ(out.pts.size(), 39u);
    // A heatmap cell is 4 crop pixels wide, so the hot cell lies at 48. The point must cover at
    // least nine tenths of the 8 pixels towards it.
    EXPECT_GT(out.pts[0].x, 40.0 + 2 * 4 * 0.9);
    EXPECT_NEAR(out.pts[0].y, 10.0 / 64 * 256, 0.5);
    EXPECT_DOUBLE_EQ(out.pts[1].x, 256.0);
    EXPECT_DOUBLE_EQ(out.pts[1].y, 8.0);
    EXPECT_NEAR(out.vis[1], 1 / (1 + std::exp(-3.0)), 1e-9);
    EXPECT_NEAR(out.presence, 1 / (1 + std::exp(-2.0)), 1e-6);
}

TEST(DecodeLandmarks, QuarterMaskFollowsTheFrameSize) {
    RawLandmarks raw;
    std::fill(raw.segment.begin(), raw.segment.end(), 10.0f);
    PResX out;
    decodeLandmarks(raw.view(), cropToFrame(Roi{320, 180, 256, 0}), 641, 361, out);
    // The quarter size rounds up: 641 / 4 = 160.25 gives 161 and 361 / 4 = 90.25 gives 91.
    ASSERT_EQ(out.mask.size(), 161u * 91u);
    // The crop spans 192..448 by 52..308, wholly inside the frame, so no part of the mask is cut
    // off. The tolerance below allows about one row and one column of cells at the border.
    EXPECT_TRUE(out.hasMask);
    // The 256-pixel crop covers 64 x 64 quarter cells.
    EXPECT_NEAR(out.maskArea, 64 * 64, 2 * 64 + 1);
}

TEST(SegFull, PlaceholdersAreEmptyAndCoveredPixelsAreFull) {
    PRes placeholder;
    // A negative id marks a placeholder; it still gets a mask of the full frame size, 10 x 8
    // zeros.
    placeholder.id = -1;
    const auto none = segFull(placeholder, 10, 8);
    EXPECT_EQ(none, std::vector<std::uint8_t>(80, 0));

    RawLandmarks raw;
    std::fill(raw.segment.begin(), raw.segment.end(), 60.0f);
    PResX out;
    out.id = 3;
    decodeLandmarks(raw.view(), cropToFrame(Roi{64, 64, 64, 0}), 200, 200, out);
    const auto full = segFull(out, 200, 200);
    // The region covers 32..96 on both axes, so (64, 64) is its middle and (150, 150) lies well
    // outside. The bound of 254 leaves one step for rounding.
    EXPECT_GE(full[64 * 200 + 64], 254);
    EXPECT_EQ(full[150 * 200 + 150], 0);
}
