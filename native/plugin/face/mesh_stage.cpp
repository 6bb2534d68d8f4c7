#include "face/mesh_stage.h"

#include "face/ort/ort_handles.h"
#include "face/tracking.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvane::face_detail {
namespace {

constexpr std::array<const char*, 3> kMeshOutputs = {"Identity", "Identity_1", "Identity_2"};
constexpr std::uint32_t kMaxRetriesPerFrame = 2;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

MeshCrop cropFor(const Detection& candidate, float side) {
  double a = std::atan2(double{candidate.points[3]} - double{candidate.points[1]},
                        double{candidate.points[2]} - double{candidate.points[0]});
  if (a > 1.5708) a -= std::numbers::pi;
  if (a < -1.5708) a += std::numbers::pi;
  return MeshCrop{candidate.cx, candidate.cy, side, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

void fillMeshInput(const FaceInput& input, const MeshCrop& crop, std::span<float> tensor) {
  validateFaceInput(input);
  constexpr std::size_t plane = static_cast<std::size_t>(kMeshInputSide) * kMeshInputSide;
  if (tensor.size() < plane * 3) return;
  std::array<float, kMeshInputSide> ucs{}, usn{};
  for (std::uint32_t q = 0; q < kMeshInputSide; ++q) {
    const float u = ((static_cast<float>(q) + 0.5f) / 256.0f - 0.5f) * crop.side;
    ucs[q] = u * crop.cs;
    usn[q] = u * crop.sn;
  }
  for (std::uint32_t r = 0; r < kMeshInputSide; ++r) {
    const float v = ((static_cast<float>(r) + 0.5f) / 256.0f - 0.5f) * crop.side;
    const float vsn = v * crop.sn, vcs = v * crop.cs;
    float* red = tensor.data() + static_cast<std::size_t>(r) * kMeshInputSide;
    float* green = red + plane;
    float* blue = green + plane;
    for (std::uint32_t q = 0; q < kMeshInputSide; ++q) {
      const std::array<float, 3> rgb = sample(input, crop.cx + ucs[q] - vsn - 0.5f, crop.cy + usn[q] + vcs - 0.5f);
      red[q] = rgb[0] * (1.0f / 255.0f);
      green[q] = rgb[1] * (1.0f / 255.0f);
      blue[q] = rgb[2] * (1.0f / 255.0f);
    }
  }
}

void mapLandmarks(std::span<const float> values, const MeshCrop& crop, std::uint32_t width, std::uint32_t height,
                  Mesh& mesh) {
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  for (std::size_t j = 0; j < kMeshPoints && 3 * j + 1 < values.size(); ++j) {
    const float u = (values[3 * j] / 256.0f - 0.5f) * crop.side;
    const float v = (values[3 * j + 1] / 256.0f - 0.5f) * crop.side;
    mesh[j].x = (crop.cx + u * crop.cs - v * crop.sn) / W;
    mesh[j].y = (crop.cy + u * crop.sn + v * crop.cs) / H;
  }
}

double meshPresence(float logit) {
  if (!std::isfinite(logit)) return -1.0;
  const double z = std::clamp(static_cast<double>(logit), -80.0, 80.0);
  return 1.0 / (1.0 + std::exp(-z));
}

MeshOutcome meshFaces(const ort::Session& mesh, const ort::MemoryInfo& memory, const FaceInput& input,
                      const std::vector<Detection>& candidates, FaceResult& result) {
  validateFaceInput(input);
  MeshOutcome outcome;
  const float L = static_cast<float>(std::max(input.width, input.height));
  std::vector<float> buffer(3u * kMeshInputSide * kMeshInputSide, 0.0f);
  constexpr std::array<std::int64_t, 4> shape = {1, 3, kMeshInputSide, kMeshInputSide};
  bool anyAccepted = false;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Detection& candidate = candidates[index];
    const float size = std::max(candidate.w, candidate.h);
    float side = 1.5f * size;
    if (!(side >= 38.0f && side <= 1.2f * L)) {
      ++result.rejectedCount;
      ++result.smallRejected;
      continue;
    }
    bool accepted = false;
    double conf = 0.0;
    FaceTrack measured;
    for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
      if (attempt == 1) {
        side = 1.4f * size;
        if (side < 38.0f || result.meshRetries >= kMaxRetriesPerFrame) break;
        ++result.meshRetries;
      }
      auto start = Clock::now();
      const MeshCrop crop = cropFor(candidate, side);
      fillMeshInput(input, crop, buffer);
      result.stageMs[face_timing::MeshPrepare] += msSince(start);

      start = Clock::now();
      std::vector<ort::Tensor> outputs = mesh.run(memory, "input_12", buffer, shape, kMeshOutputs);
      result.stageMs[face_timing::MeshRun] += msSince(start);

      const std::span<const float> landmarks = outputs[0].floats();
      const std::span<const float> presence = outputs[1].floats();
      if (landmarks.size() != kMeshValues || presence.size() != 1) throw std::runtime_error("face_mesh_shape");
      ++result.meshAttempts;
      const double p = meshPresence(presence[0]);
      if (p < 0.0) continue; // non-finite logit: a failed attempt
      result.bestMeshPresence = std::max(result.bestMeshPresence, p);
      if (p < 0.5) continue;
      accepted = true;
      conf = p;
      mapLandmarks(landmarks, crop, input.width, input.height, measured.mesh);
    }
    if (!accepted) {
      ++result.rejectedCount;
      ++result.presenceRejected;
      continue;
    }
    if (!geometryReliable(measured.mesh, input.width, input.height)) {
      ++result.rejectedCount;
      ++result.geometryRejected;
      continue;
    }
    result.minAcceptedMeshPresence = anyAccepted ? std::min(result.minAcceptedMeshPresence, conf) : conf;
    anyAccepted = true;
    measured.detectionScore = candidate.score;
    measured.meshConfidence = conf;
    measured.confidence = std::min(conf, static_cast<double>(candidate.score));
    setBoxFromMesh(measured);
    outcome.measurements.push_back(measured);
    outcome.candidates.push_back(index);
  }
  return outcome;
}

} // namespace orvane::face_detail
