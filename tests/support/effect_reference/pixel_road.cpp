/*
 * Draws whole pictures by shading each texel centre. In the main effect a pixel is fetched at its
 * warped place, made straight and non-linear, taken through face colours, beauty, makeup, hue
 * shifts and the grade, and returned to premultiplied linear light. The selection shifts are
 * computed before beauty but applied after makeup, so the looks cannot alter what was selected.
 */
#include "effect_reference/pixel_road.h"

#include "effect_reference/colour_helpers.h"
#include "effect_reference/face_beauty.h"
#include "effect_reference/grade.h"
#include "effect_reference/makeup.h"
#include "effect_reference/pixel_context.h"
#include "effect_reference/shape_colour.h"
#include "effect_reference/warp.h"

namespace orvane::effect {

namespace {

// Results go to a new texture, so shade can read input neighbours that were already drawn.
template <class Shade>
Texture drawEach(const Texture& image, Shade shade) {
    Texture out = Texture::filled(image.width, image.height, {});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const float2 uv{(static_cast<float>(x) + 0.5f) / static_cast<float>(image.width),
                            (static_cast<float>(y) + 0.5f) / static_cast<float>(image.height)};
            out.at(x, y) = shade(uv);
        }
    return out;
}

} // namespace

float4 shadeMainPixel(const MainEffectValues& v, const Texture& image, float2 uv) {
    const PixelContext px{v, image};

    // Hold-to-compare: the unprocessed input left of the split, then a white divider.
    if (uv.x < v.compare_split.x)
        return image.sample(uv);
    // Without the first test, a split of 0 with a divider width would draw a white strip at the
    // left edge.
    if (v.compare_split.x > 0.0f && uv.x < v.compare_split.x + v.compare_split.y)
        return {1.0f, 1.0f, 1.0f, 1.0f};

    // Later lookups take wuv, not uv, so that neighbours and face data match the colour fetched
    // here.
    const float2 wuv = bodyWarpUv(v, uv);
    const float4 rgba = image.sample(wuv);
    if (rgba.w <= 0.000001f)
        return rgba;
    float3 colour = toNonlinear(rgba.xyz() / rgba.w);
    if (v.face_shape_on.z > 0.5f)
        colour = faceShapeColor(v, wuv / v.studio_pixel_size, colour);

    // Selections are made on the ungraded colour only.
    const float3 key = studioKeyColor(px, wuv, colour);
    const float chroma = max3(key) - min3(key);
    const float3 keyHsl = rgbToHsl(key);
    const float colourGate = smoothstep(0.002f, 0.02f, chroma);
    const float3 adjustment = bandAdjust(v, keyHsl.x, colourGate) + customAdjust(v, keyHsl, colourGate);

    float3 styled = applyFaceBeauty(px, colour, wuv, v.corrections, v.style_controls);
    styled = applyMakeup(px, styled, colour, wuv);

    float3 hsl = rgbToHsl(styled);
    // Adding 1 keeps the sum from going negative for shifts down to -1.
    hsl.x = frac(hsl.x + adjustment.x + 1.0f);
    hsl.y = adjustUnit(hsl.y, adjustment.y);
    hsl.z = adjustUnit(hsl.z, adjustment.z);
    float3 graded = studioBasic(v, hslToRgb(hsl));
    // Sharpening takes the ungraded colour because it compares it with ungraded neighbours.
    if (v.studio_balance.w > 0.0f)
        graded = studioSharpen(px, graded, colour, wuv);
    graded = saturate(graded * v.studio_multiply.xyz() + v.studio_add.xyz());
    graded = studioCurves(v, graded);

    const float alpha = rgba.w * v.studio_multiply.w;
    const float4 processed = withW(toLinear(graded) * alpha, alpha);
    // Both sides are premultiplied linear light. At intensity 0 the warp still shows, since rgba
    // was read at wuv.
    return lerp(rgba, processed, v.global_intensity);
}

Texture drawMainEffect(const MainEffectValues& values, const Texture& image) {
    return drawEach(image, [&](float2 uv) { return shadeMainPixel(values, image, uv); });
}

Texture drawCaptureEffect(const Texture& image) {
    return drawEach(image, [&](float2 uv) {
        const float4 rgba = image.sample(uv);
        // Divides out alpha but stays in linear light; near-zero alpha gives black instead of a
        // huge quotient.
        if (rgba.w > 0.000001f)
            return withW(rgba.xyz() / rgba.w, rgba.w);
        return float4{0.0f, 0.0f, 0.0f, rgba.w};
    });
}

} // namespace orvane::effect
