/*
 * Turns one face geometry result into effect values and packed blocks for slimming and shaping.
 * geometryStages zeroes the values, rejects results that don't suit the frame, then runs each
 * wanted stage. A stage checks the lengths of its data before it writes, so bad data leaves that
 * stage wholly off rather than half drawn. Block k of a field or mask belongs to the face at index
 * k of the values.
 */
#include "core/render/uploads/geometry_stages.h"

#include "core/render/uploads/stage_atlases.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

constexpr size_t kFaces = 6;
constexpr size_t kGridFloats = size_t(kFieldBlockSide) * kFieldBlockSide * 2;
constexpr size_t kMaskSide = 128;
constexpr size_t kMaskBytes = kMaskSide * kMaskSide * 4;

Param4 param(const std::array<float, 4>& v) {
    return {v[0], v[1], v[2], v[3]};
}

// Face k's 64 x 64 (dx, dy) grid into block k of a 384 x 64 field, each texel with the grid's width
// in the analysed frame (pixels): the effect grows the displacement of a face that grew since by the
// placed grid's width over this one.
void placeGrid(std::vector<float>& field, size_t k, const std::vector<float>& grid, float analysedWidth) {
    for (size_t y = 0; y < kFieldBlockSide; ++y)
        for (size_t x = 0; x < kFieldBlockSide; ++x) {
            // The source has two floats a cell and the field four a texel. For k = 1, x = 3, y = 2
            // the cell starts at (2 * 64 + 3) * 2 = 262 and the texel at (2 * 384 + 64 + 3) * 4 =
            // 3340. The fourth float keeps its zero.
            const size_t cell = (y * kFieldBlockSide + x) * 2;
            float* texel = field.data() + (y * kFieldBlocksWidth + k * kFieldBlockSide + x) * 4;
            texel[0] = grid[cell];
            texel[1] = grid[cell + 1];
            texel[2] = analysedWidth;
        }
}

// The slimming grid spans its rectangle (at least a pixel wide, as the effect reads it).
float slimWidth(const std::array<float, 4>& rect) {
    const float width = std::max(rect[2] - rect[0], 1.0f);
    return std::isfinite(width) ? width : 0.0f;
}

// The shaping grid spans 1 / |axis| pixels along its first axis; 0 (no zoom) for an axis that holds none.
float shapeWidth(const std::array<float, 4>& axes) {
    // An axis of (0.005, 0) gives 200 pixels. The floor on the length caps the width at about a
    // million pixels.
    const float length = std::hypot(axes[0], axes[1]);
    return std::isfinite(length) && length > 0.0f ? 1.0f / std::max(length, 0.000001f) : 0.0f;
}

// A 128 x 128 mask into block k of one half of the 768 x 256 masks.
void placeMask(std::vector<uint8_t>& masks, size_t k, size_t half, const std::vector<uint8_t>& mask) {
    // Rows are copied one at a time because the six blocks share each row of the atlas. Half 0
    // takes the feature mask, half 1 the tone mask 128 rows lower.
    for (size_t y = 0; y < kMaskSide; ++y)
        std::copy_n(mask.begin() + ptrdiff_t(y * kMaskSide * 4), kMaskSide * 4,
                    masks.begin() + ptrdiff_t(((half * kMaskSide + y) * kShapeMaskWidth + k * kMaskSide) * 4));
}

void slimmingStage(const SmoothFaceResult& result, const GeometryStageFrame& frame, LaterStageValues& values,
                   GeometryStages& out) {
    const size_t count = std::min(kFaces, result.grids.size());
    if (count == 0)
        return;
    // Every grid to be drawn is checked before anything is written; a single wrong length drops
    // slimming for all faces. Faces past the sixth are ignored.
    for (size_t k = 0; k < count; ++k)
        if (result.grids[k].grid.size() != kGridFloats)
            return;
    out.slimField.assign(size_t(kFieldBlocksWidth) * kFieldBlockSide * 4, 0.0f);
    for (size_t k = 0; k < count; ++k) {
        placeGrid(out.slimField, k, result.grids[k].grid, slimWidth(result.grids[k].rect));
        values.faceSlimRects[k] = param(result.grids[k].rect);
    }
    // Per-person fields already carry their strengths.
    const float strength = result.perPerson ? 1.0f : frame.slimStrength;
    // The strength also gates the count, so zero strength tells the effect there are no faces.
    // With fade 0.5, strength 0.8 and portrait weight 1 the amount is 0.4; a per-person result
    // would give 0.5.
    const float drawn = strength > 0.0f ? static_cast<float>(count) : 0.0f;
    values.faceSlim = {drawn > 0.0f ? frame.fade * strength * frame.portraitWeight : 0.0f, drawn, 0.0f, 0.0f};
}

void shapingStage(const SmoothFaceResult& result, const GeometryStageFrame& frame, LaterStageValues& values,
                  GeometryStages& out) {
    const size_t count = std::min(kFaces, result.shapes.size());
    // Checks all faces before the second loop writes. A face may lack a grid or masks, but the two
    // masks must come together at full length, which lets the second loop test featureMask alone.
    for (size_t k = 0; k < count; ++k) {
        const ShapeFaceGrid& face = result.shapes[k];
        const bool grid = !face.grid.empty();
        const bool masks = !face.featureMask.empty() || !face.toneMask.empty();
        if ((grid && face.grid.size() != kGridFloats) ||
            (masks && (face.featureMask.size() != kMaskBytes || face.toneMask.size() != kMaskBytes))) {
            out.shapeField.clear();
            out.shapeMasks.clear();
            return;
        }
    }
    float fields = 0.0f;
    float maskCount = 0.0f;
    // Gathered locally and copied to values at the end, once something is known to be drawn.
    std::array<Param4, kFaces> origins{}, axes{}, maskRects{};
    for (size_t k = 0; k < count; ++k) {
        const ShapeFaceGrid& face = result.shapes[k];
        if (!face.grid.empty()) {
            if (out.shapeField.empty())
                out.shapeField.assign(size_t(kFieldBlocksWidth) * kFieldBlockSide * 4, 0.0f);
            placeGrid(out.shapeField, k, face.grid, shapeWidth(face.axes));
            origins[k] = param(face.origin);
            axes[k] = param(face.axes);
            // The highest used index plus one, not the number of grids: grids on faces 0 and 2
            // give 3, and block 1 stays zero so it displaces nothing. maskCount works the same
            // way.
            fields = static_cast<float>(k + 1);
        }
        if (!face.featureMask.empty()) {
            if (out.shapeMasks.empty())
                out.shapeMasks.assign(size_t(kShapeMaskWidth) * kShapeMaskHeight * 4, 0);
            placeMask(out.shapeMasks, k, 0, face.featureMask);
            placeMask(out.shapeMasks, k, 1, face.toneMask);
            maskRects[k] = param(face.maskRect);
            maskCount = static_cast<float>(k + 1);
        }
    }
    if (fields <= 0.0f && maskCount <= 0.0f)
        return;
    values.faceShapeOn = {frame.fade * frame.portraitWeight, fields, maskCount, 0.0f};
    values.faceShapeOrigins = origins;
    values.faceShapeAxes = axes;
    values.faceShapeMaskRects = maskRects;
}

} // namespace

GeometryStages geometryStages(const SmoothFaceResult* result, const GeometryStageFrame& frame, LaterStageValues& values,
                              bool blocks) {
    // Cleared before the early return, so a rejected result can't leave an earlier frame's stages
    // switched on.
    values.faceSlim = {};
    values.faceSlimRects = {};
    values.faceShapeOn = {};
    values.faceShapeOrigins = {};
    values.faceShapeAxes = {};
    values.faceShapeMaskRects = {};
    GeometryStages out;
    // Written as a negated comparison so that a NaN fade is rejected too.
    if (!result || !(frame.fade > 0.0f) || result->width != frame.width || result->height != frame.height)
        return out;
    if (frame.slimming)
        slimmingStage(*result, frame, values, out);
    if (frame.shaping)
        shapingStage(*result, frame, values, out);
    // The values stay filled in; only the blocks are dropped, for a caller that needs no new
    // texture data.
    if (!blocks)
        out = {};
    return out;
}

} // namespace orvane
