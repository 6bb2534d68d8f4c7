// The skin model, the flicker of two adjacent crops and the ring and cheek statistics.
#include "diagnostics/replay/skin_sampling.h"

#include "replay_test_faces.h"

#include <gtest/gtest.h>

namespace orvane::replay {
namespace {

// A mask of the given bits for the first `count` entries, the rest 0.
Regions maskOf(uint32_t width, uint32_t height, std::initializer_list<std::pair<size_t, uint8_t>> runs) {
    // In these masks 1 marks the ring band, 6 is cheek together with skin, and 4 alone is skin
    // outside the cheek.
    Regions r;
    r.width = width;
    r.height = height;
    r.mask.assign(static_cast<size_t>(width) * height, 0);
    // Runs on from one pair to the next, so the pairs describe consecutive pixels row by row. The
    // bound in the loop drops whatever would go past the mask.
    size_t at = 0;
    for (const auto& [count, bits] : runs)
        for (size_t i = 0; i < count && at < r.mask.size(); ++i)
            r.mask[at++] = bits;
    return r;
}

Bytes flat(size_t pixels, uint8_t r, uint8_t g, uint8_t b) {
    Bytes image(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        image[i * 4] = r;
        image[i * 4 + 1] = g;
        image[i * 4 + 2] = b;
        image[i * 4 + 3] = 255;
    }
    return image;
}

// The same picture with 63 and then 64 cheek pixels pins the limit from both sides. The luma is
// 0.2126 * 200 + 0.7152 * 150 + 0.0722 * 130 = 42.52 + 107.28 + 9.386 = 159.186.
TEST(ReplaySkinModel, NeedsSixtyFourCheekPixelsAndSomeLight) {
    EXPECT_FALSE(skinModel(flat(100, 200, 150, 130), maskOf(10, 10, {{63, 6}})).valid);
    const SkinModel m = skinModel(flat(100, 200, 150, 130), maskOf(10, 10, {{64, 6}}));
    ASSERT_TRUE(m.valid);
    // Identical pixels have no variance, which could not be inverted; the floor of 6.4e-5 gives
    // 15625 on the diagonal and 0 beside it.
    EXPECT_NEAR(m.inverse[0], 1.0 / 6.4e-5, 1e-6) << "identical pixels: variances raised to the floor";
    EXPECT_NEAR(m.inverse[1], 0.0, 1e-6);
    EXPECT_EQ(m.medianLuma, 159.0); // luma 159.186 rounds into bin 159
}

TEST(ReplaySkinModel, BlackCheekAndWrongSizesAreInvalid) {
    EXPECT_FALSE(skinModel(flat(100, 0, 0, 0), maskOf(10, 10, {{100, 6}})).valid);
    // One pixel fewer than the mask describes, so picture and mask don't belong together.
    EXPECT_FALSE(skinModel(flat(99, 200, 150, 130), maskOf(10, 10, {{100, 6}})).valid);
    const Regions r = maskOf(10, 10, {{100, 6}});
    // An invalid model can still be passed on: flicker then counts no pixels and ringSample leaves
    // its ratio at -1, the value for undefined.
    const SkinModel black = skinModel(flat(100, 0, 0, 0), r);
    EXPECT_EQ(flicker(flat(100, 0, 0, 0), flat(100, 0, 0, 0), flat(100, 0, 0, 0), flat(100, 0, 0, 0), r, black).pixels,
              0u);
    EXPECT_EQ(ringSample(flat(100, 0, 0, 0), flat(100, 0, 0, 0), r, black).ringRatio, -1);
}

TEST(ReplayFlicker, IdenticalFramesCountSkinWithoutChange) {
    const Regions r = maskOf(10, 10, {{64, 6}, {20, 4}, {16, 0}});
    const Bytes img = flat(100, 200, 150, 130);
    const SkinModel m = skinModel(img, r);
    const FlickerSample s = flicker(img, img, img, img, r, m);
    // 64 cheek pixels and 20 that are skin only make 84; the 16 without bits are left out.
    EXPECT_EQ(s.pixels, 84u);
    EXPECT_EQ(s.inputChange, 0);
    EXPECT_EQ(s.outputChange, 0);
    EXPECT_EQ(s.cropInputChange, 0);
    EXPECT_EQ(s.cropOutputChange, 0);
}

TEST(ReplayFlicker, ChangesAreMeansOverSkinAndOverTheCrop) {
    const Regions r = maskOf(10, 10, {{64, 6}, {36, 0}});
    const Bytes before = flat(100, 200, 150, 130);
    const Bytes inputNow = flat(100, 203, 153, 133);  // change 3 everywhere
    const Bytes outputNow = flat(100, 206, 156, 136); // change 6 everywhere
    const SkinModel m = skinModel(inputNow, r);
    // The order is input now, input before, output now, output before. The changes of 3 and 6 are
    // averages over the three colour channels, over the 64 skin pixels for the first pair of
    // figures and over all 100 for the crop pair.
    const FlickerSample s = flicker(inputNow, before, outputNow, before, r, m);
    EXPECT_EQ(s.pixels, 64u);
    EXPECT_DOUBLE_EQ(s.inputChange, 3.0);
    EXPECT_DOUBLE_EQ(s.outputChange, 6.0);
    EXPECT_DOUBLE_EQ(s.cropInputChange, 3.0);
    EXPECT_DOUBLE_EQ(s.cropOutputChange, 6.0);
    // One picture that is a pixel short is enough to void the whole sample.
    EXPECT_EQ(flicker(inputNow, flat(99, 0, 0, 0), outputNow, before, r, m).pixels, 0u) << "sizes differ";
}

// A 20x20 crop: rows 0..9 ring band, rows 10..19 cheek (with skin).
struct RingCrop {
    Regions regions = maskOf(20, 20, {{200, 1}, {200, 6}});
    // Texture 8 shifts the three channels of a pixel together by -8, -4, 0, 4 or 8, so there is
    // fine detail for a smoother output to remove.
    Bytes input = skinImage(20, 20, 8);
};

TEST(ReplayRingSample, IdenticalOutputDefinesNoRatio) {
    RingCrop c;
    const SkinModel m = skinModel(c.input, c.regions);
    ASSERT_TRUE(m.valid);
    const RingSample s = ringSample(c.input, c.input, c.regions, m);
    EXPECT_EQ(s.ringCount, 200u);
    EXPECT_EQ(s.cheekCount, 200u);
    EXPECT_EQ(s.ringProcessing, 0);
    EXPECT_EQ(s.cheekProcessing, 0);
    // With no processing on the cheek there is nothing to divide by, so both ratios stay at -1
    // instead of becoming infinite or NaN.
    EXPECT_EQ(s.ringRatio, -1);
    EXPECT_EQ(s.textureRatio, -1);
    EXPECT_DOUBLE_EQ(s.cheekTextureRemoved, 0.0);
    EXPECT_TRUE(s.hasColour);
    EXPECT_DOUBLE_EQ(s.inputLab.L, s.outputLab.L);
}

TEST(ReplayRingSample, SmoothedOutputRemovesTextureAndDefinesRatios) {
    RingCrop c;
    const SkinModel m = skinModel(c.input, c.regions);
    // Texture 0 gives the flat base colour. The input differs from it by 8, 4, 0, 4 and 8 in equal
    // shares, a mean of 4.8 per channel in ring and cheek alike, far above the 0.25 that the ratio
    // needs.
    const Bytes smooth = skinImage(20, 20, 0, 0);
    const RingSample s = ringSample(c.input, smooth, c.regions, m);
    EXPECT_GT(s.cheekProcessing, 0.25);
    EXPECT_GT(s.ringRatio, 0);
    EXPECT_NEAR(s.cheekTextureRemoved, 1.0, 0.05) << "a flat output has no fine texture";
    EXPECT_NEAR(s.textureRatio, 1.0, 0.1);
}

TEST(ReplayRingSample, CountLimitsAndTheCheekProcessingThreshold) {
    // 31 ring pixels leave every ring figure at its default even with a large cheek.
    const Regions few = maskOf(20, 20, {{31, 1}, {169, 0}, {200, 6}});
    RingCrop c;
    const SkinModel m = skinModel(c.input, few);
    // Offset 9 makes the cheek change large, so the undefined ratios below can come only from the
    // ring having too few pixels. The count of 31 is still reported.
    const RingSample s = ringSample(c.input, skinImage(20, 20, 0, 9), few, m);
    EXPECT_EQ(s.ringCount, 31u);
    EXPECT_EQ(s.ringProcessing, 0);
    EXPECT_EQ(s.ringTextureRemoved, 0);
    EXPECT_EQ(s.ringRatio, -1);
    EXPECT_EQ(s.textureRatio, -1);

    // Cheek processing exactly 0.25 (50 of 200 cheek pixels changed by 1 on average) leaves the
    // ratio undefined; one pixel more defines it.
    const Regions bands = maskOf(20, 20, {{200, 1}, {200, 6}});
    // A flat input, so the changes made in withChanged are the only differences.
    const Bytes in = flat(400, 200, 150, 130);
    const SkinModel fm = skinModel(in, bands);
    // Processing is the mean over the three channels, and only red is changed: 1 step gives 1/3
    // for a ring pixel and 3 steps give 1 for a cheek pixel. With n changed pixels the cheek
    // figure is therefore n / 200.
    const auto withChanged = [&](size_t cheekPixels) {
        Bytes out = in;
        for (size_t i = 0; i < 200; ++i)
            out[i * 4] = 201; // the ring: processing 1/3
        for (size_t i = 200; i < 200 + cheekPixels; ++i)
            out[i * 4] = 203; // processing 1
        return ringSample(in, out, bands, fm);
    };
    const RingSample exact = withChanged(50);
    EXPECT_DOUBLE_EQ(exact.cheekProcessing, 0.25);
    EXPECT_EQ(exact.ringRatio, -1);
    const RingSample above = withChanged(51);
    EXPECT_GT(above.cheekProcessing, 0.25);
    // 51 / 200 = 0.255, so the ratio is about 1.307.
    EXPECT_NEAR(above.ringRatio, (1.0 / 3.0) / 0.255, 1e-12);
}

TEST(ReplayRingSample, BorderPixelsGiveProcessingButNoTexture) {
    // The ring band is the crop's outer frame (36 pixels), the cheek its 8x8 interior.
    Regions r = maskOf(10, 10, {});
    // Texture is measured against a pixel's neighbours, which the outermost pixels don't have on
    // all sides. The interior leaves exactly 64 cheek pixels, just enough for a valid model.
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            r.mask[y * 10 + x] = (x == 0 || y == 0 || x == 9 || y == 9) ? 1 : 6;
    const Bytes in = skinImage(10, 10, 8);
    const SkinModel m = skinModel(in, r);
    ASSERT_TRUE(m.valid);
    // Flat and 3 steps brighter, so the ring shows processing even though no texture can be
    // measured there.
    const RingSample s = ringSample(in, skinImage(10, 10, 0, 3), r, m);
    EXPECT_EQ(s.ringCount, 36u);
    EXPECT_GT(s.ringProcessing, 0);
    EXPECT_EQ(s.ringTextureRemoved, 0) << "no texture measured on the border";
    EXPECT_GT(s.cheekTextureRemoved, 0.5);
}

TEST(ReplayLab, WhiteAndBlack) {
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    const Lab w = lab(white), b = lab(black);
    EXPECT_NEAR(w.L, 100.0, 1e-3);
    EXPECT_NEAR(w.a, 0.0, 1e-2);
    EXPECT_NEAR(w.b, 0.0, 1e-2);
    EXPECT_NEAR(b.L, 0.0, 1e-9);
    EXPECT_NEAR(b.a, 0.0, 1e-9);
    EXPECT_NEAR(b.b, 0.0, 1e-9);
    // Red tests all three axes with values well away from zero, which white and black can't do: a
    // swapped channel or a wrong sign would show here.
    const uint8_t red[3] = {255, 0, 0};
    const Lab r = lab(red);
    EXPECT_NEAR(r.L, 53.24, 0.01);
    EXPECT_NEAR(r.a, 80.09, 0.01);
    EXPECT_NEAR(r.b, 67.20, 0.01);
}

TEST(ReplayRingSample, ColourMediansTakeTheUpperMiddleValue) {
    // 64 cheek pixels of which the 33 brightest have L* above the others: the median (index 32)
    // is the darkest of the bright ones.
    Regions r = maskOf(8, 8, {{64, 6}});
    Bytes in(64 * 4);
    // Brightness does not fall from one pixel to the next, so sorted order is pixel order. Index
    // 31 holds 160 and index 32 holds 161: taking the lower middle value, or the mean of the two,
    // would give a different L*.
    for (size_t i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(i < 31 ? 150 : 160 + (i - 31));
        // The largest v is 160 + 32 = 192, so red reaches 232 at most and the cast loses nothing.
        in[i * 4] = static_cast<uint8_t>(v + 40);
        in[i * 4 + 1] = v;
        in[i * 4 + 2] = static_cast<uint8_t>(v - 20);
        in[i * 4 + 3] = 255;
    }
    const SkinModel m = skinModel(in, r);
    ASSERT_TRUE(m.valid);
    const RingSample s = ringSample(in, in, r, m);
    ASSERT_TRUE(s.hasColour);
    const uint8_t expected[3] = {161 + 40, 161, 161 - 20}; // sorted index 32 is pixel 32: v = 161
    EXPECT_DOUBLE_EQ(s.inputLab.L, lab(expected).L);
}

} // namespace
} // namespace orvane::replay
