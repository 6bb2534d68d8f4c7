#pragma once
// Which technique of the main effect draws a frame in which a warp, shape-colour or makeup stage
// changes the picture: a "Later" technique with only the later stages that are on compiled in (the
// software renderer pays for every stage a shader contains, switched on or not), or the whole pixel
// road ("Draw") where no such technique fits within OBS's eight textures.

#include "core/render/decisions/grade_technique.h"
#include "core/render/effect/later_stages.h"

#include <span>
#include <string_view>

namespace orvane {

// "Later" followed by W, C and M for the warps, shape colour and makeup, in that order; "LaterF"
// for the face warps alone (no body warp or multi-person field), "LaterB" for the single-person body
// warp alone and "LaterP" for the multi-person field alone. With a drawn face, "LaterFaceW"
// for the warps alone ("LaterFaceF" for the face warps alone, "LaterFaceB" for the single-person
// body warp alone) and "Draw" otherwise (face beauty's
// textures leave room for the warp atlas only). "Draw" for an empty set. A technique other than "Draw" is
// followed by "Bare" while none of the selection key, sharpening, the basic extra grade and the
// luminance curve is on.
std::string_view laterTechnique(const LaterStageSet& stages, bool faceDrawn, const GradeStages& grade);
// Every Later technique.
std::span<const std::string_view> laterTechniques();

// The two-pass twin of a technique without warps ("LaterC", "LaterM", "LaterCM" and their Bare
// twins, each followed by "Tiles"): the makeup tiles' work and shape colour are drawn only inside
// "draw_region" (draw_region.h); empty for any other name.
std::string_view tilesTechnique(std::string_view laterTechnique);
// Every Tiles technique.
std::span<const std::string_view> tilesTechniques();

// The two-pass twin of a technique with a warp (its name followed by "Region"): the warps, makeup
// tiles, shape colour and face beauty are drawn only inside "draw_region" (draw_region.h), the rest
// of the frame by the same technique without them; empty for any other name.
std::string_view warpRegionTechnique(std::string_view laterTechnique);
// Every Region technique.
std::span<const std::string_view> warpRegionTechniques();

// The two-pass twin of the whole pixel road for a drawn face with shape colour or makeup ("Draw",
// followed by M with makeup, then by Bare as the Later techniques are, then by "Region"): the first
// pass draws the frame outside "draw_region" with the grade and the makeup's work outside its
// tiles, the second the whole road over the region; empty for a set without shape colour or makeup.
// Makeup with neither a warp nor shape colour takes "LaterFaceMRegion" ("LaterFaceMBareRegion"):
// its region pass draws face beauty and makeup graded from the tables. With the body warp "Draw" is
// followed by B ("DrawBRegion", "DrawBMRegion", ...): a pass between the two draws the body warp
// with the grade (and the makeup's work outside its tiles) over "draw_second_region", the pixels
// it can move.
std::string_view drawRegionTechnique(const LaterStageSet& stages, const GradeStages& grade);
// Every such technique.
std::span<const std::string_view> drawRegionTechniques();

// Whether the frame's technique is one with the single-person body warp alone ("LaterB",
// "LaterFaceB", their Bare and Region twins), which read the body shift pre-pass.
bool bodyAloneDraws(const LaterStageSet& stages);
// Every technique that reads the body shift pre-pass.
std::span<const std::string_view> bodyShiftReaders();

} // namespace orvane
