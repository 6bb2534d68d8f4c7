#pragma once
// The forehead zone's values along one row of mask texels, four texels at a time with SSE2: the
// smoothed oval's edge, the protection and the head plane of the face's atlas cell combined.

#include <cstddef>
#include <cstdint>

namespace orvane::face_detail {

// One row of `count` texels. blurred: the blurred oval fill; protect: the protect plane; inside:
// all bits set where the texel's column lies in the atlas cell, else 0; top and bottom: the head
// plane interpolated across at the row's two atlas rows (any finite value where not inside);
// rowWeight: the weight towards the bottom one. out[k] is
//   round(e * (1 - protect / 255) * min(h, 1) * 255)
// with e the smoothstep of the oval's edge and h the head value, or 0 where e or the protection's
// remainder is not positive, the column is not inside, or h is not finite and positive.
void foreheadRowValues(const float* blurred, const std::uint8_t* protect, const std::uint32_t* inside,
                       const float* top, const float* bottom, float rowWeight, std::size_t count, std::uint8_t* out);

// The same texel by texel (the tail of a row, and the form the row is checked against).
std::uint8_t foreheadValue(float blurred, std::uint8_t protect, bool inside, float top, float bottom,
                           float rowWeight);

// Writes a run of `count` forehead values into RGBA8 texels: regions' first channel raised to
// values[k], mask's fourth to `level`. Returns how many texels had both first channels 0 before.
std::uint64_t raiseForeheadRun(std::uint8_t* regions, std::uint8_t* mask, const std::uint8_t* values,
                               std::size_t count, std::uint8_t level);

} // namespace orvane::face_detail
