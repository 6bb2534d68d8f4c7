// The depth model's input tensor: sizes, both resampling paths and the normalisation.

#include "shared/depth_exchange/depth_preprocess.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace dp = body_multi::depthproto;

namespace {

std::size_t at(int row, int width, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

} // namespace

TEST(DepthInput, TensorSizes) {
    const struct {
        int w, h, W, H;
    } cases[] = {
        {640, 480, 252, 196}, {640, 360, 252, 140}, {1, 1, 252, 252},
        {640, 10, 252, 14},   {512, 70, 252, 28}, // 70 x 0.5 / 14 is exactly 2.5, which rounds to 2
        {480, 640, 196, 252}, {640, 1, 252, 14},
    };
    for (const auto& c : cases) {
        const auto size = dp::tensorSize(c.w, c.h, dp::kTargetSide);
        EXPECT_EQ(size.width, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.H) << c.w << "x" << c.h;
    }
}

TEST(DepthInput, SinglePixelFillsTheTensorWithItsNormalisedColour) {
    const std::vector<std::uint8_t> pixel = {255, 0, 128};
    std::vector<float> tensor;
    int H = 0, W = 0;
    dp::preprocess(pixel, 1, 1, dp::kTargetSide, tensor, H, W);
    ASSERT_EQ(W, 252);
    ASSERT_EQ(H, 252);
    ASSERT_EQ(tensor.size(), 3u * 252 * 252);
    const float expected[3] = {(1.0f - 0.485f) / 0.229f, -0.456f / 0.224f, (128.0f / 255.0f - 0.406f) / 0.225f};
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i : {std::size_t{0}, std::size_t{252 * 126 + 5}, std::size_t{252 * 252 - 1}}) {
            EXPECT_FLOAT_EQ(tensor[at(c, 252 * 252, 0) + i], expected[c]) << "channel " << c;
        }
    }
}

TEST(DepthInput, ChannelsStayApartAndAreaPathAverages) {
    // 640 x 480: left half red, right half blue; the tensor's left column is red, right column blue.
    std::vector<std::uint8_t> frame(640 * 480 * 3, 0);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            frame[at(y, 640, x) * 3 + (x < 320 ? 0u : 2u)] = 255;
    std::vector<float> tensor;
    int H = 0, W = 0;
    dp::preprocess(frame, 640, 480, dp::kTargetSide, tensor, H, W);
    ASSERT_EQ(W, 252);
    ASSERT_EQ(H, 196);
    const std::size_t plane = 252 * 196;
    const float white[3] = {(1 - 0.485f) / 0.229f, (1 - 0.456f) / 0.224f, (1 - 0.406f) / 0.225f};
    const float black[3] = {-0.485f / 0.229f, -0.456f / 0.224f, -0.406f / 0.225f};
    const std::size_t left = 100 * 252;
    const std::size_t right = 100 * 252 + 251;
    EXPECT_FLOAT_EQ(tensor[left], white[0]);
    EXPECT_FLOAT_EQ(tensor[right], black[0]);
    EXPECT_FLOAT_EQ(tensor[plane + left], black[1]);
    EXPECT_FLOAT_EQ(tensor[2 * plane + left], black[2]);
    EXPECT_FLOAT_EQ(tensor[2 * plane + right], white[2]);
    // The column straddling the split (cell 126 covers source columns 320 to 322.5) is blue only.
    EXPECT_FLOAT_EQ(tensor[100 * 252 + 125], white[0]);
}

TEST(DepthInput, NarrowFrameEnlargesBilinearlyInBothDirections) {
    // 640 x 10 becomes 252 x 14: shrinking across, enlarging down, so bilinear in both.
    std::vector<std::uint8_t> frame(640 * 10 * 3, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 640; ++x)
            frame[at(y, 640, x) * 3] = static_cast<std::uint8_t>(y * 20);
    std::vector<float> tensor;
    int H = 0, W = 0;
    dp::preprocess(frame, 640, 10, dp::kTargetSide, tensor, H, W);
    ASSERT_EQ(W, 252);
    ASSERT_EQ(H, 14);
    // Row 0 samples source row 0 (clamped); the last row source row 9.
    EXPECT_FLOAT_EQ(tensor[0], (0.0f - 0.485f) / 0.229f);
    EXPECT_FLOAT_EQ(tensor[13 * 252], (180.0f / 255.0f - 0.485f) / 0.229f);
    // Row 7: sy = 7.5 x 10 / 14 - 0.5 = 4.857..., between rows 4 (80) and 5 (100): 97.14 -> 97.
    EXPECT_FLOAT_EQ(tensor[7 * 252 + 3], (97.0f / 255.0f - 0.485f) / 0.229f);
}

TEST(DepthInput, FrameOfTheWrongLengthIsRefused) {
    std::vector<float> tensor;
    int H = 0, W = 0;
    const std::vector<std::uint8_t> frame(11, 0);
    EXPECT_THROW(dp::preprocess(frame, 2, 2, 256, tensor, H, W), std::invalid_argument);
    EXPECT_THROW(dp::preprocess(frame, 0, 2, 256, tensor, H, W), std::invalid_argument);
}
