#pragma once
// Bilinear samples of a frame at a row of positions, as `sample` takes them one at a time, written
// into three planes and scaled.

#include "face/face_records.h"

#include <cstddef>

namespace orvane::face_detail {

// For each k < count: sample(input, xs[k], ys[k]) times `scale`, into red[k], green[k], blue[k]
// (the same values bit for bit; four positions at a time with SSE2). The frame must be valid.
void sampleRow(const FaceInput& input, const float* xs, const float* ys, std::size_t count, float scale, float* red,
               float* green, float* blue);

} // namespace orvane::face_detail
