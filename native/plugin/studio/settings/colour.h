#pragma once
// Conversions between packed colours (red in the low byte, alpha in the high byte), hex text,
// channel fractions and HSL. Pure functions, safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;
};

struct HSL {
    double h = 0; // degrees
    double s = 0; // fraction 0..1
    double l = 0; // fraction 0..1
};

enum class Axis { Hue = 0, Saturation = 1, Lightness = 2 };

std::string colorHex(uint32_t color);
uint32_t colorFromHex(std::string_view text);
RGB rgbFromColor(uint32_t color);
uint32_t colorFromRgb(const RGB& rgb, uint8_t alpha);
HSL rgbToHsl(const RGB& rgb);
RGB hslToRgb(const HSL& hsl);
bool lowChroma(uint32_t color);
uint32_t gradientColor(uint32_t color, Axis axis, double position);
uint32_t adjustedColor(uint32_t color, double hueShift, double saturationShift, double lightnessShift,
                       bool lowChromaGuard);

} // namespace orvane
