#pragma once
// Makeup on the render road: the control values from the nine amounts, the colour cubes rebuilt
// only when the amounts change, and the face tiles of the geometry result drawn for the frame, all
// written in place into the makeup atlas's bytes. Graphics thread only.

#include "core/render/uploads/face_bound_placement.h"
#include "core/render/uploads/makeup_atlas.h"

#include <array>
#include <memory>
#include <vector>

namespace orvane {

struct LaterStageValues;

// Render-owned makeup state of one filter.
struct MakeupStageState {
    MakeupAtlasBytes atlas;
    std::vector<uint8_t> lut; // the colour cubes last built (storage reused)
    std::array<float, 9> lutAmounts{};
    bool lutValid = false; // the cubes of lutAmounts are in the atlas texture
    PlacedTiles tiles;     // the tiles of the bound geometry result
    FaceBoundFaces faces;  // this frame's face-bound values and their faces (storage reused)
};

// The makeup values of a frame. ctl: the control record's twelve numbers; lutValid: the colour
// cubes are in the texture (else the switches are off); tiles: the bound result's tiles, drawn with
// `strength` (its fade times the portrait weight).
void setMakeupValues(LaterStageValues& values, const std::array<float, 12>& ctl, bool lutValid,
                     const PlacedTiles& tiles, float strength);

} // namespace orvane
