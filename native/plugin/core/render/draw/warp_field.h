#pragma once
// The composed warp field: before a frame drawn by a Later technique with a warp, every warp of the
// frame (the body warp before its edge fit, the multi-person field, face slimming and shaping) is
// drawn once by the "WarpField" technique into a small float target over the pixels the warps can
// reach, one texel for each square of the field's step; the frame's technique then reads one texel
// a pixel in place of working every warp out again, and does no warp work outside that box. The
// body warp's edge fit stays exact per pixel, so the frame's edges and a border bar never move.
// Graphics thread only.

#include "core/render/draw/draw_region.h"
#include "core/render/effect/effect_params.h"

#include <obs.h>

#include <cstdint>
#include <string_view>

namespace orvane {

struct LaterStageValues;
struct UploadTextures;

inline constexpr std::string_view kWarpFieldTechnique = "WarpField";

// The field's texel format: shifts of up to a fifth of a body's scale kept to far below a
// thousandth of a pixel.
inline constexpr gs_color_format kWarpFieldFormat = GS_RGBA32F;

// The step of the field (source pixels a texel) for a frame: one for every kWarpFieldStepSpan
// pixels of the frame's short side, at least 1 and at most kWarpFieldLargestStep. The warps' shapes
// scale with the people in the frame and so with the frame: a 1080-row frame gets a quarter of
// its size, and a small one the exact shift at every pixel.
inline constexpr uint32_t kWarpFieldStepSpan = 270;
inline constexpr uint32_t kWarpFieldLargestStep = 4;
uint32_t warpFieldStep(uint32_t width, uint32_t height);

struct WarpFieldGeometry {
    PixelRect region;   // the frame pixels the field spans (its right and bottom may pass the frame's)
    uint32_t step = 1;  // source pixels a texel
    uint32_t width = 0; // texels
    uint32_t height = 0;

    bool empty() const noexcept { return width == 0 || height == 0; }
    friend bool operator==(const WarpFieldGeometry&, const WarpFieldGeometry&) = default;
};

// The field over the pixels the warps can move by kNeglectedShift or more (warp_reach.h), the
// whole frame with the multi-person field or values that give no bound; empty while no warp is on
// or moves any pixel. step: source pixels a texel (0: warpFieldStep of the frame).
WarpFieldGeometry warpFieldGeometry(const LaterStageValues& later, uint32_t width, uint32_t height,
                                    uint32_t step = 0);

// "warp_field_box": the region's left and top, then one over its width and its height (all zero
// for an empty field).
Param4 warpFieldBox(const WarpFieldGeometry& geometry);

// Draws the field into textures' field target with the later stages' values (set here, with the
// frame's pixel size: the renderer forgets the values when a technique ends, so the frame's upload
// sets them again). Returns the target's texture, kept until the next field; null when the
// geometry is empty or the field could not be drawn (the frame then takes the whole pixel road).
gs_texture_t* drawWarpField(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                            const LaterStageValues& later, gs_texture_t* warpAtlas, const WarpFieldGeometry& geometry,
                            uint32_t width, uint32_t height);

} // namespace orvane
