/*
 * Applies skin corrections and one white look to a single colour. Skin is judged on a separate
 * mask colour that stays fixed, while the running colour passes through degray, de-yellow,
 * temperature, evenness and the look, so an earlier step cannot change what a later one selects.
 * Degray is unmasked, the other corrections share one skin mask, and the looks use a second one
 * with a movable pink limit. The look derives its push from the clamped input but adds it to the
 * corrected colour.
 */
#include "effect_reference/looks.h"

#include "effect_reference/colour_helpers.h"

namespace orvane::effect {

namespace {

float ss(float e0, float e1, float x) {
    return studioSmoothstep(e0, e1, x);
}

float studioMidWindow(float l) {
    const float w = 4.0f * l * (1.0f - l);
    return w * w;
}

// Hue in degrees of a red-dominant colour; 60 for any other.
float deyellowSkinHue(float3 c) {
    const float mx = max3(c);
    const float mn = min3(c);
    if (c.x < mx || mx - mn < 0.0001f)
        return 60.0f;
    return 60.0f * (c.y - c.z) / (mx - mn);
}

// Saturation above 0.38 gives up 44 percent of its excess at full weight: 0.88 becomes 0.66, while
// 0.38 and below stay.
float3 applyUniformStyle(float3 base, float strength, float3 maskRgb) {
    const float3 o = studioRgbToHsl(maskRgb);
    const float weight = strength * studioSkinMask(maskRgb, o) * (1.0f - ss(0.88f, 0.985f, o.z));
    if (weight == 0.0f)
        return base;
    float3 hsl = studioRgbToHsl(base);
    hsl.y -= std::max(0.0f, hsl.y - 0.38f) * 0.44f * weight;
    return studioHslToRgb(hsl);
}

// Finds the factor that keeps channel A at most budget above channel B after the push. A base gap
// of 0.20, budget 0.23 and push gap 0.06 give 0.5; a push that does not widen the gap leaves
// current as it is.
float pairScale(float current, float pushA, float pushB, float baseA, float baseB, float budget) {
    if (pushA > pushB)
        return std::min(current, std::min(1.0f, std::max(0.0f, budget - (baseA - baseB)) / (pushA - pushB)));
    return current;
}

// Lets a channel use at most 94 percent of its room to 0 or 1: v = 0.9 and d = 0.188 give 0.094 /
// 0.188 = 0.5.
float headroomScale(float v, float d) {
    if (d > 0.0f)
        return std::min(1.0f, 0.94f * (1.0f - v) / std::max(d, 1e-9f));
    if (d < 0.0f)
        return std::min(1.0f, 0.94f * v / std::max(-d, 1e-9f));
    return 1.0f;
}

float3 applyWhiteStyle(float3 src, float3 base, float mode, float degree, float temperature, float3 maskRgb,
                       float hueFloor) {
    if (degree == 0.0f)
        return base;
    const float3 o = studioRgbToHsl(src);
    const float mask = whiteSkinMask(maskRgb, studioRgbToHsl(maskRgb), hueFloor);
    if (mask == 0.0f)
        return base;
    const float y = luma709(src);
    const float whiteY = std::max(luma709(base), 0.0001f);
    const float lift = (mode == 2.0f ? 0.07f : 0.028f) * (1.0f - ss(0.88f, 0.985f, o.z)) * ss(0.10f, 0.45f, whiteY);
    // Half of the lift is neutral and half follows the base colour, so brightening washes out less
    // of the hue.
    const float3 liftRgb = lift * lerp(splat3(1.0f), base / whiteY, 0.5f);
    const float desat = (mode == 1.0f ? 0.10f : mode == 2.0f ? 0.06f : 0.05f) * 0.5f;
    const float bias = mode == 1.0f ? 0.003f : mode == 2.0f ? -0.004f : 0.0f;
    const float3 pinkAxis = mode == 3.0f ? float3{0.0115f, -0.003565f, 0.00115f} : float3{};
    // The temperature axis has zero Rec. 709 luma (0.2126 - 0.1963 * 0.7152 - 0.0722), so bias and
    // temperature tint without brightening.
    const float3 push =
        desat * (y - src) + (bias + 0.024f * temperature) * float3{1.0f, -0.19630872483221477f, -1.0f} + pinkAxis;
    // The push may stretch the gap between two channels up to the input's spread plus 0.03; if it
    // would widen a base gap already past that, the colour scale drops to 0.
    const float budget = (max3(src) - min3(src)) + 0.03f;
    float colourScale = 1.0f;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (a != b)
                colourScale = pairScale(colourScale, push[a], push[b], base[a], base[b], budget);
    // Where the input has red at or above blue, a cooling push stops after 94 percent of the
    // base's red-blue gap, so it cannot carry blue past red.
    if (src.x >= src.z && push.z > push.x)
        colourScale = std::min(colourScale, 0.94f * std::max(0.0f, base.x - base.z) / (push.z - push.x));
    const float3 delta = liftRgb + saturate(colourScale) * push;
    // One common factor for the three channels keeps the direction of delta; scaling each apart
    // would shift the hue.
    const float scale = std::min(headroomScale(base.x, delta.x),
                                 std::min(headroomScale(base.y, delta.y), headroomScale(base.z, delta.z)));
    return saturate(base + degree * mask * saturate(scale) * delta);
}

} // namespace

float studioSkinMask(float3 rgb, float3 hsl) {
    const float dist = std::abs(frac(hsl.x - 30.0f / 360.0f + 0.5f) - 0.5f) * 360.0f;
    const float hueGate = 1.0f - ss(18.0f, 42.0f, dist);
    const float chroma = max3(rgb) - min3(rgb);
    // High saturation counts against skin once chroma passes 0.10, because HSL saturation also
    // runs high in dark colours of little chroma.
    const float saturationGate = ss(0.02f, 0.10f, hsl.y) * (1.0f - ss(0.62f, 0.88f, hsl.y) * ss(0.10f, 0.22f, chroma));
    const float lightGate = ss(0.06f, 0.18f, hsl.z) * (1.0f - ss(0.94f, 0.995f, hsl.z));
    return hueGate * saturationGate * lightGate * ss(0.006f, 0.03f, chroma);
}

float whiteSkinMask(float3 rgb, float3 hsl, float hueFloor) {
    // Signed degrees from hue 25 give the pink and yellow sides their own limits: with hueFloor
    // -60 full weight reaches down to hue 325, and the yellow side fades out from 65 to 90.
    const float d = (frac(hsl.x - 25.0f / 360.0f + 0.5f) - 0.5f) * 360.0f;
    const float chroma = max3(rgb) - min3(rgb);
    return ss(hueFloor - 25.0f, hueFloor, d) * (1.0f - ss(40.0f, 65.0f, d)) * ss(0.008f, 0.035f, chroma) *
           (1.0f - ss(0.22f, 0.40f, chroma)) * (1.0f - ss(0.85f, 0.99f, hsl.y) * ss(0.18f, 0.30f, chroma)) *
           ss(0.06f, 0.18f, hsl.z) * (1.0f - ss(0.94f, 0.985f, hsl.z));
}

float3 applyStudioStylesMasked(float3 rgbIn, float4 corrections, float4 style, float3 maskIn, float hueFloor) {
    const float3 rgb = saturate(rgbIn);
    const float3 maskRgb = saturate(maskIn);
    const float degray = saturate(corrections.x);
    const float deyellow = saturate(corrections.y);
    const float uniformity = saturate(corrections.z);
    const float deyellowTemperature = std::clamp(corrections.w, -1.0f, 1.0f);
    const float mode = style.x;
    float degree = saturate(style.y);
    const float lookTemperature = std::clamp(style.z, -1.0f, 1.0f);
    // Any other mode must be switched off here, since applyWhiteStyle would still lift and
    // desaturate for it.
    if (mode != 1.0f && mode != 2.0f && mode != 3.0f)
        degree = 0.0f;
    if (degray == 0.0f && deyellow == 0.0f && uniformity == 0.0f && degree == 0.0f)
        return rgb;

    float3 hsl = studioRgbToHsl(rgb);
    const float3 maskHsl = studioRgbToHsl(maskRgb);
    const float mask = studioSkinMask(maskRgb, maskHsl);
    // Without degray, the remaining steps are all scaled by one of these two masks, so zero masks
    // let the pixel leave before the HSL round trip.
    if (degray == 0.0f && mask == 0.0f && (degree == 0.0f || whiteSkinMask(maskRgb, maskHsl, hueFloor) == 0.0f))
        return rgb;

    // Degray: mid-tone contrast around L = 0.5.
    hsl.z += 0.20f * degray * studioMidWindow(hsl.z) * (hsl.z - 0.5f);
    float3 colour = studioHslToRgb(hsl);

    // Signed hue puts pinks below red: 350 degrees becomes -10 and gets no de-yellowing, where a
    // plain 350 would pass the ramp.
    const float skinHue = (frac(maskHsl.x - 30.0f / 360.0f + 0.5f) - 0.5f) * 360.0f + 30.0f;
    const float yellowWeight = deyellow * mask * ss(5.0f, 14.0f, skinHue);
    const float warmth = 0.60f * deyellowTemperature * deyellow * mask;

    // De-yellow in Rec. 709 Y'CbCr: the chroma taken from the blue opponent returns on the red axis.
    if (yellowWeight > 0.0f) {
        const float lumaY = luma709(colour);
        const float cb = (colour.z - lumaY) / 1.8556f;
        const float cr = (colour.x - lumaY) / 1.5748f;
        if (cb < 0.0f) {
            const float3 before = colour;
            const float newCb = cb * (1.0f - 0.55f * yellowWeight);
            // Chroma drops by at most 3 percent: cb -0.10 and cr 0.08 at full weight become -0.045
            // and about 0.116. The max below keeps cr from falling.
            const float chromaTarget = std::sqrt(cb * cb + cr * cr) * (1.0f - 0.03f * yellowWeight);
            const float newCr =
                cr > 0.0f ? std::sqrt(std::max(cr * cr, chromaTarget * chromaTarget - newCb * newCb)) : cr;
            const float newY = lumaY + 0.025f * yellowWeight * (1.0f - lumaY);
            const float red = newY + 1.5748f * newCr;
            const float blue = newY + 1.8556f * newCb;
            // Green is solved from the luma equation, so the colour has luma newY before clamping.
            const float green = (newY - 0.2126f * red - 0.0722f * blue) / 0.7152f;
            colour = saturate(float3{red, green, blue});
            // Natural-skin floor at 10 degrees.
            const float hueBefore = deyellowSkinHue(before);
            const float hueAfter = deyellowSkinHue(colour);
            if (hueAfter < 10.0f) {
                // Going from hue 20 to 5 keeps 10 / 15 of the change, which lands near 10; a
                // colour that began at or below 10 keeps none of it.
                const float keep =
                    hueBefore > 10.0f ? saturate((hueBefore - 10.0f) / std::max(hueBefore - hueAfter, 0.001f)) : 0.0f;
                colour = lerp(before, colour, keep);
            }
        }
    }

    // The factor x * (1 - x) leaves 0 and 1 fixed, and a negative temperature reverses both
    // directions.
    const float t = 0.18f * warmth;
    colour.x += t * colour.x * (1.0f - colour.x);
    colour.z -= t * colour.z * (1.0f - colour.z);

    if (uniformity > 0.0f)
        colour = applyUniformStyle(saturate(colour), uniformity, maskRgb);
    return applyWhiteStyle(rgb, saturate(colour), mode, degree, lookTemperature, maskRgb, hueFloor);
}

float3 applyStudioStyles(float3 rgb, float4 corrections, float4 style) {
    return applyStudioStylesMasked(rgb, corrections, style, rgb, -60.0f);
}

} // namespace orvane::effect
