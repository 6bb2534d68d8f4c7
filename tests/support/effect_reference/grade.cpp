/*
 * Grades one pixel in separate steps that the caller chains. A smoothed key colour is built from
 * the ungraded neighbourhood, and its hue, saturation and lightness decide how far the bands and
 * picked colours apply, so noise in a single pixel sways the selection less. Those shifts come
 * back as numbers for the caller to apply in HSL. The basic grade, sharpening and curves work on
 * the colour itself, and sharpening runs the basic grade again on its neighbours.
 */
#include "effect_reference/grade.h"

#include "effect_reference/colour_helpers.h"

namespace orvane::effect {

float4 PixelContext::straightAt(float2 uv) const {
    const float4 rgba = image.sample(uv);
    if (rgba.w <= 0.000001f)
        return {};
    return withW(toNonlinear(rgba.xyz() / rgba.w), rgba.w);
}

namespace {

// The weight falls with squared colour distance: a difference of 0.1 in one channel gives exp(-2),
// about 0.14, so taps across an edge hardly count.
float4 keySample(const PixelContext& px, float2 uv, float3 c) {
    const float4 tap = px.straightAt(uv);
    const float3 d = tap.xyz() - c;
    const float w = tap.w > 0.000001f ? std::exp(-dot(d, d) * 200.0f) : 0.0f;
    return withW(tap.xyz() * w, w);
}

// The seventeenth centre, 360, is the first band again and closes the circle after 330 degrees.
constexpr float kBandCentres[17] = {0, 15, 30, 45, 60, 90, 120, 150, 180, 210, 240, 255, 270, 285, 300, 330, 360};

float3 bandShift(float4 values) {
    return values.xyz() * values.w;
}

} // namespace

float3 studioKeyColor(const PixelContext& px, float2 uv, float3 c) {
    const float2 pixel = px.values.studio_pixel_size;
    const float shortPixel = std::max(pixel.x, pixel.y);
    // Tap distances grow once the shorter side passes 1080: at 2160 the scale is 2 and the offsets
    // are 4 and 9 pixels.
    const float scale = std::clamp(1.0f / std::max(1080.0f * shortPixel, 0.000001f), 1.0f, 4.0f);
    const float2 r = pixel * 2.0f * scale;
    const float2 q = pixel * 4.5f * scale;
    const float2 taps[8] = {{r.x, r.y},  {-r.x, r.y},  {r.x, -r.y}, {-r.x, -r.y},
                            {q.x, 0.0f}, {-q.x, 0.0f}, {0.0f, q.y}, {0.0f, -q.y}};
    // The centre enters with weight 1, so the division below holds even when the neighbours are
    // all transparent.
    float4 acc = withW(c, 1.0f);
    for (const float2& offset : taps)
        acc += keySample(px, uv + offset, c);
    return acc.xyz() / acc.w;
}

float3 bandAdjust(const MainEffectValues& v, float hue, float colourGate) {
    const float deg = hue * 360.0f;
    size_t i = 0;
    while (i < 15 && deg >= kBandCentres[i + 1])
        ++i;
    const size_t next = (i + 1) % 16;
    // At 345 degrees i is 15 and next wraps to 0 with t = 0.5, so the last and first bands share
    // equally.
    const float t = smoothstep(kBandCentres[i] / 360.0f, kBandCentres[i + 1] / 360.0f, hue);
    return lerp(bandShift(v.band_values[i]), bandShift(v.band_values[next]), t) * colourGate;
}

float customMask(float3 keyHsl, float colourGate, float4 target, float4 controls) {
    float hueWeight = 1.0f;
    if (target.w < 0.5f) {
        // Shortest way round the hue circle: 0.98 against 0.02 gives 0.04, not 0.96.
        const float dist = std::abs(frac(keyHsl.x - target.x + 0.5f) - 0.5f);
        const float halfWidth = std::max(controls.x, 1.0f / 360.0f);
        const float core = halfWidth * (1.0f - controls.y);
        // Zero softness makes core equal to halfWidth, and a smoothstep between equal edges would
        // divide by 0, hence the hard test.
        if (controls.y <= 0.000001f)
            hueWeight = dist <= halfWidth ? 1.0f : 0.0f;
        else
            hueWeight = 1.0f - smoothstep(core, halfWidth, dist);
        hueWeight *= colourGate;
    }
    // A zero tolerance (an unused slot) selects exactly, never 0 / 0.
    const float saturationWeight =
        1.0f - smoothstep(0.0f, std::max(controls.z, 0.000001f), std::abs(keyHsl.y - target.y));
    const float lightnessWeight =
        1.0f - smoothstep(0.0f, std::max(controls.w, 0.000001f), std::abs(keyHsl.z - target.z));
    return hueWeight * saturationWeight * lightnessWeight;
}

float3 customAdjust(const MainEffectValues& v, float3 keyHsl, float colourGate) {
    float coverage = 0.0f;
    float mass = 0.0f;
    float3 sum{};
    for (size_t n = 0; n < 4; ++n) {
        const float m = customMask(keyHsl, colourGate, v.custom_target[n], v.custom_mask[n]) * v.custom_values[n].w;
        coverage = std::max(coverage, m);
        mass += m;
        sum += v.custom_values[n].xyz() * m;
    }
    // A weighted mean scaled by the strongest mask, so overlapping slots do not add up: two full
    // masks with shifts 0.2 and 0.4 give 0.3.
    const float3 custom = sum * coverage / std::max(mass, 0.000001f);
    // Lightness skips the gate so that a grey target can still be lightened or darkened.
    return {custom.x * colourGate, custom.y * colourGate, custom.z};
}

float3 studioBasic(const MainEffectValues& v, float3 c) {
    const float4 basic = v.studio_basic;
    const float4 balance = v.studio_balance;
    if (basic.x == 0.0f && basic.y == 0.0f && basic.z == 0.0f && basic.w == 0.0f && balance.x == 0.0f &&
        balance.y == 0.0f && balance.z == 0.0f)
        return c;
    // A gamma value of 1 gives exponent 0.5, which turns 0.25 into 0.5.
    const float exponent = std::exp2(-basic.x);
    float3 g = mapEach(c, [exponent](float p) { return std::pow(std::max(p, 0.0f), exponent); });
    g = (g - 0.5f) * std::exp2(basic.y) + 0.5f + basic.z * 0.25f;
    const float temperature = balance.x;
    const float tint = balance.y;
    g *= float3{1.0f + temperature * 0.15f + tint * 0.075f, 1.0f - tint * 0.15f,
                1.0f - temperature * 0.15f + tint * 0.075f};
    float3 hsl = rgbToHsl(saturate(g));
    hsl.x = frac(hsl.x + balance.z + 1.0f);
    hsl.y = adjustUnit(hsl.y, basic.w);
    return hslToRgb(hsl);
}

float3 studioSharpen(const PixelContext& px, float3 graded, float3 own, float2 uv) {
    const float3 centre = studioBasic(px.values, own);
    const float2 p = px.values.studio_pixel_size;
    const float2 taps[4] = {{p.x, 0.0f}, {-p.x, 0.0f}, {0.0f, p.y}, {0.0f, -p.y}};
    float3 sum{};
    for (const float2& offset : taps) {
        const float4 tap = px.straightAt(uv + offset);
        // A transparent neighbour is replaced by the centre, so it adds no false detail at a
        // cut-out edge.
        sum += tap.w > 0.000001f ? studioBasic(px.values, tap.xyz()) : centre;
    }
    return saturate(graded + (centre - sum * 0.25f) * px.values.studio_balance.w * 0.5f);
}

namespace {

float4 lutRow(const Texture& lut, float v, float row) {
    // Maps 0..1 onto texel centres, 0.5 to 1023.5 of 1024, so both ends read their own entry.
    return lut.sample({(saturate(v) * 1023.0f + 0.5f) / 1024.0f, row});
}

} // namespace

float3 studioCurves(const MainEffectValues& v, float3 c) {
    const Texture& lut = v.studio_lut;
    float3 g = c;
    if (v.studio_curves.x > 0.0f)
        g = {lutRow(lut, g.x, 0.25f).x, lutRow(lut, g.y, 0.25f).x, lutRow(lut, g.z, 0.25f).x};
    if (v.studio_curves.z > 0.0f)
        g = {lutRow(lut, g.x, 0.25f).z, lutRow(lut, g.y, 0.25f).w, lutRow(lut, g.z, 0.75f).x};
    // Works on the result of the curves above. Luma 0.5 curved to 0.75 moves each channel half its
    // way to white, while a lower target scales the channels down together.
    if (v.studio_curves.y > 0.0f) {
        const float y = luma709(g);
        const float curved = lutRow(lut, y, 0.25f).y;
        if (curved > y)
            g = g + (1.0f - g) * ((curved - y) / std::max(1.0f - y, 0.000001f));
        else
            g = g * (curved / std::max(y, 0.000001f));
    }
    return saturate(g);
}

} // namespace orvane::effect
