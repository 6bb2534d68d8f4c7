#pragma once
// Which technique of the main effect draws a frame. "Draw" runs the whole pixel road; while no
// face, makeup, warp or shape-colour stage draws, a "Grade" technique gives the same picture with
// only the grade stages that are on compiled in (the software renderer pays for every stage a
// shader contains, switched on or not).

#include "core/render/uniforms.h"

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

} // namespace orvane
