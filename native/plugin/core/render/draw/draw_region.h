#pragma once
// Where a face frame pays for face beauty: the pixels the face stages can touch (the face's mask
// rectangle moved by every shift of its motion field, on whole pixels), and the technique and
// "draw_region" value that draw the frame: the grade alone outside the region, beauty added inside.

#include "core/render/draw/mask_coverage.h"
#include "core/render/effect/effect_params.h"
#include "core/render/effect/uniforms.h"
#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

// Pixel columns left..right-1 and rows top..bottom-1 of the frame.
struct PixelRect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;

    bool empty() const noexcept { return right <= left || bottom <= top; }
    uint64_t area() const noexcept { return empty() ? 0 : uint64_t(right - left) * (bottom - top); }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels in which face beauty can draw for a face whose mask rectangle (uv: left, top, width,
// height) is moved by the motion field (texels of four floats whose first two are a uv shift;
// empty: no shift), with one pixel to spare on each side, clamped to the frame. Empty when the
// rectangle has no area; nullopt when a value is not finite.
std::optional<PixelRect> faceDrawRegion(const Box4& maskRect, std::span<const float> motion, uint32_t width,
                                        uint32_t height);

// Where face beauty can draw on a frame: one rectangle, or two that share no pixel when the faces lie
// apart (`second` empty otherwise).
struct FaceRegions {
    PixelRect first;
    PixelRect second;

    // The smallest rectangle holding both.
    PixelRect hull() const noexcept;
    friend bool operator==(const FaceRegions&, const FaceRegions&) = default;
};

// faceDrawRegion of each part of the coverage inside the mask rectangle (coveredMaskRect); two
// regions that would share a pixel become their hull, an empty one gives way to the other. The mask
// rectangle itself when the coverage is unknown; nullopt when a value is not finite.
std::optional<FaceRegions> faceDrawRegions(const Box4& maskRect, const std::optional<MaskCoverage>& coverage,
                                           std::span<const float> motion, uint32_t width, uint32_t height);

// The hull of the regions; unknown when they are.
std::optional<PixelRect> hullOf(const std::optional<FaceRegions>& regions);

// Above this share of the frame a face region is drawn by the whole pixel road in one pass: the
// face road's first pass grades every pixel, the region's included, and with every grade stage on
// that first pass costs about a quarter of the whole road.
inline constexpr double kWholeRoadShare = 0.75;

struct FaceFrameDraw {
    std::string_view technique;
    Param4 region;   // "draw_region": left, top, right, bottom in uv
    float width = 0; // "draw_size": the frame's size in pixels
    float height = 0;
    Param4 second{}; // "draw_second_region": the face road's second face, zero when there is none
};

// How a frame in which face beauty draws is drawn: the face twin of the frame's grade technique over
// the region; the grade technique alone when the region is empty; the whole pixel road when the
// grade technique has no twin (its tables are missing), the region is unknown or too large.
FaceFrameDraw faceFrameDraw(std::string_view gradeTechnique, const std::optional<PixelRect>& region, uint32_t width,
                            uint32_t height);
// The same over one or two face regions: two regions are drawn each by the face twin's region passes
// while together they take at most kWholeRoadShare of the frame.
FaceFrameDraw faceFrameDraw(std::string_view gradeTechnique, const std::optional<FaceRegions>& regions, uint32_t width,
                            uint32_t height);

struct LaterStageValues;

// The pixels the makeup tiles can touch: each tile below the values' tile count whose side is at
// least 8 pixels (left x0 to x0 + S, top y0 to y0 + S in source pixels), with one pixel to spare on
// each side, clamped to the frame. Empty without such a tile; nullopt when a value is not finite.
std::optional<PixelRect> makeupTileRegion(const LaterStageValues& later, uint32_t width, uint32_t height);

// The pixels shape colour can touch: each mask in use (left, top, right, bottom in source pixels,
// at least half a pixel wide) with one pixel to spare on each side, clamped to the frame. Empty
// while shape colour is off; nullopt when a value is not finite.
std::optional<PixelRect> shapeColourRegion(const LaterStageValues& later, uint32_t width, uint32_t height);

// The pixels the warps can move by kNeglectedShift or more (warp_reach.h), with one pixel to spare
// on each side, clamped to the frame. Empty while no warp is on; nullopt while the multi-person
// field is on (its grid spans the frame), while the body warp is on, or the values give no bound.
std::optional<PixelRect> warpDrawRegion(const LaterStageValues& later, uint32_t width, uint32_t height);

// The pixels a Later technique's two-pass twin draws in full: the drawn face's region (empty
// without a face), the warps', the makeup tiles' and the shape-colour masks'. nullopt when one of
// them is unknown.
std::optional<PixelRect> laterDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                         uint32_t width, uint32_t height);

// The same with a drawn face: with the body warp, whose twin keeps the warps outside its region,
// the face's region widened by the body warp's longest shift and the face warps' grids (unknown
// with the multi-person field).
std::optional<PixelRect> laterFaceDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                             uint32_t width, uint32_t height);

// How a frame without a drawn face is drawn: the two-pass twin of its Later technique (Tiles without
// a warp, Region with a warp) over the pixels its warps, makeup tiles and shape colour can touch,
// while that region is known and at most kWholeRoadShare of the frame; otherwise (and for every
// other technique) the technique itself.
FaceFrameDraw laterFrameDraw(std::string_view technique, const LaterStageValues& later, uint32_t width,
                             uint32_t height);

// The region laterFrameDraw draws in full, for a frame without a drawn face: laterDrawRegion's,
// and with the single-person body warp the pixels it can move by kNeglectedShift or more
// (warp_reach.h: bodyWarpReach), one to spare on each side.
std::optional<PixelRect> laterFrameRegion(const LaterStageValues& later, uint32_t width, uint32_t height);

// The region the whole pixel road's twin draws in full for a drawn face: laterDrawRegion's; with the
// body warp (whose twin draws its reach in a pass of its own) the pixels whose warped point can
// reach the face's region, the makeup tiles or the shape-colour masks (those widened by the body
// warp's longest shift), with the face warps' grids; unknown with the multi-person field.
std::optional<PixelRect> wholeRoadDrawRegion(const LaterStageValues& later, const std::optional<PixelRect>& faceRegion,
                                             uint32_t width, uint32_t height);

// How a frame with a drawn face and later stages is drawn: the Region twin of its Later technique
// over laterFaceDrawRegion, or, when the technique is the whole pixel road, `drawTwin`
// (later_technique.h: drawRegionTechnique) over wholeRoadDrawRegion, under the same conditions;
// otherwise the technique itself (also when `drawTwin` draws the body warp's reach apart and the body
// warp is off, or the other way round). A twin that draws the body warp's reach in a pass of its own
// gets it as its second region (laterFaceSecondRegion).
FaceFrameDraw laterFaceFrameDraw(std::string_view technique, std::string_view drawTwin,
                                 const std::optional<PixelRect>& faceRegion, const LaterStageValues& later,
                                 uint32_t width, uint32_t height);

// True for a twin that draws the single-person body warp's reach in a pass of its own, outside its
// region: face beauty with the warps ("LaterFaceWRegion", "LaterFaceBRegion") and the whole road
// with the body warp ("DrawBRegion", "DrawBMRegion"), and their Bare twins.
bool drawsBodyReachApart(std::string_view twin);

// The "draw_second_region" of a twin that draws the single-person body warp's reach in a pass of its
// own (drawsBodyReachApart: the grade alone outside it and the region): the pixels the body warp can move by
// kNeglectedShift or more, one to spare on each side, or the whole frame when its values give no
// bound (in uv). Zero for every other technique.
Param4 laterFaceSecondRegion(std::string_view twin, const LaterStageValues& later, uint32_t width, uint32_t height);

// "draw_region", "draw_second_region" and "draw_size".
void uploadDrawRegion(const EffectHandles& handles, const FaceFrameDraw& draw);

} // namespace orvane
