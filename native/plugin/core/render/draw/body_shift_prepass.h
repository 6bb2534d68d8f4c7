#pragma once
// The body shift pre-pass: before a technique with the single-person body warp alone draws a frame,
// the warp's smooth terms (the arm keep, bust, hips, shoulders, arms and head: every term but the
// bend at the body's outline, with that bend's reach and weight) are drawn once into a float target
// a fraction of the frame's size; those techniques read them with one filtered fetch a pixel in
// place of working them out, and add the outline's bend, the limit and the frame edges exactly. It
// runs before the frame's upload, setting the few parameters it reads itself (see
// sharpen_prepass.h). Graphics thread only.

#include "core/render/draw/sharpen_prepass.h"
#include "core/render/effect/later_stages.h"

#include <cstdint>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kBodyShiftTechnique = "BodyShiftField";
// The frame's pixels per target texel along each side for a frame of this height: one per
// kBodyShiftRowsPerTexel rows, from 1 to kBodyShiftMostDivisor. A body's terms change over a share
// of its size, which follows the frame's: a texel a 270th of the height keeps the fetch within the
// picture's tolerance (the warp tests draw a frame at that share with the exact terms), four at
// 1080 rows and above cost a sixteenth of working the terms out.
inline constexpr uint32_t kBodyShiftRowsPerTexel = 270;
inline constexpr uint32_t kBodyShiftMostDivisor = 4;
uint32_t bodyShiftDivisor(uint32_t frameHeight);
// The target's size for a frame side: the side divided by the divisor of the frame's height,
// rounded up.
uint32_t bodyShiftSide(uint32_t frameSide, uint32_t frameHeight);

// Draws the pre-pass when the frame's technique is one with the body warp alone
// (later_technique.h: bodyAloneDraws). Returns the target's texture, kept in textures until the
// next pre-pass; null when none is wanted or it could not be drawn (the upload then picks the
// technique of every warp). Throws std::out_of_range when a parameter has no handle.
gs_texture_t* drawBodyShiftPrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                   const LaterStageValues& later, const SharpenPrepassInput& input);

} // namespace orvane
