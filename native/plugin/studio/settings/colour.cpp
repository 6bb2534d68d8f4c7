/*
 * Turns a packed colour into fractions, the fractions into hue, saturation and lightness, and back
 * again, so that an edit is made on one HSL component and then repacked. gradientColor and
 * adjustedColor both follow that round trip and carry the alpha byte of the input over unchanged.
 * Each step checks its input and reports bad values through fail, so a NaN or a fraction outside
 * 0..1 never reaches the byte packing. The limits of the percentage and degree shifts come from
 * the settings schema instead of being repeated here.
 */
#include "studio/settings/colour.h"

#include "studio/settings/fail.h"
#include "studio/settings/schema.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

bool acceptableFraction(double value) {
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

void checkFraction(double value, const char* name) {
    if (!acceptableFraction(value))
        fail(std::string(name) + "必须在 0 到 1 内");
}

void checkChannels(const RGB& rgb) {
    checkFraction(rgb.r, "红");
    checkFraction(rgb.g, "绿");
    checkFraction(rgb.b, "蓝");
}

uint32_t channelByte(uint32_t color, int shift) {
    return (color >> shift) & 0xFFu;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// fmod keeps the sign of its first argument, so -30 stays -30 and needs the extra turn to become
// 330, while 390 becomes 30.
double wrapDegrees(double h) {
    double wrapped = std::fmod(h, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped;
}

// Moves a fraction towards 1 for a positive percentage shift, towards 0 for a negative one.
double shiftFraction(double value, double percent) {
    // 0.4 shifted by 50 gives 0.4 + 0.6 * 0.5 = 0.7, and by -50 gives 0.4 * 0.5 = 0.2. Within
    // -100..100 the result stays a fraction, which hslToRgb insists on.
    const double p = percent / 100.0;
    return p >= 0 ? value + (1.0 - value) * p : value * (1.0 + p);
}

// Borrows the range of an existing setting, so key must be a schema key; spec fails for an unknown
// one.
void checkShift(double value, const char* key) {
    if (!acceptable(spec(key), value))
        fail(std::string("参数类型或范围不正确：") + key);
}

} // namespace

std::string colorHex(uint32_t color) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    // Red sits in the low byte, so rising shifts write red, green, blue. Alpha is left out of the
    // text.
    for (int shift : {0, 8, 16}) {
        const uint32_t byte = channelByte(color, shift);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

uint32_t colorFromHex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        fail("请输入六位 HEX 颜色");
    uint32_t channels[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const int high = hexDigit(text[1 + i * 2]);
        const int low = hexDigit(text[2 + i * 2]);
        if (high < 0 || low < 0)
            fail("HEX 颜色含无效字符");
        channels[i] = static_cast<uint32_t>(high * 16 + low);
    }
    // The text has no alpha, so the result is made opaque: "#FF8000" gives 0xFF0080FF.
    return channels[0] | channels[1] << 8 | channels[2] << 16 | 0xFF000000u;
}

RGB rgbFromColor(uint32_t color) {
    return {channelByte(color, 0) / 255.0, channelByte(color, 8) / 255.0, channelByte(color, 16) / 255.0};
}

uint32_t colorFromRgb(const RGB& rgb, uint8_t alpha) {
    checkChannels(rgb);
    // Rounds to the nearest byte, halves upwards: 0.5 * 255 = 127.5 becomes 128. The range check
    // above keeps each byte from spilling into its neighbour.
    auto toByte = [](double v) { return static_cast<uint32_t>(std::round(v * 255.0)); };
    return toByte(rgb.r) | toByte(rgb.g) << 8 | toByte(rgb.b) << 16 | uint32_t(alpha) << 24;
}

HSL rgbToHsl(const RGB& rgb) {
    checkChannels(rgb);
    const double maximum = std::max({rgb.r, rgb.g, rgb.b});
    const double minimum = std::min({rgb.r, rgb.g, rgb.b});
    HSL hsl;
    hsl.l = (maximum + minimum) / 2.0;
    const double d = maximum - minimum;
    // Greys have no hue, and the divisions by d below need it to be nonzero; hue and saturation
    // stay 0.
    if (d == 0)
        return hsl;
    // Rounding can put a fully saturated colour a hair above 1; keep it a fraction.
    hsl.s = std::min(1.0, d / (1.0 - std::fabs(2.0 * hsl.l - 1.0)));
    double sector;
    // The largest channel picks the third of the colour wheel. For (1, 0, 0.5) red wins, the
    // sector is -0.5 and the hue -30, which wrapDegrees turns into 330.
    if (rgb.r == maximum)
        sector = (rgb.g - rgb.b) / d;
    else if (rgb.g == maximum)
        sector = (rgb.b - rgb.r) / d + 2.0;
    else
        sector = (rgb.r - rgb.g) / d + 4.0;
    const double h = 60.0 * sector;
    if (!std::isfinite(h))
        fail("色相必须是有限数");
    hsl.h = wrapDegrees(h);
    return hsl;
}

RGB hslToRgb(const HSL& hsl) {
    checkFraction(hsl.s, "饱和度");
    checkFraction(hsl.l, "明度");
    if (!std::isfinite(hsl.h))
        fail("色相必须是有限数");
    const double h = wrapDegrees(hsl.h);
    // c is the spread between the largest and smallest channel, x the middle one and m the offset
    // added to all three. Hue 30, saturation 1, lightness 0.5 give c = 1, x = 0.5, m = 0, hence
    // (1, 0.5, 0).
    const double c = hsl.s * (1.0 - std::fabs(2.0 * hsl.l - 1.0));
    const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
    const double m = hsl.l - c / 2.0;
    RGB rgb;
    if (h < 60)
        rgb = {c, x, 0};
    else if (h < 120)
        rgb = {x, c, 0};
    else if (h < 180)
        rgb = {0, c, x};
    else if (h < 240)
        rgb = {0, x, c};
    else if (h < 300)
        rgb = {x, 0, c};
    else
        rgb = {c, 0, x};
    // Rounding may leave a sum just outside 0..1, which colorFromRgb would reject.
    auto finish = [m](double v) { return std::clamp(v + m, 0.0, 1.0); };
    return {finish(rgb.r), finish(rgb.g), finish(rgb.b)};
}

bool lowChroma(uint32_t color) {
    const RGB rgb = rgbFromColor(color);
    // In bytes, a spread of 5 (0.0196) counts as low chroma and 6 (0.0235) does not.
    return std::max({rgb.r, rgb.g, rgb.b}) - std::min({rgb.r, rgb.g, rgb.b}) < 0.02;
}

uint32_t gradientColor(uint32_t color, Axis axis, double position) {
    if (!acceptableFraction(position))
        fail("渐变位置必须在 0 到 1 内");
    HSL hsl = rgbToHsl(rgbFromColor(color));
    switch (axis) {
    case Axis::Hue:
        // Position 0.5 is the colour's own hue; 0 and 1 both land on the opposite one. hslToRgb
        // wraps the sum.
        hsl.h = hsl.h + position * 360.0 - 180.0;
        break;
    case Axis::Saturation:
        hsl.s = position;
        break;
    default:
        hsl.l = position;
        break;
    }
    return colorFromRgb(hslToRgb(hsl), static_cast<uint8_t>(channelByte(color, 24)));
}

uint32_t adjustedColor(uint32_t color, double hueShift, double saturationShift, double lightnessShift,
                       bool lowChromaGuard) {
    checkShift(hueShift, "red_hue");
    checkShift(saturationShift, "red_saturation");
    checkShift(lightnessShift, "red_lightness");
    // A grey has hue 0, so raising its saturation would tint it red. The guard drops both chroma
    // shifts but still lets lightness through.
    if (lowChromaGuard && lowChroma(color)) {
        hueShift = 0;
        saturationShift = 0;
    }
    // Returns the input bit for bit instead of sending it through a rounding round trip.
    if (hueShift == 0 && saturationShift == 0 && lightnessShift == 0)
        return color;
    HSL hsl = rgbToHsl(rgbFromColor(color));
    hsl.h += hueShift;
    hsl.s = shiftFraction(hsl.s, saturationShift);
    hsl.l = shiftFraction(hsl.l, lightnessShift);
    return colorFromRgb(hslToRgb(hsl), static_cast<uint8_t>(channelByte(color, 24)));
}

} // namespace orvane
