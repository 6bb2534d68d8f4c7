// Camera variants of a recognition crop: drawn the same from the same seed, the unchanged variant
// leaves the crop alone, and each change does what its name says to a known picture.

#include "crop_variants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvane::ruler;

// A grey crop with a bright square in the middle: edges to blur, sharpen and code.
Crop squareCrop() {
    // Rows of pixels with three interleaved bytes each. The square covers columns and rows 20 to
    // 43, so 19 is the last dark column and 20 the first bright one, which the checks below rely
    // on.
    Crop crop{};
    for (int y = 0; y < rr::kCropSide; ++y)
        for (int x = 0; x < rr::kCropSide; ++x) {
            const bool inside = x >= 20 && x < 44 && y >= 20 && y < 44;
            for (int c = 0; c < 3; ++c)
                crop[static_cast<size_t>((y * rr::kCropSide + x) * 3 + c)] = static_cast<uint8_t>(inside ? 180 : 80);
        }
    return crop;
}

uint8_t at(const Crop& crop, int x, int y, int c = 0) {
    return crop[static_cast<size_t>((y * rr::kCropSide + x) * 3 + c)];
}

// Lists a and b share a seed and must agree; c has another seed and must differ.
TEST(CropVariants, DrawnTheSameFromTheSameSeedAndEachChangesOneThingOfTheCamera) {
    const std::vector<CropVariant> a = cropVariantList(8, 61), b = cropVariantList(8, 61), c = cropVariantList(8, 62);
    ASSERT_EQ(a.size(), 8u);
    EXPECT_TRUE(cropVariantList(0, 61).empty());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].gain, b[i].gain);
        EXPECT_EQ(a[i].noiseSeed, b[i].noiseSeed);
        EXPECT_NE(a[i].gain, c[i].gain);
        // Counts the effects in use. Shrink is neutral at 1, the others at 0; gain, shift, cast
        // and saturation are left out of the count.
        const int kinds =
            (a[i].blur > 0) + (a[i].sharpen > 0) + (a[i].noise > 0) + (a[i].quality > 0) + (a[i].shrink > 1);
        EXPECT_EQ(kinds, 1) << "variant " << i;
    }
    const Crop square = squareCrop();
    EXPECT_EQ(applyCropVariant(square, a[3]), applyCropVariant(square, b[3]));
}

TEST(CropVariants, EachChangeActsOnAKnownPicture) {
    const Crop square = squareCrop();
    EXPECT_EQ(applyCropVariant(square, CropVariant{}), square) << "the unchanged variant";

    // Each variant below starts from the neutral defaults, so only the fields set here can cause
    // the difference. Row 32 runs through the square.
    CropVariant blur;
    blur.blur = 1.0;
    const Crop soft = applyCropVariant(square, blur);
    EXPECT_GT(at(soft, 19, 32), 80) << "light spills over the edge";
    EXPECT_LT(at(soft, 20, 32), 180);
    EXPECT_EQ(at(soft, 32, 32), 180) << "the flat middle stays";

    CropVariant smaller;
    smaller.shrink = 3.0;
    const Crop seenSmall = applyCropVariant(square, smaller);
    // Column 18 lies two pixels outside the square, so light there shows the loss of detail.
    EXPECT_GT(at(seenSmall, 18, 32), 80) << "the edge spreads over the enlarged pixels";
    EXPECT_NEAR(at(seenSmall, 32, 32), 180, 1);

    CropVariant sharpen;
    sharpen.sharpen = 1.0;
    const Crop crisp = applyCropVariant(square, sharpen);
    EXPECT_LT(at(crisp, 19, 32), 80) << "a dark rim outside the edge";
    EXPECT_GT(at(crisp, 20, 32), 180) << "a bright rim inside";

    CropVariant shift;
    shift.shiftX = 2;
    const Crop moved = applyCropVariant(square, shift);
    // A positive shift moves the picture right: the edge goes from column 20 to 22, leaving 21
    // dark.
    EXPECT_EQ(at(moved, 21, 32), 80);
    EXPECT_EQ(at(moved, 22, 32), 180);

    CropVariant lit;
    lit.gain = 1.2;
    lit.cast[2] = 0.9;
    const Crop brighter = applyCropVariant(square, lit);
    // 80 * 1.2 = 96 in red; the cast takes blue down to about 96 * 0.9 = 86.
    EXPECT_EQ(at(brighter, 2, 2), 96);
    EXPECT_LT(at(brighter, 2, 2, 2), at(brighter, 2, 2, 0)) << "the blue cast";

    CropVariant grey;
    grey.saturation = 0.0;
    Crop coloured = square;
    // The square is grey throughout, so without a coloured pixel (200, 80, 80) the check would
    // pass even if saturation did nothing.
    coloured[0] = 200; // one red pixel
    const Crop washed = applyCropVariant(coloured, grey);
    EXPECT_EQ(washed[0], washed[1]);
    EXPECT_EQ(washed[1], washed[2]);

    CropVariant coded;
    coded.quality = 20;
    const Crop blocky = applyCropVariant(square, coded);
    // Pixel (4, 4) is far from the square, so its surroundings are even.
    EXPECT_NEAR(at(blocky, 4, 4), 80, 3) << "a flat block codes almost exactly";
    EXPECT_NE(blocky, square) << "the edges lose detail";

    CropVariant noisy;
    noisy.noise = 5.0;
    noisy.noiseSeed = 3;
    const Crop grainy = applyCropVariant(square, noisy);
    // Root mean square deviation from the background's 80 over 16 pixels of row 4, above the
    // square. So few samples only roughly estimate the strength of 5, hence the wide limits of 2
    // and 10.
    double spread = 0.0;
    for (int x = 0; x < 16; ++x)
        spread += std::pow(at(grainy, x, 4) - 80.0, 2) / 16.0;
    EXPECT_GT(std::sqrt(spread), 2.0);
    EXPECT_LT(std::sqrt(spread), 10.0);
}

} // namespace
