#pragma once
// The five tone curves of the extra grade block as 1024-entry lookup tables, and the per-filter
// cache that rebuilds them only when the curves change.

#include "studio/settings/studio_extra.h"

#include <array>
#include <memory>
#include <vector>

namespace orvane {

inline constexpr size_t kLutSize = 1024;

using CurveLut = std::array<float, kLutSize>;

// One immutable set of tables; entry i of table k is curve k's value at i / 1023. Shared between
// threads as shared_ptr<const StudioLuts>; nobody changes a table after it is built.
struct StudioLuts {
    std::array<CurveLut, kCurveCount> tables{};
};

// The curve's value at x: piecewise linear between points, clamped to 0..1. Fails when the curve
// breaks a curve rule or x is not finite within 0..1.
double evaluateCurve(const Curve& curve, double x);

// The 1024 samples of one curve. Fails for an invalid curve.
CurveLut makeCurveLut(const Curve& curve);

// The effect texture "studio_lut": 1024 x 2 texels of four floats, row after row. Row 0 texel i
// holds entry i of the "RGB", "L", "R" and "G" tables; row 1 texel i holds entry i of "B", then
// 0, 0, 0. The effect samples it with linear filtering.
inline constexpr uint32_t kLutTextureWidth = kLutSize;
inline constexpr uint32_t kLutTextureHeight = 2;
std::vector<float> studioLutTexels(const StudioLuts& luts);

// One per filter, guarded by its owner's lock (the session mutex); has no lock of its own.
class StudioLutCache {
public:
    // The tables for the curves of extra. Validates extra first (its errors leave the cache as it
    // was); returns the cached tables when the curves are exactly those of the last build, else
    // builds all five anew. Never returns null.
    std::shared_ptr<const StudioLuts> get(const StudioExtra& extra);

    // The curves of the last build (five empty curves before the first).
    const Curves& curves() const noexcept { return curves_; }
    const std::shared_ptr<const StudioLuts>& luts() const noexcept { return luts_; }

private:
    Curves curves_{};
    std::shared_ptr<const StudioLuts> luts_;
};

} // namespace orvane
