/*
 * Cuts a turned square around a face region out of the frame, runs the mesh model on it and
 * carries the landmarks back into frame pixels. meshRegion drives the path: size check,
 * fillRotatedCrop, the session run, then readRotatedMesh. Filling and reading each rebuild the
 * crop through cropOf, so both must get the same region, or the landmarks land in the wrong place.
 */
#include "face/rotated_mesh.h"

#include "face/mesh_stage.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace orvane::face_detail {
namespace {

constexpr std::array<const char*, 3> kMeshOutputs = {"Identity", "Identity_1", "Identity_2"};

MeshCrop cropOf(const RotatedRegion& region) {
    return MeshCrop{region.cx, region.cy, 1.5f * region.size, std::cos(region.angle), std::sin(region.angle)};
}

float planarDistance(const RegionLandmarks& l, std::size_t a, std::size_t b) {
    return std::hypot(l[a][0] - l[b][0], l[a][1] - l[b][1]);
}

} // namespace

void fillRotatedCrop(const FaceInput& input, const RotatedRegion& region, std::span<float> tensor) {
    fillMeshInput(input, cropOf(region), tensor);
}

bool readRotatedMesh(const RotatedRegion& region, std::span<const float> landmarks, std::span<const float> presence,
                     RegionLandmarks& out, double& score) {
    if (landmarks.size() != kMeshValues || presence.size() != 1)
        throw std::runtime_error("face_mesh_shape");
    if (!std::isfinite(presence[0]))
        return false;
    score = meshPresence(presence[0]);
    if (score < 0.5)
        return false;
    const MeshCrop crop = cropOf(region);
    for (std::size_t k = 0; k < kMeshPoints; ++k) {
        // Model coordinates run over 256 units, with 128 at the crop's centre. For a region of
        // size 100 the side is 150, so a landmark x of 192 lies (0.75 - 0.5) * 150 = 37.5 pixels
        // along the crop's own x axis.
        const float a = (landmarks[3 * k] / 256.0f - 0.5f) * crop.side;
        const float b = (landmarks[3 * k + 1] / 256.0f - 0.5f) * crop.side;
        // Written straight into the caller's array, so after a false return it may hold part of a
        // mesh or an implausible one.
        out[k] = {crop.cx + a * crop.cs - b * crop.sn, crop.cy + a * crop.sn + b * crop.cs,
                  landmarks[3 * k + 2] * crop.side / 256.0f};
        for (const float v : out[k])
            if (!std::isfinite(v))
                return false;
    }
    const double faceWidth = double{planarDistance(out, 234, 454)};
    if (faceWidth < 12.0)
        return false;
    const double ratio = double{planarDistance(out, 33, 263)} / faceWidth;
    return ratio > 0.3 && ratio < 0.9;
}

bool meshRegion(const ort::Session& session, const ort::MemoryInfo& memory, const FaceInput& input,
                const RotatedRegion& region, RegionLandmarks& out, double& score) {
    // Negated so that a size that is not a number is turned away too. Size 25 gives a side of 37.5
    // and stops here; 26 gives 39 and runs.
    if (!(1.5f * region.size >= kMinCropSide))
        return false;
    std::vector<float> tensor(3u * kMeshInputSide * kMeshInputSide, 0.0f);
    fillRotatedCrop(input, region, tensor);
    constexpr std::array<std::int64_t, 4> shape = {1, 3, kMeshInputSide, kMeshInputSide};
    const std::vector<ort::Tensor> outputs = session.run(memory, "input_12", tensor, shape, kMeshOutputs);
    return readRotatedMesh(region, outputs[0].floats(), outputs[1].floats(), out, score);
}

} // namespace orvane::face_detail
