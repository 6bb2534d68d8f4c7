#pragma once
// The tables the effect's Grade techniques read in place of per-pixel work that depends on the
// settings alone: the finish (multiply, add, master and channel curves, the transfer to linear
// light), the hue-band shifts by hue and the picked colours' selection weights by the key's hue,
// saturation and lightness; and the colour cube of grade_cube.h. Baked once per change of the
// values they stand for, on the update side, and uploaded as the effect textures "studio_table" and
// "studio_cube".

#include "core/render/effect/uniforms.h"
#include "core/render/uploads/grade_cube.h"
#include "studio/settings/luts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

// 4096 x 5 texels of four floats. Texel i of a row holds the row's function at x = i / 4095, read
// by the effect at u = (x * 4095 + 0.5) / 4096 with linear filtering.
inline constexpr uint32_t kGradeTableWidth = 4096;
inline constexpr uint32_t kGradeTableRows = 5;

// The effect values the tables stand for.
struct GradeTableInputs {
    std::array<Param4, UniformParams::kBands> bands{};                // "<band>_values"
    std::array<Param4, UniformParams::kCustomSlots> pickedTargets{};  // "custom<n>_target"
    std::array<Param4, UniformParams::kCustomSlots> pickedMasks{};    // "custom<n>_mask"
    std::array<float, UniformParams::kCustomSlots> pickedStrengths{}; // "custom<n>_values".w
    Param4 multiply;                                                  // "studio_multiply"
    Param4 add;                                                       // "studio_add"
    Param4 curves;                                                    // "studio_curves"
    std::shared_ptr<const StudioLuts> luts; // the curve tables; null reads as identity curves

    friend bool operator==(const GradeTableInputs&, const GradeTableInputs&) = default;
};

// The inputs of a record: its parameters and its curve tables.
GradeTableInputs gradeTableInputs(const Uniforms& uniforms);

struct GradeTable {
    GradeTableInputs inputs;
    std::vector<float> texels; // kGradeTableWidth * kGradeTableRows texels of four floats, row after row
    std::vector<float> cube;   // the colour cube (grade_cube.h); empty without the luminance curve
};

// Row 0, per channel: curves(saturate(x * multiply + add)), then (without the luminance curve)
//   clamped and turned to linear light.
// Row 1: the hue bands' hue, saturation and lightness shifts at hue x (before the colour gate).
// Rows 2, 3 and 4, one picked colour per channel: its hue weight at hue x (1 for a colour picked
// without hue), its saturation weight at saturation x, and its lightness weight at lightness x times
// its strength; a picked colour's weight is their product (its hue weight gated by the key's chroma).
std::shared_ptr<const GradeTable> bakeGradeTable(GradeTableInputs inputs);

// One per filter, guarded by its owner's lock: bakes only when the inputs change.
class GradeTableCache {
public:
    std::shared_ptr<const GradeTable> get(const GradeTableInputs& inputs);

private:
    std::shared_ptr<const GradeTable> table_;
};

} // namespace orvane
