#pragma once
// The values of the main effect's parameters that its colour grade, looks and face beauty read,
// named after the parameters (repeated families as arrays in parameter order). Defaults draw the
// picture unchanged: every stage off, full intensity and opacity.

#include "body/body_displacement.h"
#include "effect_reference/shader_math.h"
#include "effect_reference/texture.h"

#include <array>

namespace orvane::effect {

struct MainEffectValues {
    // red, vermilion, orange, gold, yellow, lime, green, spring, cyan, azure, blue, indigo, purple,
    // violet, magenta, rose: hue shift / 360, saturation shift, lightness shift, band on.
    std::array<float4, 16> band_values{};
    float4 corrections{};                  // degray, deyellow, evenness, de-yellow temperature
    float4 style_controls{};               // look mode, look strength, look temperature, not read
    std::array<float4, 4> custom_target{}; // hue, saturation, lightness, 1 when grey
    std::array<float4, 4> custom_mask{};   // hue half-width, softness, saturation and lightness tolerance
    std::array<float4, 4> custom_values{}; // hue shift / 360, saturation shift, lightness shift, on
    float global_intensity = 1.0f;
    float4 studio_basic{};   // gamma, contrast, brightness, saturation
    float4 studio_balance{}; // temperature, tint, hue shift / 360, sharpness
    float4 studio_multiply{1.0f, 1.0f, 1.0f, 1.0f};
    float4 studio_add{};
    float4 studio_curves{}; // master, luminance, per-channel curves on
    float2 studio_pixel_size{};
    float4 compare_split{};
    Texture studio_lut; // 1024 x 2

    Texture face_mask;
    Texture face_reference;
    float face_valid = 0.0f;
    float4 face_rect{};
    float4 face_tone_a{};
    float4 face_tone_b{};
    Texture face_regions;
    Texture face_tone_map;
    Texture face_motion;

    float4 lb_beauty{};
    Texture lb_beauty_a;
    Texture lb_beauty_b;
    Texture lb_beauty_c;
    float4 beauty_extras{}; // shine, under-eye, teeth, feature clarity

    // Single-person body warp (body_amount2.y > 0 switches it on).
    body_shape::BodyWarpValues body{};

    // Face slimming: strength, number of faces; per face its rectangle x0, y0, x1, y1 (pixels);
    // the 384 x 64 field of six 64 x 64 blocks, RG = displacement in pixels.
    float4 face_slim{};
    std::array<float4, 6> face_slim_r{};
    Texture face_slim_field;

    // Face shaping: strength, faces with a grid, faces with colour masks; per face the grid origin
    // (z 1 with a grid), the grid affine and the colour-mask rectangle; the 384 x 64 field and the
    // 768 x 256 colour masks (upper half eye white, iris, teeth; lower half highlight, shadow, hump).
    float4 face_shape_on{};
    std::array<float4, 6> face_shape_r{};
    std::array<float4, 6> face_shape_a{};
    std::array<float4, 6> face_shape_m{};
    Texture face_shape_field;
    Texture face_shape_mask;

    // Multi-person field: on, grid width, grid height, weight; source-to-analysis pixel scale.
    float4 body_multi{};
    float4 body_multi_map{};
    Texture body_multi_field;

    // Makeup: switches, smoothing amounts and radii, epsilons, tile count and strength; per face
    // its tile (x0, y0, side, face width); the 1536 x 512 tiles and the 1089 x 99 colour cubes.
    float4 makeup_ctl{};
    float4 makeup_soft{};
    float4 makeup_eps{};
    std::array<float4, 6> makeup_r{};
    Texture makeup_tex;
    Texture makeup_lut;
};

} // namespace orvane::effect
