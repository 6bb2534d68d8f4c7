#pragma once
// The makeup atlas's bytes kept between frames, so a new geometry result or new makeup amounts
// rewrite only their own block in place: the face tiles (over the neutral background), the shape
// colour masks and the three colour cubes, in the layout of stage_atlases.h. The buffer is made
// once; nothing is allocated afterwards. Pure, no graphics calls.

#include "core/render/effect/uniforms.h"
#include "core/render/uploads/stage_atlases.h"
#include "geometry/smooth_face_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The tiles written into the atlas: face k's placement (left, top, side, face width) and how many
// leading faces the effect reads (one past the last face that had a tile).
struct PlacedTiles {
    std::array<Param4, 6> rects{};
    uint32_t count = 0;
};

class MakeupAtlasBytes {
public:
    // The neutral background, then each of the first six tiles holding exactly 256 x 512 texels
    // into columns 256k .. 256k + 255. Tiles of another size are skipped.
    PlacedTiles setTiles(const std::vector<MakeupFaceTile>& tiles);
    // A 768 x 256 block of masks (anything else is ignored and returns false).
    bool setShapeMasks(std::span<const uint8_t> masks);
    // The three colour cubes, 1089 x 99 texels (anything else is ignored and returns false).
    bool setLut(std::span<const uint8_t> lut);

    // The whole atlas, kMakeupAtlasWidth x kMakeupAtlasHeight RGBA; neutral tiles and zero blocks
    // until set.
    std::span<const uint8_t> bytes();
    // A block changed since the last take.
    bool takeChanged() noexcept;

private:
    void ensure();
    void place(uint32_t row, uint32_t column, uint32_t width, uint32_t height, const uint8_t* texels);
    // A block of exactly width x height texels at the left of its rows; false, untouched, otherwise.
    bool setRows(uint32_t row, uint32_t width, uint32_t height, std::span<const uint8_t> texels);

    std::vector<uint8_t> bytes_;
    bool changed_ = false;
};

} // namespace orvane
