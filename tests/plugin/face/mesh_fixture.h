#pragma once
// A plausible face mesh for tests: the tiny mesh model's template, placed in a normalised box.

#include "face/face_records.h"

#include <cmath>

namespace orvane::test {

// Face width 0.5, height 0.6875 of `side`, centred at (cx, cy) (normalised units).
inline Mesh plausibleMesh(float cx, float cy, float side) {
  Mesh m{};
  const float golden = static_cast<float>(M_PI * (3.0 - std::sqrt(5.0)));
  for (std::size_t j = 0; j < kMeshPoints; ++j) {
    const float r = std::sqrt((static_cast<float>(j) + 0.5f) / 478.0f);
    const float a = static_cast<float>(j) * golden;
    m[j] = {cx + side * (60.0f * r * std::cos(a)) / 256.0f, cy + side * (84.0f * r * std::sin(a)) / 256.0f};
  }
  const auto put = [&](std::size_t j, float x, float y) { m[j] = {cx + side * (x - 128.0f) / 256.0f, cy + side * (y - 128.0f) / 256.0f}; };
  put(234, 64, 128);
  put(454, 192, 128);
  put(33, 96, 110);
  put(263, 160, 110);
  put(10, 128, 40);
  put(152, 128, 216);
  put(13, 128, 170);
  put(14, 128, 176);
  return m;
}

} // namespace orvane::test
