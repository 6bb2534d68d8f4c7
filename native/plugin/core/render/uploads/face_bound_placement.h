#pragma once
// The geometry worker's face-bound values (makeup tiles, slimming rectangles, shaping grids and
// colour masks) moved to where each face is in the frame being drawn: the worker's result describes
// an earlier frame. A face whose motion cannot be trusted loses them all for the frame, so nothing
// of it is drawn where the face no longer is. Pure, no graphics calls.

#include "core/render/effect/later_stages.h"
#include "face/face_placement.h"
#include "geometry/smooth_face_records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// A slimming rectangle that holds no pixel (right of its left edge is less): its grid draws nowhere
// and reaches nothing.
inline constexpr Param4 kNoSlimRect{-16.0f, -16.0f, -32.0f, -32.0f};

enum class FaceBound : uint8_t { MakeupTile, Slimming, Shaping };

// The faces drawn this frame: one normalised box per face-bound value, and which value it is.
struct FaceBoundFaces {
    struct Slot {
        FaceBound kind = FaceBound::MakeupTile;
        size_t face = 0;
    };
    std::vector<Box4> boxes;
    std::vector<Slot> slots;

    void clear() {
        boxes.clear();
        slots.clear();
    }
};

// The face-bound values the frame draws, each with its face's box in the result's frame.
void faceBoundFaces(const SmoothFaceResult& result, const LaterStageValues& values, uint32_t width, uint32_t height,
                    FaceBoundFaces& out);
// Moves (and zooms about its face) each slot's values by its placement (as many as there are slots); an untrusted one is
// switched off for the frame.
void placeFaceBound(const FaceBoundFaces& faces, std::span<const face_motion::Placement> placements, uint32_t width,
                    uint32_t height, LaterStageValues& values);

} // namespace orvane
