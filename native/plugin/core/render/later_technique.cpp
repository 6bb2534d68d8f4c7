#include "core/render/later_technique.h"

#include "core/render/effect_params.h"

#include <array>

namespace orvane {

namespace {

// Indexed by W + 2 C + 4 M, each followed by its Bare twin; the face's warp technique and its
// twin last.
constexpr std::array<std::string_view, 16> kTechniques = {
    "LaterW",  "LaterWBare",  "LaterC",  "LaterCBare",  "LaterWC",  "LaterWCBare",  "LaterM",     "LaterMBare",
    "LaterWM", "LaterWMBare", "LaterCM", "LaterCMBare", "LaterWCM", "LaterWCMBare", "LaterFaceW", "LaterFaceWBare"};

bool bare(const GradeStages& grade) {
    return !grade.shifts && !grade.sharpen && !grade.basic && !grade.luminance;
}

} // namespace

std::string_view laterTechnique(const LaterStageSet& stages, bool faceDrawn, const GradeStages& grade) {
    const size_t twin = bare(grade) ? 1u : 0u;
    if (faceDrawn)
        return stages.warp && !stages.colour && !stages.makeup ? kTechniques[14 + twin] : kMainTechnique;
    const size_t index = (stages.warp ? 1u : 0u) + (stages.colour ? 2u : 0u) + (stages.makeup ? 4u : 0u);
    return index == 0 ? kMainTechnique : kTechniques[2 * (index - 1) + twin];
}

std::span<const std::string_view> laterTechniques() {
    return kTechniques;
}

} // namespace orvane
