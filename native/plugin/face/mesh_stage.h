#pragma once
// The face mesh pass: a square crop around each candidate, turned so the face stands upright in
// it, run through the 478-point mesh model and mapped back into the frame. The model draws an
// upright face whatever the crop holds, so the crop's turn is checked: a face already tracked (or
// seen there lately) is cut at its own roll, a new face the model is not sure of is also tried at
// the crop's other three quarter turns (the most convincing wins), and a mesh whose own roll
// disagrees with its crop is measured again at that roll.

#include "face/detection.h"
#include "face/face_records.h"
#include "face/ort/ort_handles.h"
#include "face/row_bands.h"
#include "face/tracking.h"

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
// A crop at the candidate's centre turned by `roll` radians (any angle).
MeshCrop cropAt(const Detection& candidate, float side, double roll);
// The roll (radians, -pi..pi) of a mesh on a width x height frame: the mean direction of its eye
// line (landmark 33 to 263) and of its eyes-to-mouth line turned back a quarter turn, so a face
// turned sideways or upside down has its full angle. 0 for an upright face.
double meshRoll(const Mesh& mesh, std::uint32_t width, std::uint32_t height);
// The smallest difference between two angles (radians), 0..pi.
double angleBetween(double a, double b);
// A presence logit at or above this is taken as it stands: the mesh model gives about +20 on an
// upright face and well below it on a face its crop holds turned.
inline constexpr float kConvincingLogit = 18.0f;
// A mesh whose roll differs from its crop's by more than this (radians) is measured again at its
// own roll.
inline constexpr double kRemeshRoll = 15.0 * 3.14159265358979323846 / 180.0;
// Fills the planar RGB 0..1 input [1, 3, 256, 256] from the frame, its rows shared out on `bands`
// when given (the same values either way).
void fillMeshInput(const FaceInput& input, const MeshCrop& crop, std::span<float> tensor, RowBands* bands = nullptr);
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
// per frame, the crop's turn checked as above, presence and geometry checks), counting runs,
// retries and rejections in the result and adding the mesh_* stage times. `tracker` knows the
// faces remembered on this frame; `bands`, when given, shares out the crops' rows. Throws
// std::runtime_error "face_mesh_shape" on outputs of the wrong size.
MeshOutcome meshFaces(const ort::Session& mesh, const ort::MemoryInfo& memory, const FaceInput& input,
                      const std::vector<Detection>& candidates, FaceResult& result, const Tracker& tracker,
                      RowBands* bands = nullptr);

} // namespace orvane::face_detail
