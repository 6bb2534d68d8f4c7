#pragma once
// Face slimming and face shaping as the main effect draws them from one face geometry result: the
// stage values (counts, rectangles, grid origins and axes, strengths) and the slimming field,
// shaping field and shape colour masks laid out in their blocks (six faces side by side). A result
// whose size differs from the frame, or whose per-face data has an unexpected length, is not
// drawn. Pure; the caller makes the textures.

#include "core/render/effect/later_stages.h"
#include "geometry/smooth_face_records.h"

#include <cstdint>
#include <vector>

namespace orvane {

struct GeometryStageFrame {
    uint32_t width = 0; // the frame's size: the result must be of this size
    uint32_t height = 0;
    float fade = 0.0f;           // the result's fade by its lag behind the drawn frame
    float portraitWeight = 1.0f; // the solo portrait weight of this frame
    float slimStrength = 0.0f;   // the user's slimming, when the result carries no own strengths
    bool slimming = false;       // slimming wanted and a worker exists
    bool shaping = false;        // shaping wanted and a worker exists
};

struct GeometryStages {
    std::vector<float> slimField;    // 384 x 64 texels of four floats, or empty
    std::vector<float> shapeField;   // 384 x 64 texels of four floats, or empty
    std::vector<uint8_t> shapeMasks; // 768 x 256 RGBA, or empty
};

// Writes the slimming and shaping values into values (zero when the stage is not drawn) and, with
// blocks, returns the blocks the drawn stages read (else they stay empty).
GeometryStages geometryStages(const SmoothFaceResult* result, const GeometryStageFrame& frame, LaterStageValues& values,
                              bool blocks = true);

} // namespace orvane
