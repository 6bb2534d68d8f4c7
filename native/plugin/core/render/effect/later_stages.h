#pragma once
// The values of the main effect's later stages for one frame, as plain records: the single-person
// body warp, face slimming, face shaping and its colour masks, the multi-person field and makeup;
// which of them change the picture (the technique that draws the frame follows from that, see
// later_technique.h); and their upload by position in the effect's parameter list. All zero is every stage off. The
// stages' textures travel in two shared textures (see stage_atlases.h). Graphics thread only.

#include "body/body_displacement.h"
#include "core/render/effect/effect_params.h"
#include "core/render/effect/uniforms.h"

#include <obs.h>

#include <array>

namespace orvane {

struct LaterStageValues {
    body_shape::BodyWarpValues body{}; // body_amount2.y > 0 switches the body warp on
    Param4 faceSlim{};                 // strength, faces with a slimming grid
    std::array<Param4, 6> faceSlimRects{};
    Param4 faceShapeOn{}; // strength, faces with a shaping grid, faces with colour masks
    std::array<Param4, 6> faceShapeOrigins{};
    std::array<Param4, 6> faceShapeAxes{};
    std::array<Param4, 6> faceShapeMaskRects{};
    Param4 bodyMulti{}; // in use, grid width, grid height, weight
    Param4 bodyMultiMap{};
    Param4 makeupCtl{}; // master, cream, filter item, makeup items
    Param4 makeupSoft{};
    Param4 makeupEps{}; // epsilons, faces with tiles, strength
    std::array<Param4, 6> makeupRects{};
};

// Which of the later stages change the picture: the warps (body warp, multi-person field, face
// slimming, face shaping), among them the body's (body warp, multi-person field), shape colour,
// makeup; and which body warp is the only warp on, if one is (the single-person body warp, the
// multi-person field), for the techniques that compile in that warp alone.
struct LaterStageSet {
    bool warp = false;
    bool colour = false;
    bool makeup = false;
    bool bodyWarp = false;
    bool bodyAlone = false;
    bool fieldAlone = false;

    friend bool operator==(const LaterStageSet&, const LaterStageSet&) = default;
};
LaterStageSet laterStageSet(const LaterStageValues& values);

// True when a warp, shape-colour or makeup stage of these values changes the picture.
bool laterStagesDraw(const LaterStageValues& values);

// Sets the single-person body warp's parameters alone (its pre-pass reads no other stage's).
void uploadBodyWarp(const EffectHandles& handles, const body_shape::BodyWarpValues& body);

// Sets every later-stage parameter; warpAtlas goes to "face_slim_field" and makeupAtlas to
// "makeup_tex", the parameters that carry the shared textures, and every texture parameter that
// travels inside them gets the same texture so none is left unbound.
void uploadLaterStages(const EffectHandles& handles, const LaterStageValues& values, gs_texture_t* warpAtlas,
                       gs_texture_t* makeupAtlas);

} // namespace orvane
