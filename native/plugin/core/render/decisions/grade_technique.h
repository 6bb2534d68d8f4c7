#pragma once
// Which technique of the main effect draws a frame. "Draw" runs the whole pixel road; while no
// face, makeup, warp or shape-colour stage draws, a "Grade" technique gives the same picture with
// only the grade stages that are on compiled in (the software renderer pays for every stage a
// shader contains, switched on or not); while face beauty is the only local stage, its "Face" twin
// adds it inside the face region alone.

#include "core/render/effect/uniforms.h"

#include <span>
#include <string_view>

namespace orvane {

// The grade stages a record turns on.
struct GradeStages {
    bool shifts = false;    // a hue band or picked colour shifts something: the selection key runs
    bool sharpen = false;   // studio_balance.w > 0
    bool basic = false;     // the basic extra grade is not the identity
    bool luminance = false; // the luminance curve is on
    // None of the above, no degray, no master or channel curve, multiply white at full opacity and
    // add black: the grade leaves the picture as it is.
    bool unchanged = false;

    friend bool operator==(const GradeStages&, const GradeStages&) = default;
};

GradeStages gradeStages(const UniformParams& params);

// "Copy" for an unchanged picture, else "Grade" followed by K, S, B and L for shifts, sharpen,
// basic and luminance, in that order.
std::string_view gradeTechnique(const GradeStages& stages);
// Every Grade technique and "Copy".
std::span<const std::string_view> gradeTechniques();

// The face road's twin of a grade technique: the same grade outside the face region and face
// beauty added inside it ("Face" followed by the grade's letters, "FaceCopy" for "Copy"); empty
// for a name that is not a grade technique.
std::string_view faceTechnique(std::string_view gradeTechnique);
// Every face technique, in the order of gradeTechniques().
std::span<const std::string_view> faceTechniques();

// Whether face beauty's extras draw: the per-person beauty grids are bound, or shine, under-eye,
// teeth or clarity is on.
bool beautyExtrasOn(const UniformParams& params, bool personGrids);
// The face technique that draws a frame of face technique faceTechnique: with the extras off, its
// "Plain" twin (the same name followed by "Plain"), whose region pass leaves their work out for the
// same picture; else faceTechnique itself, whatever its name.
std::string_view faceBeautyTechnique(std::string_view faceTechnique, bool extras);
// Every "Plain" twin, in the order of faceTechniques().
std::span<const std::string_view> plainFaceTechniques();

// Whether skin smoothing draws: its strength is above zero.
bool skinSmoothingOn(const UniformParams& params);
// The technique that draws a frame of face technique faceTechnique whose smoothing reads the skin
// smoothing base (smooth_base_prepass.h): the "OnBase" twin (the same name followed by "OnBase") of
// a "Plain" twin without sharpening; empty for any other technique, which works the rings out
// itself.
std::string_view onBaseFaceTechnique(std::string_view faceTechnique);
// Every "OnBase" twin, in the order of plainFaceTechniques().
std::span<const std::string_view> onBaseFaceTechniques();

// The pre-pass whose target sharpening in the Grade and Face techniques reads (sharpen_prepass.h):
// "SharpenSourceB" while the basic extra grade is on, else "SharpenSource"; empty without
// sharpening.
std::string_view sharpenSourceTechnique(const GradeStages& stages);
// Both pre-pass techniques.
std::span<const std::string_view> sharpenSourceTechniques();

} // namespace orvane
