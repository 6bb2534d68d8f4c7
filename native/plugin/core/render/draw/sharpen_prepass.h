#pragma once
// The sharpening pre-pass: before a Grade or Face technique draws a frame with sharpening, the
// colour sharpening compares (the basic extra grade of each input pixel's straight non-linear
// colour) is drawn once into a float target of the frame's size, which those techniques read in
// place of grading every pixel's four neighbours again. It runs before the frame's upload: the
// renderer forgets an effect's parameter values when a technique ends, so the pre-pass sets the few
// it reads itself and the upload then sets every one. Graphics thread only.

#include "core/render/uploads/effect_upload.h"

#include <obs.h>

#include <cstdint>

namespace orvane {

// What the frame draws from: the filter's input, or the body-sync frame drawn in its place.
struct SharpenPrepassInput {
    obs_source_t* source = nullptr;    // the filter, its processing begun (unused with a sync frame)
    gs_texture_t* syncFrame = nullptr; // when set, drawn in place of the filter's input
    uint32_t width = 0;
    uint32_t height = 0;
};

// The pre-pass target's texel format. Half floats (GS_RGBA16F) keep the colours to about a
// two-thousandth near 1, and sharpening's difference of five of them then leaves the grade's
// reference tolerance (0.0006 against 0.0002 with sharpening alone); they saved no time the effect
// benchmark could tell from a busy machine's noise.
inline constexpr gs_color_format kSharpenTargetFormat = GS_RGBA32F;

// Draws the pre-pass when the uniforms' grade sharpens, the grade tables are there and no later
// stage draws (the Later techniques sharpen at warped points, between texels, so they keep their
// own taps). Returns the target's texture, kept in textures until the next pre-pass; null when no
// pre-pass is wanted or it could not be drawn (the upload then keeps sharpening on the whole
// road). Throws std::out_of_range when a parameter has no handle.
gs_texture_t* drawSharpenPrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                 const Uniforms& uniforms, bool laterStages, const SharpenPrepassInput& input);

} // namespace orvane
