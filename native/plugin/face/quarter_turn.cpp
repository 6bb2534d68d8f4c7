#include "face/quarter_turn.h"

#include <cstring>

namespace orvane::face_detail {
namespace {

void turnMask(std::vector<std::uint8_t>& mask, std::uint32_t n, unsigned q) {
  if (mask.empty() || n == 0 || mask.size() != static_cast<std::size_t>(n) * n * 4) return;
  std::vector<std::uint8_t> out(mask.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint32_t row = 0, col = 0;
      switch (q) {
        case 1: row = j; col = n - 1 - i; break;
        case 2: row = n - 1 - i; col = n - 1 - j; break;
        default: row = n - 1 - j; col = i; break;
      }
      std::memcpy(&out[(static_cast<std::size_t>(i) * n + j) * 4], &mask[(static_cast<std::size_t>(row) * n + col) * 4], 4);
    }
  }
  mask = std::move(out);
}

void restoreMesh(Mesh& mesh, unsigned q) {
  for (MeshPoint& p : mesh) p = restorePoint(p, q);
}

} // namespace

MeshPoint restorePoint(MeshPoint p, unsigned q) {
  switch (q % 4) {
    case 1: return {p.y, 1.0f - p.x};
    case 2: return {1.0f - p.x, 1.0f - p.y};
    case 3: return {1.0f - p.y, p.x};
    default: return p;
  }
}

FaceInput rotateInput(const FaceInput& input, unsigned q) {
  q %= 4;
  FaceInput out;
  const std::uint32_t W = input.width, H = input.height;
  out.width = (q % 2) ? H : W;
  out.height = (q % 2) ? W : H;
  out.generation = input.generation;
  out.countOnly = input.countOnly;
  out.captureTime = input.captureTime;
  out.pixels.resize(static_cast<std::size_t>(W) * H * 4);
  if (input.pixels.size() != out.pixels.size()) return out; // malformed input: stays black
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint32_t nx = x, ny = y;
      switch (q) {
        case 1: nx = H - 1 - y; ny = x; break;
        case 2: nx = W - 1 - x; ny = H - 1 - y; break;
        case 3: nx = y; ny = W - 1 - x; break;
        default: break;
      }
      std::memcpy(&out.pixels[(static_cast<std::size_t>(ny) * out.width + nx) * 4],
                  &input.pixels[(static_cast<std::size_t>(y) * W + x) * 4], 4);
    }
  }
  return out;
}

void restoreSourceFrame(FaceResult& result, const FaceInput& source, unsigned q) {
  q %= 4;
  result.width = source.width;
  result.height = source.height;
  result.quarterTurns = q;
  // The masks describe the source frame: its number, which the turned copy does not carry.
  if (result.complete) result.maskFrame = source.frameNumber;
  if (q == 0) return;
  for (FaceTrack& track : result.tracks) {
    restoreMesh(track.mesh, q);
    setBoxFromMesh(track);
  }
  restoreMesh(result.mesh, q);
  for (Mesh& mesh : result.meshes) restoreMesh(mesh, q);
  const float W = static_cast<float>(source.width), H = static_cast<float>(source.height);
  for (Box4& b : result.boxes) {
    const float x = b[0], y = b[1], w = b[2], h = b[3];
    switch (q) {
      case 1: b = {y, H - x - w, h, w}; break;
      case 2: b = {W - x - w, H - y - h, w, h}; break;
      default: b = {W - y - h, x, h, w}; break;
    }
  }
  turnMask(result.mask, result.maskSize, q);
  turnMask(result.regions, result.maskSize, q);
  if (!result.reference.empty()) result.reference = source.pixels;
}

} // namespace orvane::face_detail
