// The face region of a face frame and the technique that draws the frame.
#include "core/render/draw/draw_region.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/later_technique.h"
#include "core/render/draw/warp_reach.h"
#include "core/render/effect/later_stages.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

constexpr size_t kMotionTexel = 4;

// Pixels first..last of a side of `size` pixels that cover uv lo..hi, one to spare each side.
std::pair<uint32_t, uint32_t> pixelSpan(double lo, double hi, uint32_t size) {
    const double n = static_cast<double>(size);
    const double first = std::clamp(std::floor(lo * n) - 1.0, 0.0, n);
    const double last = std::clamp(std::ceil(hi * n) + 1.0, 0.0, n);
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

Param4 uvOf(const PixelRect& region, float w, float h) {
    return Param4{static_cast<float>(region.left) / w, static_cast<float>(region.top) / h,
                  static_cast<float>(region.right) / w, static_cast<float>(region.bottom) / h};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The twin over the region; the technique alone, in one pass, when the region is unknown or too
// large; the twin with an empty region (its first pass alone) when nothing lies in it. The twin's
// first pass draws the frame around the region as sprites of the frame's size, so the twin always
// gets that size.
FaceFrameDraw regionDraw(std::string_view technique, std::string_view twin, const std::optional<PixelRect>& region,
                         uint32_t width, uint32_t height) {
    const double frame = double(width) * height;
    if (twin.empty() || !region || frame <= 0.0 || double(region->area()) > kWholeRoadShare * frame)
        return {technique, Param4{}};
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (region->empty())
        return {twin, Param4{}, w, h};
    return {twin, uvOf(*region, w, h), w, h};
}

// The smallest rectangle holding both; unknown when either is.
std::optional<PixelRect> hull(const std::optional<PixelRect>& a, const std::optional<PixelRect>& b) {
    if (!a || !b)
        return std::nullopt;
    if (a->empty())
        return b;
    if (b->empty())
        return a;
    return PixelRect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                     std::max(a->bottom, b->bottom)};
}

// The pixels whose centres lie in the box, with one more on each side for the renderer's rounding.
PixelRect pixelsOf(const SourceBox& box, uint32_t width, uint32_t height) {
    if (box.empty())
        return PixelRect{};
    const auto [left, right] = pixelSpan((box.left - 1.0) / width, (box.right + 1.0) / width, width);
    const auto [top, bottom] = pixelSpan((box.top - 1.0) / height, (box.bottom + 1.0) / height, height);
    return PixelRect{left, top, std::max(left, right), std::max(top, bottom)};
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const PixelRect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                         std::min(a.bottom, b.bottom)};
    return both.empty() ? PixelRect{} : both;
}

// With the body warp, the pixels whose warped point can reach the face's region: that region
// widened by the body warp's longest shift (kLimit body scales; the edges only shorten it), where
// the body warp moves a pixel at all (bodyWarpReach; elsewhere the point stays inside its pixel),
// with the face warps' grids, inside which their shifts add to it. Unknown with the multi-person
// field, whose shifts the processor does not hold.
std::optional<PixelRect> bodyWarpFaceRegion(const LaterStageValues& later, const std::optional<PixelRect>& face,
                                            uint32_t width, uint32_t height) {
    const double reach = double(body_shape::kLimit) * double(later.body.scale.x) + 1.0;
    const auto grids = faceWarpReach(later);
    if (!face || !grids || later.bodyMulti.x > 0.5f || !std::isfinite(reach))
        return std::nullopt;
    std::optional<PixelRect> widened = PixelRect{};
    if (!face->empty()) {
        SourceBox box;
        box.add(double(face->left) - reach, double(face->top) - reach);
        box.add(double(face->right) + reach, double(face->bottom) + reach);
        widened = pixelsOf(box, width, height);
        if (const std::optional<SourceBox> moved = bodyWarpReach(later.body, kNeglectedShift))
            widened = hull(*face, intersection(*widened, pixelsOf(*moved, width, height)));
    }
    return hull(widened, pixelsOf(*grids, width, height));
}

} // namespace

std::optional<PixelRect> faceDrawRegion(const Box4& maskRect, std::span<const float> motion, uint32_t width,
                                        uint32_t height) {
    for (float v : maskRect)
        if (!std::isfinite(v))
            return std::nullopt;
    if (width == 0 || height == 0 || !(maskRect[2] > 0.0f) || !(maskRect[3] > 0.0f))
        return PixelRect{};
    // Interpolated shifts lie between the smallest and largest texel.
    double lowX = 0.0, highX = 0.0, lowY = 0.0, highY = 0.0;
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
    const auto [left, right] = pixelSpan(x + lowX, x + w + highX, width);
    const auto [top, bottom] = pixelSpan(y + lowY, y + h + highY, height);
    return PixelRect{left, top, std::max(left, right), std::max(top, bottom)};
}

PixelRect FaceRegions::hull() const noexcept {
    return *orvane::hull(first, second);
}

std::optional<FaceRegions> faceDrawRegions(const Box4& maskRect, const std::optional<MaskCoverage>& coverage,
                                           std::span<const float> motion, uint32_t width, uint32_t height) {
    const std::optional<PixelRect> first =
        faceDrawRegion(coveredMaskRect(maskRect, coverage ? std::optional<Box4>(coverage->first) : std::nullopt),
                       motion, width, height);
    if (!first)
        return std::nullopt;
    FaceRegions regions{*first, PixelRect{}};
    if (!coverage || !coverage->second)
        return regions;
    const std::optional<PixelRect> second =
        faceDrawRegion(coveredMaskRect(maskRect, coverage->second), motion, width, height);
    if (!second)
        return std::nullopt;
    regions.second = *second;
    if (regions.first.empty() || regions.second.empty() || overlap(regions.first, regions.second))
        return FaceRegions{regions.hull(), PixelRect{}};
    return regions;
}

std::optional<PixelRect> hullOf(const std::optional<FaceRegions>& regions) {
    if (!regions)
        return std::nullopt;
    return regions->hull();
}

FaceFrameDraw faceFrameDraw(std::string_view gradeTechnique, const std::optional<FaceRegions>& regions, uint32_t width,
                            uint32_t height) {
    if (!regions || regions->second.empty())
        return faceFrameDraw(gradeTechnique, hullOf(regions), width, height);
    const std::string_view twin = faceTechnique(gradeTechnique);
    const double frame = double(width) * height;
    if (twin.empty() || double(regions->first.area() + regions->second.area()) > kWholeRoadShare * frame)
        return {kMainTechnique, Param4{}};
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return {twin, uvOf(regions->first, w, h), w, h, uvOf(regions->second, w, h)};
}

FaceFrameDraw faceFrameDraw(std::string_view gradeTechnique, const std::optional<PixelRect>& region, uint32_t width,
                            uint32_t height) {
    const std::string_view twin = faceTechnique(gradeTechnique);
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
    for (size_t k = 0; k < later.makeupRects.size() && count > static_cast<float>(k) + 0.5f; ++k) {
        const Param4& r = later.makeupRects[k];
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
            return std::nullopt;
        if (!(r.z >= 8.0f))
            continue;
        const auto [left, right] = pixelSpan(double(r.x) / width, (double(r.x) + double(r.z)) / width, width);
        const auto [top, bottom] = pixelSpan(double(r.y) / height, (double(r.y) + double(r.z)) / height, height);
        const PixelRect tile{left, top, std::max(left, right), std::max(top, bottom)};
        if (tile.empty())
            continue;
        covered = covered ? PixelRect{std::min(covered->left, tile.left), std::min(covered->top, tile.top),
                                      std::max(covered->right, tile.right), std::max(covered->bottom, tile.bottom)}
                          : tile;
    }
    return covered.value_or(PixelRect{});
}

std::optional<PixelRect> shapeColourRegion(const LaterStageValues& later, uint32_t width, uint32_t height) {
    if (!laterStageSet(later).colour || width == 0 || height == 0)
        return PixelRect{};
    const float count = later.faceShapeOn.z;
    if (!std::isfinite(count))
        return std::nullopt;
    std::optional<PixelRect> covered = PixelRect{};
    for (size_t k = 0; k < later.faceShapeMaskRects.size() && count > static_cast<float>(k) + 0.5f; ++k) {
        const Param4& r = later.faceShapeMaskRects[k];
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
            return std::nullopt;
        if (!(r.z >= r.x + 0.5f))
            continue;
        const auto [left, right] = pixelSpan(double(r.x) / width, double(r.z) / width, width);
        const auto [top, bottom] = pixelSpan(double(r.y) / height, double(r.w) / height, height);
        covered = hull(covered, PixelRect{left, top, std::max(left, right), std::max(top, bottom)});
    }
    return covered;
}

std::optional<PixelRect> warpDrawRegion(const LaterStageValues& later, uint32_t width, uint32_t height) {
    // A body warp still draws in one pass: its region (bodyWarpReach, checked against the body
    // model) is sound, but on the arm-keep test frame one pixel the warp does not move came out
    // 0.006 from the reference when the region's pass drew it, and right when the region started two
    // rows lower; the region pass's interpolated coordinate differs in its last bits, and the grade
    // at that pixel (beside transparent texels) follows it. Left until that is understood.
    if (later.bodyMulti.x > 0.5f || later.body.amount2.y > 0.0f)
        return std::nullopt;
    if (width == 0 || height == 0)
        return PixelRect{};
    const auto reach = faceWarpReach(later);
    if (!reach)
        return std::nullopt;
    return pixelsOf(*reach, width, height);
}

std::optional<PixelRect> laterDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                         uint32_t width, uint32_t height) {
    std::optional<PixelRect> region = hull(faceRegion, warpDrawRegion(later, width, height));
    if (laterStageSet(later).makeup)
        region = hull(region, makeupTileRegion(later, width, height));
    return hull(region, shapeColourRegion(later, width, height));
}

std::optional<PixelRect> laterFaceDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                             uint32_t width, uint32_t height) {
    return laterStageSet(later).bodyWarp ? bodyWarpFaceRegion(later, faceRegion, width, height)
                                         : laterDrawRegion(later, faceRegion, width, height);
}

std::optional<PixelRect> laterFrameRegion(const LaterStageValues& later, uint32_t width, uint32_t height) {
    if (later.bodyMulti.x > 0.5f || !(later.body.amount2.y > 0.0f))
        return laterDrawRegion(later, PixelRect{}, width, height);
    const std::optional<SourceBox> body = bodyWarpReach(later.body, kNeglectedShift);
    if (!body)
        return std::nullopt;
    LaterStageValues others = later;
    others.body.amount2.y = 0.0f;
    return hull(laterDrawRegion(others, PixelRect{}, width, height), pixelsOf(*body, width, height));
}

FaceFrameDraw laterFrameDraw(std::string_view technique, const LaterStageValues& later, uint32_t width,
                             uint32_t height) {
    std::string_view twin = tilesTechnique(technique);
    if (twin.empty())
        twin = warpRegionTechnique(technique);
    return regionDraw(technique, twin, laterFrameRegion(later, width, height), width, height);
}

std::optional<PixelRect> wholeRoadDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                             uint32_t width, uint32_t height) {
    if (!laterStageSet(later).bodyWarp)
        return laterDrawRegion(later, faceRegion, width, height);
    // Face beauty, the makeup tiles and shape colour read the warped point, which the body warp
    // moves by at most its longest shift: their pixels, widened by it, with the face warps' grids.
    std::optional<PixelRect> work = faceRegion;
    if (laterStageSet(later).makeup)
        work = hull(work, makeupTileRegion(later, width, height));
    work = hull(work, shapeColourRegion(later, width, height));
    return bodyWarpFaceRegion(later, work, width, height);
}

FaceFrameDraw laterFaceFrameDraw(std::string_view technique, std::string_view drawTwin,
                                 const std::optional<PixelRect>& faceRegion, const LaterStageValues& later,
                                 uint32_t width, uint32_t height) {
    const bool mainRoad = technique == kMainTechnique;
    // A whole-road twin that leaves the body warp to the region would lose it outside: the body
    // warp's frame takes the twin that draws its reach in a pass of its own.
    if (mainRoad && laterStageSet(later).bodyWarp != drawsBodyReachApart(drawTwin))
        return {technique, Param4{}};
    FaceFrameDraw draw =
        mainRoad ? regionDraw(technique, drawTwin, wholeRoadDrawRegion(later, faceRegion, width, height), width, height)
                 : regionDraw(technique, warpRegionTechnique(technique),
                              laterFaceDrawRegion(later, faceRegion, width, height), width, height);
    draw.second = laterFaceSecondRegion(draw.technique, later, width, height);
    return draw;
}

bool drawsBodyReachApart(std::string_view twin) {
    constexpr std::array<std::string_view, 8> kThreePass = {
        "LaterFaceBRegion", "LaterFaceBBareRegion", "LaterFaceWRegion", "LaterFaceWBareRegion",
        "DrawBRegion",      "DrawBBareRegion",      "DrawBMRegion",     "DrawBMBareRegion"};
    return std::find(kThreePass.begin(), kThreePass.end(), twin) != kThreePass.end();
}

Param4 laterFaceSecondRegion(std::string_view twin, const LaterStageValues& later, uint32_t width, uint32_t height) {
    if (!drawsBodyReachApart(twin) || width == 0 || height == 0)
        return Param4{};
    const std::optional<SourceBox> body = bodyWarpReach(later.body, kNeglectedShift);
    const PixelRect pixels = body ? pixelsOf(*body, width, height) : PixelRect{0, 0, width, height};
    return uvOf(pixels, static_cast<float>(width), static_cast<float>(height));
}

void uploadDrawRegion(const EffectHandles& handles, const FaceFrameDraw& draw) {
    vec4 region;
    vec4_set(&region, draw.region.x, draw.region.y, draw.region.z, draw.region.w);
    gs_effect_set_vec4(effectParam(handles, mainParam("draw_region")), &region);
    vec4 second;
    vec4_set(&second, draw.second.x, draw.second.y, draw.second.z, draw.second.w);
    gs_effect_set_vec4(effectParam(handles, mainParam("draw_second_region")), &second);
    vec2 size;
    vec2_set(&size, draw.width, draw.height);
    gs_effect_set_vec2(effectParam(handles, mainParam("draw_size")), &size);
}

} // namespace orvane
