/*
 * Turns a frame's uniform values into the name of the technique that draws it. gradeStages reduces
 * the values to flags, and gradeTechnique uses the flags as an index into a name table. The face
 * functions then map that name onwards, each taking the name the step before returned: Face, then
 * Plain, then OnBase. The Grade, Face and Plain tables are matched by position alone, so an entry
 * added or moved in one must be added or moved in the others.
 */
#include "core/render/decisions/grade_technique.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

// Needs a non-zero w together with a non-zero x, y or z: (0, 0, 0, 1) shifts nothing, and neither
// does (5, 0, 0, 0).
bool shifts(const Param4& values) {
    return values.w != 0.0f && (values.x != 0.0f || values.y != 0.0f || values.z != 0.0f);
}

// Indexed by K + 2 S + 4 B + 8 L; "Copy" last.
constexpr std::array<std::string_view, 17> kTechniques = {
    "Grade",   "GradeK",  "GradeS",   "GradeKS", "GradeB",   "GradeKB",  "GradeSB",   "GradeKSB", "GradeL",
    "GradeKL", "GradeSL", "GradeKSL", "GradeBL", "GradeKBL", "GradeSBL", "GradeKSBL", "Copy"};

// Same order as kTechniques, since faceTechnique reuses the index it found there: 5 is "GradeKB"
// and "FaceKB".
constexpr std::array<std::string_view, 17> kFaceTechniques = {
    "Face",   "FaceK",  "FaceS",   "FaceKS", "FaceB",   "FaceKB",  "FaceSB",   "FaceKSB", "FaceL",
    "FaceKL", "FaceSL", "FaceKSL", "FaceBL", "FaceKBL", "FaceSBL", "FaceKSBL", "FaceCopy"};

// Same order as kFaceTechniques; faceBeautyTechnique pairs the two by index.
constexpr std::array<std::string_view, 17> kPlainFaceTechniques = {
    "FacePlain",   "FaceKPlain",   "FaceSPlain",   "FaceKSPlain",   "FaceBPlain",   "FaceKBPlain",
    "FaceSBPlain", "FaceKSBPlain", "FaceLPlain",   "FaceKLPlain",   "FaceSLPlain",  "FaceKSLPlain",
    "FaceBLPlain", "FaceKBLPlain", "FaceSBLPlain", "FaceKSBLPlain", "FaceCopyPlain"};

// The Plain twins without sharpening, each with its "OnBase" twin: the base takes the texture unit
// the sharpening pre-pass would.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kOnBaseFaceTechniques = {{
    {"FacePlain", "FacePlainOnBase"},
    {"FaceKPlain", "FaceKPlainOnBase"},
    {"FaceBPlain", "FaceBPlainOnBase"},
    {"FaceKBPlain", "FaceKBPlainOnBase"},
    {"FaceLPlain", "FaceLPlainOnBase"},
    {"FaceKLPlain", "FaceKLPlainOnBase"},
    {"FaceBLPlain", "FaceBLPlainOnBase"},
    {"FaceKBLPlain", "FaceKBLPlainOnBase"},
    {"FaceCopyPlain", "FaceCopyPlainOnBase"},
}};

// The second names of the pairs, gathered at compile time, because a span needs them next to each
// other and the pair table interleaves them with the first names.
constexpr std::array<std::string_view, 9> kOnBaseTwins = [] {
    std::array<std::string_view, 9> twins{};
    for (size_t i = 0; i < twins.size(); ++i)
        twins[i] = kOnBaseFaceTechniques[i].second;
    return twins;
}();

constexpr std::array<std::string_view, 2> kSharpenSources = {"SharpenSource", "SharpenSourceB"};

} // namespace

GradeStages gradeStages(const UniformParams& params) {
    GradeStages stages;
    for (size_t b = 0; b < UniformParams::kBands; ++b)
        stages.shifts = stages.shifts || shifts(params.value(UniformParams::bandValues(b)));
    // Custom slots count from 1 and include the last one, unlike the hue bands above, which count
    // from 0.
    for (size_t slot = 1; slot <= UniformParams::kCustomSlots; ++slot)
        stages.shifts = stages.shifts || shifts(params.value(UniformParams::customValues(slot)));
    const Param4 basic = params.value(UniformParams::kStudioBasic);
    const Param4 balance = params.value(UniformParams::kStudioBalance);
    stages.sharpen = balance.w > 0.0f;
    stages.basic = basic.x != 0.0f || basic.y != 0.0f || basic.z != 0.0f || basic.w != 0.0f || balance.x != 0.0f ||
                   balance.y != 0.0f || balance.z != 0.0f;
    const Param4 curves = params.value(UniformParams::kStudioCurves);
    stages.luminance = curves.y > 0.0f;
    const Param4 multiply = params.value(UniformParams::kStudioMultiply);
    const Param4 add = params.value(UniformParams::kStudioAdd);
    // The corrections, the other curves, multiply and add have no flag or letter of their own, yet
    // they change the picture, so they must rule out "Copy" here. A record with only one of them
    // on gets plain "Grade", index 0.
    stages.unchanged = !stages.shifts && !stages.sharpen && !stages.basic && !stages.luminance &&
                       !(params.value(UniformParams::kCorrections).x > 0.0f) && !(curves.x > 0.0f) &&
                       !(curves.z > 0.0f) && multiply == Param4{1, 1, 1, 1} && add.x == 0.0f && add.y == 0.0f &&
                       add.z == 0.0f;
    return stages;
}

std::string_view gradeTechnique(const GradeStages& stages) {
    if (stages.unchanged)
        return kTechniques.back();
    // Shifts and basic give 1 + 4 = 5, "GradeKB". The sum is at most 15, so "Copy" at 16 is
    // reached only through the return above.
    const size_t index = (stages.shifts ? 1u : 0u) + (stages.sharpen ? 2u : 0u) + (stages.basic ? 4u : 0u) +
                         (stages.luminance ? 8u : 0u);
    return kTechniques[index];
}

std::span<const std::string_view> gradeTechniques() {
    return kTechniques;
}

std::string_view faceTechnique(std::string_view gradeTechnique) {
    for (size_t i = 0; i < kTechniques.size(); ++i)
        if (kTechniques[i] == gradeTechnique)
            return kFaceTechniques[i];
    return {};
}

std::span<const std::string_view> faceTechniques() {
    return kFaceTechniques;
}

// Bound person grids count by themselves, even with all four extras at zero.
bool beautyExtrasOn(const UniformParams& params, bool personGrids) {
    const Param4 extras = params.value(UniformParams::kBeautyExtras);
    return personGrids || extras.x > 0.0f || extras.y > 0.0f || extras.z > 0.0f || extras.w > 0.0f;
}

// With the extras off, a name missing from the table falls through the search and comes back as
// given, where the other lookups return an empty name.
std::string_view faceBeautyTechnique(std::string_view faceTechnique, bool extras) {
    if (!extras)
        for (size_t i = 0; i < kFaceTechniques.size(); ++i)
            if (kFaceTechniques[i] == faceTechnique)
                return kPlainFaceTechniques[i];
    return faceTechnique;
}

std::span<const std::string_view> plainFaceTechniques() {
    return kPlainFaceTechniques;
}

bool skinSmoothingOn(const UniformParams& params) {
    return params.value(UniformParams::kCorrections).z > 0.0f;
}

// Expects the Plain name, so faceBeautyTechnique has to come first: "FaceKPlain" finds
// "FaceKPlainOnBase", while "FaceK" and "FaceSPlain" find nothing.
std::string_view onBaseFaceTechnique(std::string_view faceTechnique) {
    for (const auto& [plain, twin] : kOnBaseFaceTechniques)
        if (plain == faceTechnique)
            return twin;
    return {};
}

std::span<const std::string_view> onBaseFaceTechniques() {
    return kOnBaseTwins;
}

std::string_view sharpenSourceTechnique(const GradeStages& stages) {
    if (!stages.sharpen)
        return {};
    return kSharpenSources[stages.basic ? 1 : 0];
}

std::span<const std::string_view> sharpenSourceTechniques() {
    return kSharpenSources;
}

} // namespace orvane
