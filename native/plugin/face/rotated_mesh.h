#pragma once
// The 478-point face mesh of one face region: a square crop of 1.5 x the region's size around its
// centre, turned by its angle, run through the mesh model and mapped back into frame pixels, with
// the model's presence score and a plausibility check. Used by the geometry worker's engine and by
// the still-frame detector.

#include "face/face_records.h"
#include "face/ort/ort_handles.h"

#include <array>
#include <span>

namespace orvane::face_detail {

// A face region: centre and side of the face square in frame pixels (continuous coordinates), and
// the crop's turn in radians (positive turns the crop's x axis from +x toward +y).
struct RotatedRegion {
    float cx = 0.0f;
    float cy = 0.0f;
    float size = 0.0f;
    float angle = 0.0f;
};

// (x, y, z) per landmark in frame pixels; z scaled like x and y.
using RegionLandmarks = std::array<std::array<float, 3>, kMeshPoints>;

// Smallest crop side (pixels) the mesh model is run on.
inline constexpr float kMinCropSide = 38.0f;

// Fills the model input [1, 3, 256, 256] (planes R, G, B in 0..1) for the region's crop.
void fillRotatedCrop(const FaceInput& input, const RotatedRegion& region, std::span<float> tensor);

// Reads the model's outputs for the region. Throws std::runtime_error "face_mesh_shape" unless
// there are 1434 landmark values and one presence value. `score` is written whenever the logit is
// finite; true only for a present (score >= 0.5), finite and plausible mesh (face width of at
// least 12 pixels, eye span between 0.3 and 0.9 face widths).
bool readRotatedMesh(const RotatedRegion& region, std::span<const float> landmarks, std::span<const float> presence,
                     RegionLandmarks& out, double& score);

// The whole procedure on a mesh session: false without running the model when the crop side is
// under 38 pixels.
bool meshRegion(const ort::Session& session, const ort::MemoryInfo& memory, const FaceInput& input,
                const RotatedRegion& region, RegionLandmarks& out, double& score);

} // namespace orvane::face_detail
