#pragma once
// What the makeup pass of the main effect needs besides the face tiles, made from the material and
// the nine amounts alone: the control record (switches, skin-smoothing strengths, radii and
// epsilons) and the makeup colour table, three 33 x 33 x 33 looks side by side in one RGBA image.

#include "geometry/makeup/material.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace makeup {

// Twelve numbers uploaded as three 4-vectors: switches (master, cream, filter, items), then cream
// amount, cream radius, base amount, base radius, then cream epsilon, base epsilon, the number of
// faces with a tile and the result strength (those two are the render path's to fill).
struct Control {
    std::array<float, 12> values{};
};

inline constexpr std::size_t kLutWidth = 1089; // 33 slices of 33 texels
inline constexpr std::size_t kLutHeight = 99;  // three blocks of 33 rows
inline constexpr std::size_t kLutBytes = kLutWidth * kLutHeight * 4;

// The control record; all zero when the material is not ok or no amount is above 0.
Control control(const Data& material, const Values& amounts);

// Fills `lut` (resized to kLutBytes, storage reused) with block 0 the cream look outside the face,
// block 1 the cream look inside it and block 2 the filter look, each blended for its amount; an
// amount that is off, or a material that is not ok, gives the identity table.
void buildLut(const Data& material, const Values& amounts, std::vector<std::uint8_t>& lut);

} // namespace makeup
