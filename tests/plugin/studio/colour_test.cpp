/*
 * Checks the conversions between packed colours, HEX text, RGB fractions and HSL, and the gradient
 * and adjustment functions built on them. A packed colour keeps red in the lowest byte, then
 * green, blue and alpha. Conversions to and from HSL are compared within a tolerance, packed
 * results exactly. Refused input must throw `std::invalid_argument` with the exact Chinese
 * message, so rewording a message breaks these tests.
 */
#include "studio/settings/colour.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using ::testing::ThrowsMessage;

namespace {
void expectHsl(const HSL& hsl, double h, double s, double l) {
    EXPECT_NEAR(hsl.h, h, 1e-9);
    EXPECT_NEAR(hsl.s, s, 1e-9);
    EXPECT_NEAR(hsl.l, l, 1e-9);
}
void expectRgb(const RGB& rgb, double r, double g, double b) {
    EXPECT_NEAR(rgb.r, r, 1e-9);
    EXPECT_NEAR(rgb.g, g, 1e-9);
    EXPECT_NEAR(rgb.b, b, 1e-9);
}
} // namespace

TEST(Colour, HexTextBothWays) {
    EXPECT_EQ(colorHex(0x00000000u), "#000000");
    // Read from the low byte up, 0xFF8000FF is red FF, green 00, blue 80, alpha FF, and the text
    // drops the alpha.
    EXPECT_EQ(colorHex(0xFF8000FFu), "#FF0080");
    EXPECT_EQ(colorFromHex("#ff4000"), 0xFF0040FFu);
    EXPECT_EQ(colorFromHex("#FF4000"), 0xFF0040FFu);
    // Each text breaks the shape of one `#` plus six digits: no `#`, too short, leading space, too
    // long, empty.
    for (const char* text : {"FF4000", "#FF400", " #FF4000", "#FF40000", ""})
        EXPECT_THAT([&] { colorFromHex(text); }, ThrowsMessage<std::invalid_argument>("请输入六位 HEX 颜色")) << text;
    EXPECT_THAT([] { colorFromHex("#FF40G0"); }, ThrowsMessage<std::invalid_argument>("HEX 颜色含无效字符"));
}

TEST(Colour, RgbToHslTable) {
    expectHsl(rgbToHsl({1, 0, 0}), 0, 1, 0.5);
    expectHsl(rgbToHsl({0, 0, 1}), 240, 1, 0.5);
    expectHsl(rgbToHsl({0.5, 0.5, 0.5}), 0, 0, 0.5);
    expectHsl(rgbToHsl({1, 1, 0}), 60, 1, 0.5);
    expectHsl(rgbToHsl({1, 0, 1}), 300, 1, 0.5);
    EXPECT_THAT([] { rgbToHsl({1.0000001, 0, 0}); }, ThrowsMessage<std::invalid_argument>("红必须在 0 到 1 内"));
    EXPECT_THAT([] { rgbToHsl({0, -0.1, 0}); }, ThrowsMessage<std::invalid_argument>("绿必须在 0 到 1 内"));
    EXPECT_THAT(
        [] {
            colorFromRgb({0, 0, std::nan("")}, 255);
        },
        ThrowsMessage<std::invalid_argument>("蓝必须在 0 到 1 内"));
    // Negative zero compares equal to zero, so the range check must let it through.
    expectHsl(rgbToHsl({-0.0, 0, 0}), 0, 0, 0);
}

TEST(Colour, HslToRgbWrapsHueAndChecksFractions) {
    const RGB a = hslToRgb({360, 1, 0.5});
    const RGB b = hslToRgb({0, 1, 0.5});
    expectRgb(a, b.r, b.g, b.b);
    // -120 wraps to 240, which is pure blue.
    expectRgb(hslToRgb({-120, 1, 0.5}), 0, 0, 1);
    EXPECT_THAT([] { hslToRgb({0, 1.5, 0.5}); }, ThrowsMessage<std::invalid_argument>("饱和度必须在 0 到 1 内"));
    EXPECT_THAT([] { hslToRgb({0, 1, -1}); }, ThrowsMessage<std::invalid_argument>("明度必须在 0 到 1 内"));
    EXPECT_THAT([] { hslToRgb({INFINITY, 1, 0.5}); }, ThrowsMessage<std::invalid_argument>("色相必须是有限数"));
}

TEST(Colour, ConversionsOfEveryByteColourRoundTrip) {
    // Every colour from bytes must survive the trip through HSL without any check failing.
    for (uint32_t r = 0; r < 256; r += 3)
        for (uint32_t g = 0; g < 256; g += 5)
            for (uint32_t b = 0; b < 256; b += 7) {
                // The steps 3, 5 and 7 sample the byte cube, which keeps the loop to 86 * 52 * 37
                // colours.
                const uint32_t c = r | g << 8 | b << 16 | 0xFF000000u;
                ASSERT_EQ(colorFromRgb(hslToRgb(rgbToHsl(rgbFromColor(c))), 0xFF), c);
                ASSERT_NO_THROW(gradientColor(c, Axis::Lightness, 0.3));
            }
}

TEST(Colour, PackingAndChroma) {
    // 0.5 * 255 is 127.5, which must round up to 0x80.
    EXPECT_EQ(colorFromRgb({0.5, 0.5, 0.5}, 255), 0xFF808080u);
    // The channels here differ by 1 at most, and by 6 in the next line, so the threshold lies
    // between.
    EXPECT_TRUE(lowChroma(0xFF7F7F80u));
    EXPECT_FALSE(lowChroma(0xFF7F7F85u));
}

TEST(Colour, GradientAndAdjustment) {
    const uint32_t orange = 0xFF0080FFu;
    // The middle of the hue gradient is the colour itself.
    EXPECT_EQ(gradientColor(orange, Axis::Hue, 0.5), orange);
    // Orange has a lightness of 0.5, so without saturation each channel becomes 127.5, rounded to
    // 0x80.
    EXPECT_EQ(gradientColor(orange, Axis::Saturation, 0) & 0xFFFFFFu, 0x808080u);
    EXPECT_EQ(gradientColor(0x80FFFFFFu, Axis::Lightness, 1.0), 0x80FFFFFFu) << "alpha is kept";
    EXPECT_THAT([&] { gradientColor(orange, Axis::Hue, 1.5); },
                ThrowsMessage<std::invalid_argument>("渐变位置必须在 0 到 1 内"));

    EXPECT_EQ(adjustedColor(orange, 0, 0, 0, false), orange);
    // With the last argument true, a grey keeps its colour despite the hue and saturation shifts.
    EXPECT_EQ(adjustedColor(0xFF808080u, 90, 50, 0, true), 0xFF808080u);
    EXPECT_EQ(adjustedColor(0xFF0000FFu, 120, 0, 0, false), 0xFF00FF00u);
    EXPECT_EQ(adjustedColor(0xFF0000FFu, 0, 0, 100, false), 0xFFFFFFFFu);
    EXPECT_EQ(adjustedColor(0xFF0000FFu, 0, -100, 0, false), 0xFF808080u);
    // The shifts are checked under the red keys, hence `red_hue` in the message for any colour.
    EXPECT_THAT([&] { adjustedColor(orange, 181, 0, 0, false); },
                ThrowsMessage<std::invalid_argument>("参数类型或范围不正确：red_hue"));
    EXPECT_THAT([&] { adjustedColor(orange, 0, 0, -101, false); },
                ThrowsMessage<std::invalid_argument>("参数类型或范围不正确：red_lightness"));
}
