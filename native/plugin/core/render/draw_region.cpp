// The face region of a face frame and the technique that draws the frame.
#include "core/render/draw_region.h"

#include "core/render/grade_technique.h"
#include "core/render/later_stages.h"
#include "core/render/later_technique.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Floats per motion texel. Only the first two are read here, as the x and y shift in fractions of
// the frame.
constexpr size_t kMotionTexel = 4;

// Pixels first..last of a side of `size` pixels that cover uv lo..hi, one to spare each side.
std::pair<uint32_t, uint32_t> pixelSpan(double lo, double hi, uint32_t size) {
    const double n = static_cast<double>(size);
    // Clamping comes before the cast because converting a negative or too large double to uint32_t
    // is undefined. With a size of 100, uv 0.25..0.5 gives 24..51, and a span wholly to the right
    // of the frame gives 100..100, which is empty. Callers must rule out NaN first, since clamp
    // lets it through.
    const double first = std::clamp(std::floor(lo * n) - 1.0, 0.0, n);
    const double last = std::clamp(std::ceil(hi * n) + 1.0, 0.0, n);
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

// The twin over the region; the technique alone, in one pass, when the region is unknown or too
// large; the twin with an empty region (its first pass alone) when nothing lies in it.
FaceFrameDraw regionDraw(std::string_view technique, std::string_view twin, const std::optional<PixelRect>& region,
                         uint32_t width, uint32_t height) {
    // The product is taken in double, as two 32-bit sides could overflow an integer.
    const double frame = double(width) * height;
    if (twin.empty() || !region || frame <= 0.0 || double(region->area()) > kWholeRoadShare * frame)
        return {technique, Param4{}};
    if (region->empty())
        return {twin, Param4{}};
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // The region goes out as fractions of the frame, so left 480 of a width of 1920 becomes 0.25;
    // the size stays in pixels.
    return {twin,
            Param4{static_cast<float>(region->left) / w, static_cast<float>(region->top) / h,
                   static_cast<float>(region->right) / w, static_cast<float>(region->bottom) / h},
            w, h};
}

} // namespace

std::optional<PixelRect> faceDrawRegion(const Box4& maskRect, std::span<const float> motion, uint32_t width,
                                        uint32_t height) {
    // This has to run before the size test below: a NaN width would fail the > 0 comparison there
    // and pass for an empty region, so the face would be left out. nullopt makes regionDraw fall
    // back to the whole technique instead.
    for (float v : maskRect)
        if (!std::isfinite(v))
            return std::nullopt;
    if (width == 0 || height == 0 || !(maskRect[2] > 0.0f) || !(maskRect[3] > 0.0f))
        return PixelRect{};
    // Interpolated shifts lie between the smallest and largest texel.
    double lowX = 0.0, highX = 0.0, lowY = 0.0, highY = 0.0;
    // Starting from the first texel rather than zero keeps the box tight when every shift has the
    // same sign: shifts of 0.02 to 0.05 must not pull the low end back to 0. With no motion the
    // range stays at zero and the rectangle is used unmoved. A first texel that is not finite is
    // still caught, as the loop begins with it.
    if (motion.size() >= kMotionTexel) {
        lowX = highX = motion[0];
        lowY = highY = motion[1];
    }
    for (size_t i = 0; i + 1 < motion.size(); i += kMotionTexel) {
        if (!std::isfinite(motion[i]) || !std::isfinite(motion[i + 1]))
            return std::nullopt;
        lowX = std::min(lowX, double(motion[i]));
        highX = std::max(highX, double(motion[i]));
        lowY = std::min(lowY, double(motion[i + 1]));
        highY = std::max(highY, double(motion[i + 1]));
    }
    const double x = maskRect[0], y = maskRect[1], w = maskRect[2], h = maskRect[3];
    // The low edge takes the smallest shift and the high edge the largest. For x 0.25, w 0.25,
    // shifts -0.125..0.0625 and a width of 1600, uv 0.125..0.5625 becomes pixels 199..901.
    const auto [left, right] = pixelSpan(x + lowX, x + w + highX, width);
    const auto [top, bottom] = pixelSpan(y + lowY, y + h + highY, height);
    return PixelRect{left, top, std::max(left, right), std::max(top, bottom)};
}

FaceFrameDraw faceFrameDraw(std::string_view gradeTechnique, const std::optional<PixelRect>& region, uint32_t width,
                            uint32_t height) {
    const std::string_view twin = faceTechnique(gradeTechnique);
    // Once twin is known to differ from the main technique, getting it back from regionDraw proves
    // that region holds a value, so the test below may dereference it.
    const FaceFrameDraw draw = regionDraw(kMainTechnique, twin, region, width, height);
    // Without a face region the grade alone draws.
    if (!twin.empty() && draw.technique == twin && region->empty())
        return {gradeTechnique, Param4{}};
    return draw;
}

std::optional<PixelRect> makeupTileRegion(const LaterStageValues& later, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return PixelRect{};
    const float count = later.makeupEps.z;
    if (!std::isfinite(count))
        return std::nullopt;
    std::optional<PixelRect> covered;
    // The count is a float, so it is compared halfway between whole numbers: 2.0 takes tiles 0 and
    // 1 and stops at 2.5. The array's size caps a larger count.
    for (size_t k = 0; k < later.makeupRects.size() && count > static_cast<float>(k) + 0.5f; ++k) {
        const Param4& r = later.makeupRects[k];
        // Checked before the size test, which would otherwise silently skip a tile with a NaN
        // side. One bad tile makes the whole region unknown.
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
            return std::nullopt;
        // z is the side of a square tile in pixels; tiles under 8 pixels add nothing to the
        // region.
        if (!(r.z >= 8.0f))
            continue;
        // Tiles are stored in pixels, so they are divided down to the uv that pixelSpan expects.
        // With x 128, side 64 and width 1024 the span is 127..193.
        const auto [left, right] = pixelSpan(double(r.x) / width, (double(r.x) + double(r.z)) / width, width);
        const auto [top, bottom] = pixelSpan(double(r.y) / height, (double(r.y) + double(r.z)) / height, height);
        const PixelRect tile{left, top, std::max(left, right), std::max(top, bottom)};
        // A tile outside the frame collapses onto its edge. Joining it would stretch the box to
        // that edge, so it is dropped.
        if (tile.empty())
            continue;
        covered = covered ? PixelRect{std::min(covered->left, tile.left), std::min(covered->top, tile.top),
                                      std::max(covered->right, tile.right), std::max(covered->bottom, tile.bottom)}
                          : tile;
    }
    // No usable tile means a known, empty region, not an unknown one.
    return covered.value_or(PixelRect{});
}

FaceFrameDraw tileFrameDraw(std::string_view technique, const LaterStageValues& later, uint32_t width,
                            uint32_t height) {
    // Unlike faceFrameDraw, an empty region keeps the twin here, so its first pass still draws the
    // frame.
    return regionDraw(technique, tilesTechnique(technique), makeupTileRegion(later, width, height), width, height);
}

void uploadDrawRegion(const EffectHandles& handles, const FaceFrameDraw& draw) {
    // Set for whole-frame draws as well, so a zero region replaces the rectangle of an earlier
    // frame.
    vec4 region;
    vec4_set(&region, draw.region.x, draw.region.y, draw.region.z, draw.region.w);
    gs_effect_set_vec4(effectParam(handles, mainParam("draw_region")), &region);
    vec2 size;
    vec2_set(&size, draw.width, draw.height);
    gs_effect_set_vec2(effectParam(handles, mainParam("draw_size")), &size);
}

} // namespace orvane
