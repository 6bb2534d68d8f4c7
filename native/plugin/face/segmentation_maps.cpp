#include "face/segmentation_maps.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane::face_detail {
namespace {

// Share of the classes in `mask` (bit k = class k) mapped through the fade above `threshold`.
float classShare(const float* logits, unsigned mask, float threshold) {
  float m = -1e30f;
  for (std::size_t k = 0; k < kSegmentClasses; ++k) {
    if (!std::isfinite(logits[k])) return 0.0f;
    m = std::max(m, logits[k]);
  }
  float sum = 0.0f, part = 0.0f;
  for (std::size_t k = 0; k < kSegmentClasses; ++k) {
    const float e = std::exp(logits[k] - m);
    sum += e;
    if (mask & (1u << k)) part += e;
  }
  const float p = part / sum;
  const float t = std::clamp((p - threshold) * 4.0f, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

bool finiteBox(const Box4& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

} // namespace

float semanticHead(const float* logits) { return classShare(logits, (1u << 1) | (1u << 3), 0.35f); }
float semanticSkin(const float* logits) { return classShare(logits, 1u << 3, 0.7f); }
float semanticAnySkin(const float* logits) { return classShare(logits, (1u << 2) | (1u << 3), 0.7f); }

std::vector<float> conservativeMap(const float* logits, SemanticFunction function) {
  constexpr int side = static_cast<int>(kSegmentSide);
  std::vector<float> values(kSegmentPixels);
  for (std::size_t p = 0; p < kSegmentPixels; ++p) values[p] = function(logits + p * kSegmentClasses);
  std::vector<float> out(kSegmentPixels, 0.0f);
  for (int r = 1; r < side - 1; ++r) {
    for (int c = 1; c < side - 1; ++c) {
      float lowest = 1.0f;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          lowest = std::min(lowest, values[static_cast<std::size_t>((r + dr) * side + (c + dc))]);
      out[static_cast<std::size_t>(r * side + c)] = lowest;
    }
  }
  return out; // the outer ring keeps 0: a neighbour outside the grid counts as 0
}

std::uint64_t intersectSemanticAtlas(std::vector<std::uint8_t>& mask, std::uint32_t n, const std::vector<float>& map,
                                     const Box4& frameBox, std::uint32_t W, std::uint32_t H, const Box4& tileBox,
                                     std::array<std::uint32_t, 2> rows, std::array<std::uint32_t, 2> columns) {
  const auto bad = [] { return std::invalid_argument("face_semantic_crop"); };
  if (n == 0 || W == 0 || H == 0 || map.size() != kSegmentPixels) throw bad();
  if (mask.size() != static_cast<std::size_t>(n) * n * 4) throw bad();
  if (!finiteBox(frameBox) || !(frameBox[2] > 0.0f) || !(frameBox[3] > 0.0f)) throw bad();
  if (!finiteBox(tileBox) || tileBox[0] < 0.0f || tileBox[1] < 0.0f || tileBox[2] < 1.0f || tileBox[3] < 1.0f ||
      tileBox[0] + tileBox[2] > 256.0f || tileBox[1] + tileBox[3] > 256.0f)
    throw bad();

  std::uint64_t removed = 0;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H), fn = static_cast<float>(n);
  for (std::uint32_t i = rows[0]; i < std::min(rows[1], n); ++i) {
    for (std::uint32_t c = columns[0]; c < std::min(columns[1], n); ++c) {
      std::uint8_t* px = &mask[(static_cast<std::size_t>(i) * n + c) * 4];
      if (px[0] == 0 && px[1] == 0 && px[2] == 0) continue;
      const float X = (static_cast<float>(c) + 0.5f) * fw / fn;
      const float Y = (static_cast<float>(i) + 0.5f) * fh / fn;
      const float u = (X - frameBox[0]) * tileBox[2] / frameBox[2] + tileBox[0] - 0.5f;
      const float v = (Y - frameBox[1]) * tileBox[3] / frameBox[3] + tileBox[1] - 0.5f;
      float w = 0.0f;
      if (u >= tileBox[0] && u <= tileBox[0] + tileBox[2] - 1.0f && v >= tileBox[1] &&
          v <= tileBox[1] + tileBox[3] - 1.0f) {
        const std::size_t ul = static_cast<std::size_t>(u), vt = static_cast<std::size_t>(v);
        const std::size_t ur = std::min<std::size_t>(ul + 1, 255), vb = std::min<std::size_t>(vt + 1, 255);
        const float fu = u - static_cast<float>(ul), fv = v - static_cast<float>(vt);
        w = (1.0f - fv) * ((1.0f - fu) * map[vt * 256 + ul] + fu * map[vt * 256 + ur]) +
            fv * ((1.0f - fu) * map[vb * 256 + ul] + fu * map[vb * 256 + ur]);
        w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f;
      }
      const bool hadRed = px[0] != 0;
      for (int k = 0; k < 3; ++k)
        px[k] = static_cast<std::uint8_t>(std::lround(static_cast<float>(px[k]) * w));
      if (hadRed && w < 0.5f) ++removed;
    }
  }
  return removed;
}

AtlasLayout atlasLayout(std::span<const Box4> centreBoxes, std::uint32_t frameWidth, std::uint32_t frameHeight) {
  AtlasLayout layout;
  const std::size_t count = centreBoxes.size();
  if (count == 0) return layout;
  const std::size_t g = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const std::size_t tile = 256 / g;
  const float longSide = static_cast<float>(std::max(frameWidth, frameHeight));
  for (std::size_t k = 0; k < count; ++k) {
    const Box4& b = centreBoxes[k]; // cx, cy, w, h
    const float column = static_cast<float>(k % g), row = static_cast<float>(k / g);
    const float t = static_cast<float>(tile);
    layout.tileBoxes.push_back({column * t + 2.0f, row * t + 2.0f, t - 4.0f, t - 4.0f});
    const float f = std::min(b[2], b[3]) * 256.0f / longSide >= 24.0f ? 2.2f : 3.2f;
    const float s = std::max(b[2], b[3]) * f;
    layout.sourceBoxes.push_back({b[0] - 0.5f * s, b[1] - 0.42f * s, s, s});
  }
  return layout;
}

void fillSegmentInput(std::span<float> tensor, const FaceInput& input, std::span<const Box4> sourceBoxes,
                      std::span<const Box4> tileBoxes) {
  validateFaceInput(input);
  std::fill(tensor.begin(), tensor.end(), 0.0f);
  const std::size_t count = std::min(sourceBoxes.size(), tileBoxes.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Box4& s = sourceBoxes[i];
    const Box4& t = tileBoxes[i];
    const int y0 = std::max(0, static_cast<int>(t[1])), y1 = std::min(256, static_cast<int>(t[1] + t[3]));
    const int x0 = std::max(0, static_cast<int>(t[0])), x1 = std::min(256, static_cast<int>(t[0] + t[2]));
    for (int y = y0; y < y1; ++y) {
      const float sy = (static_cast<float>(y) - t[1] + 0.5f) * s[3] / t[3] + s[1] - 0.5f;
      for (int x = x0; x < x1; ++x) {
        const float sx = (static_cast<float>(x) - t[0] + 0.5f) * s[2] / t[2] + s[0] - 0.5f;
        const std::array<float, 3> rgb = sample(input, sx, sy);
        const std::size_t at = (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 3;
        if (at + 2 >= tensor.size()) continue;
        tensor[at] = rgb[0] / 255.0f;
        tensor[at + 1] = rgb[1] / 255.0f;
        tensor[at + 2] = rgb[2] / 255.0f;
      }
    }
  }
}

SkinMaps decodeSkinMaps(std::span<const std::int64_t> shape, std::span<const float> logits) {
  const bool shaped = shape.size() == 4 && shape[0] == 1 && shape[1] == 256 && shape[2] == 256 && shape[3] == 6;
  if (!shaped || logits.size() != kSegmentPixels * kSegmentClasses) throw std::runtime_error("face_semantic_shape");
  SkinMaps maps;
  maps.head.resize(kSegmentPixels);
  for (std::size_t p = 0; p < kSegmentPixels; ++p) maps.head[p] = semanticHead(logits.data() + p * kSegmentClasses);
  maps.skin = conservativeMap(logits.data(), semanticSkin);
  maps.anySkin = conservativeMap(logits.data(), semanticAnySkin);
  return maps;
}

} // namespace orvane::face_detail
