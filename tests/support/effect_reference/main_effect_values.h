#pragma once
// The values of the main effect's parameters that its colour grade, looks and face beauty read,
// named after the parameters (repeated families as arrays in parameter order). Defaults draw the
// picture unchanged: every stage off, full intensity and opacity.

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

    float4 face_shape_on{};
    float4 makeup_ctl{};
};

} // namespace orvane::effect
