#pragma once
// The face mesh pass: a square crop around each candidate, turned so the eyes lie level, run
// through the 478-point mesh model and mapped back into the frame.

#include "face/detection.h"
#include "face/face_records.h"
#include "face/ort/ort_handles.h"

#include <cstdint>
#include <span>
#include <vector>


namespace orvane::face_detail {

inline constexpr std::uint32_t kMeshInputSide = 256;
inline constexpr std::size_t kMeshValues = kMeshPoints * 3; // 1434

// A crop: centre, side and roll (cos, sin) in frame pixels.
struct MeshCrop {
  float cx = 0.0f;
  float cy = 0.0f;
  float side = 0.0f;
  float cs = 1.0f;
  float sn = 0.0f;
};

// The roll of a candidate's eye line, folded into a half turn.
MeshCrop cropFor(const Detection& candidate, float side);
// Fills the planar RGB 0..1 input [1, 3, 256, 256] from the frame.
void fillMeshInput(const FaceInput& input, const MeshCrop& crop, std::span<float> tensor);
// Maps the model's landmarks (crop pixels) into normalised frame coordinates.
void mapLandmarks(std::span<const float> values, const MeshCrop& crop, std::uint32_t width, std::uint32_t height,
                  Mesh& mesh);
// Sigmoid of the presence logit clamped to +-80; negative for a non-finite logit.
double meshPresence(float logit);

struct MeshOutcome {
  std::vector<FaceTrack> measurements; // accepted faces, candidate order
  std::vector<std::size_t> candidates; // index of the candidate each came from
};

// Meshes every candidate in order (crop size limits, at most one tighter retry per face and two
// per frame, presence and geometry checks), counting runs, retries and rejections in the result
// and adding the mesh_* stage times. Throws std::runtime_error "face_mesh_shape" on outputs of the
// wrong size.
MeshOutcome meshFaces(const ort::Session& mesh, const ort::MemoryInfo& memory, const FaceInput& input,
                      const std::vector<Detection>& candidates, FaceResult& result);

} // namespace orvane::face_detail
