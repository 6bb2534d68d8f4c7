#pragma once
// The skin smoothing base: before a face technique's "OnBase" twin draws a frame, the blend of
// smoothing's three rings (each ring's taps weighed by their likeness to the colour at the point)
// is drawn over the face regions, grown by two texels, into a float target of half the frame's side;
// the twin reads the four texels around each pixel, weighed by how like the colour each was worked
// out for is to the pixel's, in place of the rings' two dozen taps. It draws after the frame's
// upload, as it reads the face's maps and regions, and sets every value of the effect again after
// it (the renderer forgets them when a technique ends). Graphics thread only.

#include "core/render/draw/sharpen_prepass.h"

#include <cstdint>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kSmoothBaseTechnique = "FaceSmoothBase";
// The base's side for a frame side: one texel for two pixels, rounded up (the effect's
// FaceSmoothBaseSize works out the same from draw_size). The rings' blend changes over a few
// pixels at a small face, so the base is no coarser than this.
uint32_t smoothBaseSide(uint32_t frameSide);

// Draws the base when faceTechnique has an "OnBase" twin (grade_technique.h) and skin smoothing is
// on; the frame's values (draw_region and draw_size among them) must be set. Returns the twin to
// draw with, the base bound as body_shift_field (the effect's one texture unit the face techniques
// leave free; no technique reading the body shift draws face beauty) and every value set again; empty when none is
// wanted or the base could not be drawn (the values are set again all the same, and faceTechnique
// draws the frame exactly). The target is kept in textures and is reallocated only when the frame's
// size changes.
std::string_view drawSmoothBasePrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                       const Uniforms& uniforms, std::string_view faceTechnique,
                                       const SharpenPrepassInput& input);

} // namespace orvane
