#include "face/face_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

Box4 meshBounds(const Mesh& mesh) {
  float minX = std::numeric_limits<float>::infinity(), minY = minX;
  float maxX = -minX, maxY = -minX;
  for (const MeshPoint& p : mesh) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

void setBoxFromMesh(FaceTrack& track) {
  const Box4 box = meshBounds(track.mesh);
  track.origin = {box[0], box[1]};
  track.size = {box[2], box[3]};
}

std::array<float, 3> sample(const FaceInput& input, float x, float y) {
  if (input.width == 0 || input.height == 0) return {0.0f, 0.0f, 0.0f};
  const float maxX = static_cast<float>(input.width - 1);
  const float maxY = static_cast<float>(input.height - 1);
  // Also refuses NaN positions: every comparison with NaN is false.
  if (!(x >= 0.0f && y >= 0.0f && x <= maxX && y <= maxY)) return {0.0f, 0.0f, 0.0f};
  const std::uint32_t x0 = static_cast<std::uint32_t>(x);
  const std::uint32_t y0 = static_cast<std::uint32_t>(y);
  const std::uint32_t x1 = std::min(x0 + 1, input.width - 1);
  const std::uint32_t y1 = std::min(y0 + 1, input.height - 1);
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const std::uint8_t* px = input.pixels.data();
  const auto at = [&](std::uint32_t cx, std::uint32_t cy, int channel) {
    const std::size_t i = (static_cast<std::size_t>(cy) * input.width + cx) * 4;
    return static_cast<float>(px[i + static_cast<std::size_t>(channel)]) * static_cast<float>(px[i + 3]) / 255.0f;
  };
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    out[static_cast<std::size_t>(c)] = (1.0f - fy) * ((1.0f - fx) * at(x0, y0, c) + fx * at(x1, y0, c)) +
                                       fy * ((1.0f - fx) * at(x0, y1, c) + fx * at(x1, y1, c));
  }
  return out;
}

} // namespace orvane
