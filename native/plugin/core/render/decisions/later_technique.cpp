/*
 * Picks the technique for frames with warps, shape colour or makeup. laterTechnique turns the
 * stage set into an index into a name table, with special entries for sets that hold a single kind
 * of warp. The Tiles and Region functions then look up that name's two-pass twin, while
 * drawRegionTechnique works from the stage set directly. An empty name means there is no such
 * twin. Table order and the offset constants depend on each other and must change together.
 */
#include "core/render/decisions/later_technique.h"

#include "core/render/effect/effect_params.h"

#include <array>

namespace orvane {

namespace {

// Indexed by W + 2 C + 4 M, each followed by its Bare twin; then the face warps alone, the
// drawn face's two pairs, the single-person body warp alone (without and with a drawn face) and the
// multi-person field alone.
constexpr std::array<std::string_view, 26> kTechniques = {
    "LaterW",     "LaterWBare", "LaterC",         "LaterCBare",     "LaterWC",     "LaterWCBare",    "LaterM",
    "LaterMBare", "LaterWM",    "LaterWMBare",    "LaterCM",        "LaterCMBare", "LaterWCM",       "LaterWCMBare",
    "LaterF",     "LaterFBare", "LaterFaceF",     "LaterFaceFBare", "LaterFaceW",  "LaterFaceWBare", "LaterB",
    "LaterBBare", "LaterFaceB", "LaterFaceBBare", "LaterP",         "LaterPBare"};
// Offsets of the special groups in kTechniques. Each points at a name without "Bare", whose Bare
// twin is the next entry, so inserting a name earlier in the table moves them all.
constexpr size_t kFaceWarpsAlone = 14;
constexpr size_t kBodyAlone = 20;
constexpr size_t kFaceBodyAlone = 22;
constexpr size_t kFieldAlone = 24;

// The techniques without warps and their two-pass twins.
constexpr std::array<std::string_view, 6> kTiled = {"LaterC",     "LaterCBare", "LaterM",
                                                    "LaterMBare", "LaterCM",    "LaterCMBare"};
// Matched with kTiled by position.
constexpr std::array<std::string_view, 6> kTiles = {"LaterCTiles",     "LaterCBareTiles", "LaterMTiles",
                                                    "LaterMBareTiles", "LaterCMTiles",    "LaterCMBareTiles"};
// Start of four entries: the LaterFaceF pair, then the LaterFaceW pair two further on.
constexpr size_t kFaceDrawn = 16;

// The techniques with a warp and their two-pass twins.
constexpr std::array<std::string_view, 18> kWarped = {
    "LaterW",     "LaterWBare",     "LaterWC",    "LaterWCBare",    "LaterWM",    "LaterWMBare",
    "LaterWCM",   "LaterWCMBare",   "LaterF",     "LaterFBare",     "LaterFaceF", "LaterFaceFBare",
    "LaterFaceW", "LaterFaceWBare", "LaterFaceB", "LaterFaceBBare", "LaterB",     "LaterBBare"};
// Matched with kWarped by position. "LaterP" and its Bare twin are not in that table, so they get
// an empty name.
constexpr std::array<std::string_view, 18> kWarpRegions = {
    "LaterWRegion",         "LaterWBareRegion",     "LaterWCRegion",      "LaterWCBareRegion",    "LaterWMRegion",
    "LaterWMBareRegion",    "LaterWCMRegion",       "LaterWCMBareRegion", "LaterFRegion",         "LaterFBareRegion",
    "LaterFaceFRegion",     "LaterFaceFBareRegion", "LaterFaceWRegion",   "LaterFaceWBareRegion", "LaterFaceBRegion",
    "LaterFaceBBareRegion", "LaterBRegion",         "LaterBBareRegion"};

// Indexed by 2 M + Bare, then the face with makeup alone (4 + Bare), whose region pass grades from
// the tables as the Later techniques do, then with the body warp (6 + 2 M + Bare), which draw its
// reach in a pass of their own.
constexpr std::array<std::string_view, 10> kDrawRegions = {
    "DrawRegion",           "DrawBareRegion", "DrawMRegion",     "DrawMBareRegion", "LaterFaceMRegion",
    "LaterFaceMBareRegion", "DrawBRegion",    "DrawBBareRegion", "DrawBMRegion",    "DrawBMBareRegion"};
constexpr size_t kMakeupAlone = 4;
constexpr size_t kBodyWarp = 6;

constexpr std::array<std::string_view, 8> kBodyShiftReaders = {
    "LaterB",       "LaterBBare",       "LaterFaceB",       "LaterFaceBBare",
    "LaterBRegion", "LaterBBareRegion", "LaterFaceBRegion", "LaterFaceBBareRegion"};

// Finds name in names and returns the entry at the same index in twins, or an empty name. Sharing
// N makes the compiler reject tables of different sizes, but it can't notice a different order.
template <size_t N>
std::string_view twinOf(const std::array<std::string_view, N>& names, const std::array<std::string_view, N>& twins,
                        std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return twins[i];
    return {};
}

// Bare is not the same as unchanged: with only a master or channel curve on, grade.unchanged is
// false and this is still true.
bool bare(const GradeStages& grade) {
    return !grade.shifts && !grade.sharpen && !grade.basic && !grade.luminance;
}

} // namespace

std::string_view laterTechnique(const LaterStageSet& stages, bool faceDrawn, const GradeStages& grade) {
    const size_t twin = bare(grade) ? 1u : 0u;
    const bool warpsAlone = stages.warp && !stages.colour && !stages.makeup;
    // Has to come before the general face case, which would pick the LaterFaceW or LaterFaceF pair
    // for the same set.
    if (faceDrawn && warpsAlone && stages.bodyAlone)
        return kTechniques[kFaceBodyAlone + twin];
    // Beside a drawn face, shape colour or makeup leads to the main technique. Warps alone take
    // offset 16, or 18 with the body warp; fieldAlone makes no difference here.
    if (faceDrawn)
        return warpsAlone ? kTechniques[kFaceDrawn + (stages.bodyWarp ? 2u : 0u) + twin] : kMainTechnique;
    if (warpsAlone && !stages.bodyWarp)
        return kTechniques[kFaceWarpsAlone + twin];
    if (warpsAlone && stages.bodyAlone)
        return kTechniques[kBodyAlone + twin];
    if (warpsAlone && stages.fieldAlone)
        return kTechniques[kFieldAlone + twin];
    // Warps and makeup give 1 + 4 = 5, so the entry is 2 * 4 = 8, "LaterWM", or 9 when bare. Warps
    // alone that matched no case above end at entry 0, "LaterW".
    const size_t index = (stages.warp ? 1u : 0u) + (stages.colour ? 2u : 0u) + (stages.makeup ? 4u : 0u);
    return index == 0 ? kMainTechnique : kTechniques[2 * (index - 1) + twin];
}

std::span<const std::string_view> laterTechniques() {
    return kTechniques;
}

std::string_view tilesTechnique(std::string_view laterTechnique) {
    return twinOf(kTiled, kTiles, laterTechnique);
}

std::span<const std::string_view> tilesTechniques() {
    return kTiles;
}

std::string_view warpRegionTechnique(std::string_view laterTechnique) {
    return twinOf(kWarped, kWarpRegions, laterTechnique);
}

std::span<const std::string_view> warpRegionTechniques() {
    return kWarpRegions;
}

std::string_view drawRegionTechnique(const LaterStageSet& stages, const GradeStages& grade) {
    if (!stages.colour && !stages.makeup)
        return {};
    // Any warp, face or body, ends the makeup-alone case, so makeup with a face warp takes
    // "DrawMRegion" instead.
    const bool makeupAlone = stages.makeup && !stages.colour && !stages.warp && !stages.bodyWarp;
    const size_t first = makeupAlone ? kMakeupAlone : stages.bodyWarp ? kBodyWarp : 0u;
    // Shape colour, makeup and the body warp with sharpening on give 6 + 2 + 0 = 8,
    // "DrawBMRegion". Makeup alone must not add the 2: 4 + 2 would land on the body warp's names.
    return kDrawRegions[first + (!makeupAlone && stages.makeup ? 2u : 0u) + (bare(grade) ? 1u : 0u)];
}

std::span<const std::string_view> drawRegionTechniques() {
    return kDrawRegions;
}

// Repeats the condition under which laterTechnique picks its bodyAlone entries and must stay in
// step with it. No faceDrawn is needed, because the techniques with and without a face both read
// the pre-pass.
bool bodyAloneDraws(const LaterStageSet& stages) {
    return stages.warp && stages.bodyAlone && !stages.colour && !stages.makeup;
}

std::span<const std::string_view> bodyShiftReaders() {
    return kBodyShiftReaders;
}

} // namespace orvane
