#pragma once
// Where in its mask grid a face result can draw: face beauty weighs every pixel by the face mask's
// face-region channel (red; the feature and neck channels only scale what it lets through) and by
// the region map, each read bilinearly, and leaves a pixel whose red and region reads are all zero
// exactly as the grade alone draws it. The face worker lays its mask over the whole frame, so the
// face road draws only the part of the grid those texels can reach.

#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvane {

// The part of a side x side RGBA8 mask grid (uv: left, top, width, height) in which a bilinear
// lookup can read a texel whose red is not zero, or a region-map texel with any channel not zero
// (the mask's green and blue weigh nothing where red is zero; its alpha is the face's size). A
// texel reaches one texel to each side of its own; half a texel more is kept for the renderer's
// rounding. Zero width and height when no such texel exists; nullopt when the mask does not hold
// side x side texels. A region map of another size is left out (the draw then reads a zero map).
std::optional<Box4> maskCoverage(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> regions,
                                 std::uint32_t side);

// The coverage in one or two parts: split at the widest run of at least four grid columns in which
// nothing weighs, so that two faces apart get a part each, every part bounded on its own (a part
// reaches no texel of the other). One part, maskCoverage's, when no such run lies between the
// texels that weigh.
struct MaskCoverage {
    Box4 first{}; // zero width and height when nothing weighs
    std::optional<Box4> second;

    // The smallest part of the grid holding both.
    Box4 hull() const;
};
std::optional<MaskCoverage> maskCoverageParts(std::span<const std::uint8_t> mask,
                                              std::span<const std::uint8_t> regions, std::uint32_t side);

// The face result's coverage in parts (its mask and region map over its maskSize grid).
std::optional<MaskCoverage> maskCoverageParts(const FaceResult& result);

// The rectangle (uv: left, top, width, height) of the frame that `coverage`, a part of the grid,
// takes inside the mask rectangle; the mask rectangle itself when the coverage is unknown.
Box4 coveredMaskRect(const Box4& maskRect, const std::optional<Box4>& coverage);

} // namespace orvane
