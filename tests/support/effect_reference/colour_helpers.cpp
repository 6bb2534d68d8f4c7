/*
 * Converts single colours between linear and non-linear sRGB and between RGB and HSL, and supplies
 * small shaping curves. Both RGB-to-HSL forms run through hslOf, and both ways back share
 * hslConstruct; the pairs differ in their wrapping, clamping and grey test. Results depend on the
 * arguments alone.
 */
#include "effect_reference/colour_helpers.h"

namespace orvane::effect {

float srgbToLinear(float v) {
    const float c = saturate(v);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float srgbToNonlinear(float v) {
    const float c = saturate(v);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float3 toLinear(float3 c) {
    return mapEach(c, srgbToLinear);
}
float3 toNonlinear(float3 c) {
    return mapEach(c, srgbToNonlinear);
}

float luma709(float3 c) {
    return dot(c, float3{0.2126f, 0.7152f, 0.0722f});
}

namespace {

// Hue of the standard sector formula in sixths of a turn (negative for some red-dominant colours).
float hueSector(float3 c, float mx, float d) {
    // Ties go to red, then green. d must not be 0; hslOf calls this only when d is above its grey
    // threshold.
    if (mx == c.x)
        return (c.y - c.z) / d;
    if (mx == c.y)
        return (c.z - c.x) / d + 2.0f;
    return (c.x - c.y) / d + 4.0f;
}

float hslChannel(float p, float q, float t) {
    const float x = frac(t + 1.0f);
    if (x < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * x;
    if (x < 0.5f)
        return q;
    if (x < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - x) * 6.0f;
    return p;
}

// p and q are the lowest and highest channel. Hue 0 with s = 1 and l = 0.5 gives q = 1 and p = 0,
// so red reads q, green and blue read p: pure red.
float3 hslConstruct(float h, float s, float l) {
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    return {hslChannel(p, q, h + 1.0f / 3.0f), hslChannel(p, q, h), hslChannel(p, q, h - 1.0f / 3.0f)};
}

enum class HslKind { Grade, Looks };

// Grade: hue frac(h / 6 + 1), saturation over (1 - |2L - 1| + 0.000001), S and L clamped.
// Looks: hue frac(h / 6), saturation over max(0.000001, 1 - |2L - 1|), nothing clamped.
float3 hslOf(float3 c, HslKind kind) {
    const float mx = max3(c);
    const float mn = min3(c);
    const float l = (mx + mn) * 0.5f;
    const float d = mx - mn;
    float h = 0.0f;
    float s = 0.0f;
    // Below this spread the colour counts as grey and keeps hue and saturation 0, which also
    // avoids dividing by a tiny d.
    if (d > 0.000001f) {
        const float sector = hueSector(c, mx, d) / 6.0f;
        const float rim = 1.0f - std::abs(2.0f * l - 1.0f);
        h = kind == HslKind::Grade ? frac(sector + 1.0f) : frac(sector);
        s = kind == HslKind::Grade ? d / (rim + 0.000001f) : d / std::max(0.000001f, rim);
    }
    return kind == HslKind::Grade ? float3{h, saturate(s), saturate(l)} : float3{h, s, l};
}

} // namespace

float3 rgbToHsl(float3 c) {
    return hslOf(c, HslKind::Grade);
}

float3 hslToRgb(float3 hsl) {
    if (hsl.y <= 0.000001f)
        return splat3(hsl.z);
    return hslConstruct(hsl.x, hsl.y, hsl.z);
}

// With v = 0.4, an amount of 0.5 gives 0.7 and -0.5 gives 0.2, so a v in 0..1 stays there.
float adjustUnit(float v, float amount) {
    const float a = std::clamp(amount, -1.0f, 1.0f);
    return a >= 0.0f ? v + (1.0f - v) * a : v * (1.0f + a);
}

float studioSmoothstep(float e0, float e1, float x) {
    // For a falling step both differences change sign: edges 1.05 and 0.75 with x = 0.9 give t =
    // 0.5. The edges must differ, or this divides by zero.
    const float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float3 studioRgbToHsl(float3 c) {
    return hslOf(c, HslKind::Looks);
}

float3 studioHslToRgb(float3 hsl) {
    const float h = frac(hsl.x);
    const float s = saturate(hsl.y);
    const float l = saturate(hsl.z);
    if (s == 0.0f)
        return splat3(l);
    return saturate(hslConstruct(h, s, l));
}

} // namespace orvane::effect
