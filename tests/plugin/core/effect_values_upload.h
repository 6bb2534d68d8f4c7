#pragma once
// Test glue between the CPU reference and the renderer: the reference's parameter record as named
// effect values, and pictures in both forms.

#include "core/render/effect/later_stages.h"
#include "core/render/effect/uniforms.h"
#include "effect_reference/main_effect_values.h"
#include "effect_runner.h"

#include <optional>
#include <string>

namespace orvane::test {

// Every value of the record, with the grade tables baked from it as "studio_table".
EffectValues toEffectValues(const effect::MainEffectValues& values);

// The grade part of the record as the filter holds it: the band, picked-colour and extra grade
// parameters and the curve tables of "studio_lut".
Uniforms gradeUniforms(const effect::MainEffectValues& values);
// The Grade technique that draws the record's grade stages.
std::string gradeTechniqueOf(const effect::MainEffectValues& values);
// The sharpening pre-pass a Grade or Face technique of the record reads ("studio_sharpen"), or
// empty when its grade does not sharpen.
std::string sharpenSourceOf(const effect::MainEffectValues& values);
// The body shift pre-pass as the filter draws it, before each technique that reads it.
PrepassRule bodyShiftPrepassRule();
// The skin smoothing base as the filter draws it, before each "OnBase" twin.
PrepassRule smoothBasePrepassRule();
// The later stages' values of the record as the filter uploads them.
LaterStageValues laterValuesOf(const effect::MainEffectValues& values);
// The Later technique that draws the record's later stages, with or without a drawn face.
std::string laterTechniqueOf(const effect::MainEffectValues& values, bool faceDrawn);
// A frame of the record in which face beauty draws, as the filter draws it: the technique (an
// "OnBase" twin while smoothing is on and it has one) and, with "draw_region", every value of the
// record.
struct FaceFrame {
    std::string technique;
    EffectValues values;
    std::string sharpenSource; // the pre-pass the technique reads, or empty
};
FaceFrame faceFrameOf(const effect::MainEffectValues& values, uint32_t width, uint32_t height);
// Whether face beauty's extras draw for the record: per-person grids, shine, under-eye, teeth or clarity.
bool beautyExtrasOf(const effect::MainEffectValues& values);
// A frame of the record without a drawn face, as the filter draws it: its Later technique, or that
// technique's two-pass twin with "draw_region" over the makeup tiles and the warps' reach.
FaceFrame tileFrameOf(const effect::MainEffectValues& values, uint32_t width, uint32_t height);
// A frame of the record with a drawn face and later stages, as the filter draws it: its Later
// technique, or that technique's Region twin over the face's region and the warps' reach.
FaceFrame laterFaceFrameOf(const effect::MainEffectValues& values, uint32_t width, uint32_t height);
// The two-pass twin of the whole pixel road for the values' later stages (later_technique.h).
std::string drawRegionTechniqueOf(const effect::MainEffectValues& values);
// The record's frame drawn by the two-pass twin of its Later technique whatever share of the frame
// the twin's region covers; nullopt when the technique has no twin or the region is unknown.
std::optional<FaceFrame> twoPassFrameOf(const effect::MainEffectValues& values, bool faceDrawn, uint32_t width,
                                        uint32_t height);
FloatImage toFloatImage(const effect::Texture& texture);
effect::Texture toTexture(const FloatImage& image);

// Largest difference of any channel between two pictures of one size, and where it is.
struct PictureDifference {
    float largest = 0.0f;
    uint32_t x = 0;
    uint32_t y = 0;
    double mean = 0.0;
};
PictureDifference compare(const FloatImage& a, const effect::Texture& b);

} // namespace orvane::test
