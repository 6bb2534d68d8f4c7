#pragma once
// The composed warp field: before a frame drawn by a Later technique with a warp, every warp of the
// frame (the body warp before its edge fit, the multi-person field, face slimming and shaping) is
// drawn once by the "WarpField" technique into a small float target over the pixels the warps can
// reach, one texel for each square of the field's step; the frame's technique then reads one texel
// a pixel in place of working every warp out again, and does no warp work outside that box (the
// techniques carry no warp's own code: the software renderer pays for all code a shader holds). The
// body warp's edge fit stays exact per pixel, so the frame's edges and a border bar never move.
// Graphics thread only.

#include "core/render/draw/draw_region.h"
#include "core/render/effect/effect_params.h"

#include <obs.h>

#include <cstdint>
#include <string_view>

namespace orvane {

struct LaterStageValues;
struct LaterStageSet;
struct UploadTextures;

inline constexpr std::string_view kWarpFieldTechnique = "WarpField";

// The field's texel format: shifts of up to a fifth of a body's scale kept to far below a
// thousandth of a pixel.
inline constexpr gs_color_format kWarpFieldFormat = GS_RGBA32F;

// The field's step (source pixels a texel) that the filter draws: the exact shift at every pixel.
// A larger step costs less but moves single pixels visibly: at a 1080-row frame a step of 2 left
// pixels of the colour sweep up to 3.3 apart in CIEDE2000 from the exact warps with face slimming,
// a step of 4 up to 9 with the body warp, beyond the tolerance the picture keeps.
inline constexpr uint32_t kWarpFieldStep = 1;

// Whether a frame of these stages may draw by a technique that reads the field (later_technique.h:
// readsWarpField): a warp with the body's warps, shape colour or makeup; the face warps alone read
// their grids.
bool warpFieldWanted(const LaterStageSet& stages);

struct WarpFieldGeometry {
    // The frame pixels the field spans (its right and bottom may pass the frame's): texel (i, j)
    // holds the warps at the centre of pixel (left + i step, top + j step).
    PixelRect region;
    uint32_t step = 1;  // source pixels a texel
    uint32_t width = 0; // texels
    uint32_t height = 0;

    bool empty() const noexcept { return width == 0 || height == 0; }
    friend bool operator==(const WarpFieldGeometry&, const WarpFieldGeometry&) = default;
};

// The field over the pixels the warps can move by kNeglectedShift or more (warp_reach.h), the
// whole frame with the multi-person field or values that give no bound; empty while no warp is on
// or moves any pixel. step: source pixels a texel, at least 1.
WarpFieldGeometry warpFieldGeometry(const LaterStageValues& later, uint32_t width, uint32_t height,
                                    uint32_t step = kWarpFieldStep);

// "warp_field_box": the source point of the field's left and top edge (half a step before the
// first texel's centre), then one over the field's width and height in source pixels (all zero for
// an empty field).
Param4 warpFieldBox(const WarpFieldGeometry& geometry);

// Draws the field into textures' field target with the later stages' values and the field's box
// (set here: the renderer forgets the values when a technique ends, so the frame's upload sets them
// again). Returns the target's texture, kept until the next field; null when the
// geometry is empty or the field could not be drawn (the frame then takes the whole pixel road).
gs_texture_t* drawWarpField(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                            const LaterStageValues& later, gs_texture_t* warpAtlas, const WarpFieldGeometry& geometry);

} // namespace orvane
