/*
 * Lays makeup over one pixel from face tiles and colour cubes. The tiles around the pixel are
 * first reduced to one winner, whose texels, face width and hit value steer the rest. The passes
 * then run in a fixed order, each on the last one's result: cream, light cube, lipstick gain, Lab
 * shift, smoothing. Smoothing is measured on the input picture and added as a difference, so it
 * does not blur the makeup laid on before it.
 */
#include "effect_reference/makeup.h"

#include "effect_reference/colour_helpers.h"

#include <numbers>

namespace orvane::effect {

namespace {

constexpr float kTileTexels = 256.0f;

// Both pieces give about 0.207 at 0.008856, so dark tones show no step.
float labF(float t) {
    return t >= 0.008856f ? std::cbrt(std::max(t, 0.000001f)) : 7.787f * t + 16.0f / 116.0f;
}

float labInverse(float f) {
    const float f3 = f * f * f;
    return f3 >= 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

float luma601(float3 c) {
    return dot(c, float3{0.299f, 0.587f, 0.114f});
}

// What the tiles give one pixel: the winning tile's upper and lower texels and its face width.
struct Pick {
    // The value 128 / 255 decodes to no change in applyMakeup, so a pixel outside the tiles stays
    // neutral.
    float4 top{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 0.0f};
    float skin = 0.0f;
    float3 lip{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    float width = 0.0f;
    float hit = 0.0f;
};

// Tiles under 8 pixels are left out. This test is needed because makeupUv clamps, so a point
// outside a tile would still read its border.
float makeupInside(float2 p, float4 r) {
    const float2 q = (p - r.xy()) / std::max(r.z, 1.0f);
    return q.x >= 0.0f && q.x <= 1.0f && q.y >= 0.0f && q.y <= 1.0f && r.z >= 8.0f ? 1.0f : 0.0f;
}

float2 makeupUv(float2 p, float4 r, int k, int half) {
    float2 q = (p - r.xy()) / std::max(r.z, 1.0f);
    // Half a texel of margin keeps filtering from reaching into the next tile or the other half.
    const float lo = 0.5f / kTileTexels;
    q = {std::clamp(q.x, lo, 1.0f - lo), std::clamp(q.y, lo, 1.0f - lo)};
    return {(static_cast<float>(k) + q.x) / 6.0f, (static_cast<float>(half) + q.y) / 2.0f};
}

void makeupPick(const MainEffectValues& v, float2 p, int k, Pick& pick) {
    const float4 r = v.makeup_r[static_cast<size_t>(k)];
    const float4 t = v.makeup_tex.sample(makeupUv(p, r, k, 0));
    const float4 bottom = v.makeup_tex.sample(makeupUv(p, r, k, 1));
    const float larger = pick.top.w <= t.w ? 1.0f : 0.0f; // step(top.a, t.a)
    // The first tile around the pixel wins whatever its alpha; a later one replaces it if its
    // upper alpha is at least as large, so ties go to the higher k.
    const float sel = makeupInside(p, r) * std::max(1.0f - pick.hit, larger);
    pick.top = lerp(pick.top, t, sel);
    pick.skin = lerp(pick.skin, bottom.x, sel);
    pick.lip = lerp(pick.lip, float3{bottom.y, bottom.z, bottom.w}, sel);
    pick.width = lerp(pick.width, r.w, sel);
    pick.hit = std::max(pick.hit, sel);
}

} // namespace

float3 makeupLut(const MainEffectValues& v, float3 c, int block) {
    const float3 g = saturate(c) * 32.0f;
    // Capping at 31 leaves a slice above for p1: blue 1.0 gives b0 = 31 and bf = 1, which reads
    // slice 32.
    const float b0 = std::min(std::floor(g.z), 31.0f);
    const float bf = g.z - b0;
    const float2 p0{(b0 * 33.0f + g.x + 0.5f) / 1089.0f, (static_cast<float>(block) * 33.0f + g.y + 0.5f) / 99.0f};
    const float2 p1{p0.x + 33.0f / 1089.0f, p0.y};
    return lerp(v.makeup_lut.sample(p0).xyz(), v.makeup_lut.sample(p1).xyz(), bf);
}

float3 makeupLab(float3 c) {
    const float3 l = toLinear(c);
    // Dividing by the white point puts white at L 100 with a and b near 0.
    const float X = (0.4124f * l.x + 0.3576f * l.y + 0.1805f * l.z) / 0.95047f;
    const float Y = 0.2126f * l.x + 0.7152f * l.y + 0.0722f * l.z;
    const float Z = (0.0193f * l.x + 0.1192f * l.y + 0.9505f * l.z) / 1.08883f;
    const float fx = labF(X), fy = labF(Y), fz = labF(Z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

float3 makeupRgb(float3 lab) {
    const float fy = (lab.x + 16.0f) / 116.0f;
    const float fx = fy + lab.y / 500.0f;
    const float fz = fy - lab.z / 200.0f;
    const float X = labInverse(fx) * 0.95047f;
    const float Y = labInverse(fy);
    const float Z = labInverse(fz) * 1.08883f;
    const float3 l{3.2406f * X - 1.5372f * Y - 0.4986f * Z, -0.9689f * X + 1.8758f * Y + 0.0415f * Z,
                   0.0557f * X - 0.2040f * Y + 1.0570f * Z};
    // Lab shifts can leave the sRGB gamut, so the linear values are clamped before the transfer
    // curve.
    return toNonlinear(saturate(l));
}

// A product of ramps, so one failed test rejects the colour: greys sit at cr 0.5, where the first
// ramp is still 0.
float makeupSkin(float3 c) {
    const float y = luma601(c);
    const float cr = (c.x - y) * 0.713f + 0.5f;
    const float cb = (c.z - y) * 0.564f + 0.5f;
    return smoothstep(0.50f, 0.54f, cr) * (1.0f - smoothstep(0.66f, 0.70f, cr)) * smoothstep(0.36f, 0.40f, cb) *
           (1.0f - smoothstep(0.50f, 0.54f, cb)) * smoothstep(0.12f, 0.18f, y);
}

// Fits each channel as A * grey + B over 17 taps and returns the fit minus centre. In flat areas
// the variance is far below eps, so A nears 0 and the result nears the mean; across a strong edge
// A stays large and the edge survives. eps must be above 0, or a flat patch divides 0 by 0.
float3 makeupGuided(const PixelContext& px, float2 uv, float3 centre, float radius, float eps) {
    const float2 d = px.values.studio_pixel_size * std::max(radius, 1.0f);
    float meanI = 0.0f, meanII = 0.0f;
    float3 meanP{}, meanIP{};
    auto tap = [&](float2 at) {
        const float4 rgba = px.image.sample(at);
        const float3 c = toNonlinear(rgba.xyz() / std::max(rgba.w, 0.000001f));
        const float I = (c.x + c.y + c.z) / 3.0f;
        meanI += I;
        meanII += I * I;
        meanP += c;
        meanIP += c * I;
    };
    tap(uv);
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4.0f;
        tap(uv + d * float2{0.5f * std::cos(a), 0.5f * std::sin(a)});
    }
    for (int i = 0; i < 8; ++i) {
        // The outer ring is turned by 22.5 degrees so that its taps fall between the inner ones.
        const float a = (static_cast<float>(i) + 0.5f) * std::numbers::pi_v<float> / 4.0f;
        tap(uv + d * float2{std::cos(a), std::sin(a)});
    }
    const float k = 1.0f / 17.0f;
    meanI *= k;
    meanII *= k;
    meanP = meanP * k;
    meanIP = meanIP * k;
    const float variance = std::max(meanII - meanI * meanI, 0.0f);
    const float3 A = (meanIP - meanP * meanI) / (variance + eps);
    const float3 B = meanP - A * meanI;
    const float g0 = (centre.x + centre.y + centre.z) / 3.0f;
    return A * g0 + B - centre;
}

float3 applyMakeup(const PixelContext& px, float3 c, float3 raw, float2 uv) {
    const MainEffectValues& v = px.values;
    if (v.makeup_ctl.x <= 0.0f)
        return c;
    // Tiles are placed in pixels, so studio_pixel_size must hold one over the picture size.
    const float2 p = uv / v.studio_pixel_size;
    Pick pick;
    // The count is a float, and the added half makes the test clear of rounding: 2 runs k = 0 and
    // 1.
    for (int k = 0; k < 6 && v.makeup_eps.z > static_cast<float>(k) + 0.5f; ++k)
        makeupPick(v, p, k, pick);
    const float fade = saturate(v.makeup_eps.w) * pick.hit;
    const float oval = pick.top.w * fade;

    if (v.makeup_ctl.y > 0.5f) {
        // Without a winning tile oval is 0 and cube 0 alone counts.
        float3 n = lerp(makeupLut(v, c, 0), makeupLut(v, c, 1), oval);
        if (v.makeup_soft.x > 0.0f && v.makeup_eps.z > 0.5f)
            n += makeupGuided(px, uv, raw, v.makeup_soft.y * pick.width, v.makeup_eps.x) *
                 (v.makeup_soft.x * oval * makeupSkin(n));
        c = saturate(n);
    }
    if (v.makeup_ctl.z > 0.5f)
        c = saturate(makeupLut(v, c, 2));
    if (v.makeup_ctl.w > 0.5f && v.makeup_eps.z > 0.5f) {
        // A stored 255 decodes to 0.6, a gain of about 1.82, and 128 decodes to a gain of 1.
        const float3 lg = (pick.lip * 255.0f - 128.0f) * (0.6f / 127.0f);
        const float3 gain = mapEach(lg, [](float x) { return std::exp(x); });
        c = lerp(c, saturate(c * gain), fade);
        const float3 dl = (pick.top.xyz() * 255.0f - 128.0f) * (24.0f / 127.0f);
        c = lerp(c, makeupRgb(makeupLab(c) + dl), fade);
        // The centre passed is raw, not c, because the filter's taps are ungraded too.
        if (v.makeup_soft.z > 0.0f)
            c = saturate(c + makeupGuided(px, uv, raw, v.makeup_soft.w * pick.width, v.makeup_eps.y) *
                                 (v.makeup_soft.z * pick.skin * fade));
    }
    return c;
}

} // namespace orvane::effect
