#pragma once
// Where in its mask grid a face result can draw: face beauty weighs every pixel by the face mask's
// skin, feature and neck channels and by the region map, each read bilinearly, and leaves a pixel
// whose reads are all zero exactly as the grade alone draws it. The face worker lays its mask over
// the whole frame, so the face road draws only the part of the grid those texels can reach.

#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvane {

// The part of a side x side RGBA8 mask grid (uv: left, top, width, height) in which a bilinear
// lookup can read a texel whose red, green or blue is not zero, or a region-map texel with any
// channel not zero (the mask's alpha is the face's size, not a weight). A texel reaches one texel
// to each side of its own; half a texel more is kept for the renderer's rounding. Zero width and
// height when no such texel exists; nullopt when the mask does not hold side x side texels. A
// region map of another size is left out (the draw then reads a zero map).
std::optional<Box4> maskCoverage(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> regions,
                                 std::uint32_t side);

// The face result's coverage (its mask and region map over its maskSize grid).
std::optional<Box4> maskCoverage(const FaceResult& result);

// The rectangle (uv: left, top, width, height) of the frame that `coverage`, a part of the grid,
// takes inside the mask rectangle; the mask rectangle itself when the coverage is unknown.
Box4 coveredMaskRect(const Box4& maskRect, const std::optional<Box4>& coverage);

} // namespace orvane
