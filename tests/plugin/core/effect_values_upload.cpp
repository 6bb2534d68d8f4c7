/*
 * Turns one record of effect values into what the real effect is drawn with: named numbers and
 * float images, plus a technique, a region and a frame size. The record is translated by
 * gradeUniforms and laterValuesOf into the inputs of the render code's own decision functions,
 * which pick the technique and region. frameOf then joins that choice to the output of
 * toEffectValues, which packs masks, grids, warp fields, makeup and grade tables into the textures
 * the effect reads. The record itself is not changed. compare closes the loop by measuring a drawn
 * image against a texture of the same size.
 */
#include "effect_values_upload.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/later_technique.h"
#include "core/render/draw/body_shift_prepass.h"
#include "core/render/draw/smooth_base_prepass.h"
#include "core/render/draw/draw_region.h"
#include "core/render/draw/mask_coverage.h"
#include "core/render/uploads/face_maps_layout.h"
#include "core/render/uploads/grade_table.h"
#include "core/render/uploads/stage_atlases.h"
#include "effect_reference/frame_grids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace orvane::test {

namespace {

std::array<float, 4> vec(effect::float4 v) {
    return {v.x, v.y, v.z, v.w};
}

// The order is the index order of band_values: entry 2, for instance, is uploaded as
// "orange_values". Moving a name would send a band's values to another hue.
constexpr const char* kBands[16] = {"red",  "vermilion", "orange", "gold",   "yellow", "lime",   "green",   "spring",
                                    "cyan", "azure",     "blue",   "indigo", "purple", "violet", "magenta", "rose"};

void putTexture(EffectValues& out, const char* name, const effect::Texture& texture) {
    // An empty texture adds no entry at all, rather than an image of size zero.
    if (!texture.empty())
        out[name] = toFloatImage(texture);
}

// The mask and region map as the filter's upload lays them out (face_maps_layout.h); none without a mask.
void putFaceMaps(EffectValues& out, const effect::MainEffectValues& v) {
    if (v.face_mask.empty())
        return;
    // Both packing calls below combine the mask's and the region map's texels, so the two need the
    // same size. A missing region map is accepted and passed on as an empty list.
    if (!v.face_regions.empty() &&
        (v.face_regions.width != v.face_mask.width || v.face_regions.height != v.face_mask.height))
        throw std::invalid_argument("the region map and the face mask differ in size");
    const FloatImage mask = toFloatImage(v.face_mask);
    const std::vector<float> regions = v.face_regions.empty() ? std::vector<float>{} : toFloatImage(v.face_regions).rgba;
    // The copy supplies the width and height; its texels are replaced by the packed ones on the
    // next line. The same is done for `rest`.
    FloatImage taps = mask;
    taps.rgba = face_gpu::faceTapTexels<float>(mask.rgba, regions);
    FloatImage rest = mask;
    rest.rgba = face_gpu::faceRestTexels<float>(mask.rgba, regions);
    out["face_mask"] = std::move(taps);
    out["face_regions"] = std::move(rest);
}

// A missing grid comes back as an empty vector, which is how the callers and the packing calls are
// told that it is absent.
std::vector<float> gridFloats(const effect::Texture& grid) {
    if (grid.empty())
        return {};
    return toFloatImage(grid).rgba;
}

// The five frame grids go to the effect packed in face_tone_map; none at all leaves the placeholder.
void putFrameGrids(EffectValues& out, const effect::MainEffectValues& v) {
    // Position identifies a grid in the packed texture, so an absent one must keep its empty place
    // here instead of being skipped.
    const std::array<std::vector<float>, effect::kFrameGridCount> grids = {
        gridFloats(v.face_tone_map), gridFloats(v.face_motion), gridFloats(v.lb_beauty_a), gridFloats(v.lb_beauty_b),
        gridFloats(v.lb_beauty_c)};
    bool any = false;
    // One grid that is present is enough to build the packed texture.
    for (const auto& grid : grids)
        any = any || !grid.empty();
    if (!any)
        return;
    FloatImage packed;
    packed.width = static_cast<uint32_t>(effect::kFrameGridsWidth);
    packed.height = static_cast<uint32_t>(effect::kFrameGridSide);
    packed.rgba = effect::packFrameGrids({grids[0], grids[1], grids[2], grids[3], grids[4]});
    out["face_tone_map"] = std::move(packed);
}

template <class T>
AtlasBlock<T> blockOf(const std::vector<T>& texels, const effect::Texture& texture) {
    // An absent texture gives a default block, so the blocks after it keep their places in the
    // atlas call.
    if (texture.empty())
        return {};
    return {texture.width, texture.height, texels};
}

// The warp fields go to the effect in one texture, face_slim_field; none at all leaves the
// placeholder.
void putWarpAtlas(EffectValues& out, const effect::MainEffectValues& v) {
    // Any one of the three fields brings in the whole atlas, whose size does not depend on which
    // of them are present.
    if (v.face_slim_field.empty() && v.face_shape_field.empty() && v.body_multi_field.empty())
        return;
    const std::vector<float> slim = gridFloats(v.face_slim_field);
    const std::vector<float> shape = gridFloats(v.face_shape_field);
    const std::vector<float> multi = gridFloats(v.body_multi_field);
    FloatImage packed;
    packed.width = kWarpAtlasSide;
    packed.height = kWarpAtlasSide;
    packed.rgba = packWarpAtlas(
        {blockOf(slim, v.face_slim_field), blockOf(shape, v.face_shape_field), blockOf(multi, v.body_multi_field)});
    out["face_slim_field"] = std::move(packed);
}

// The makeup tiles, shape colour masks and colour cubes go to the effect in one texture, makeup_tex.
void putMakeupAtlas(EffectValues& out, const effect::MainEffectValues& v) {
    // As with the warp fields, one input is enough. The result takes the name makeup_tex, which in
    // the record means the tiles alone.
    if (v.makeup_tex.empty() && v.face_shape_mask.empty() && v.makeup_lut.empty())
        return;
    const std::vector<float> tiles = gridFloats(v.makeup_tex);
    const std::vector<float> masks = gridFloats(v.face_shape_mask);
    const std::vector<float> lut = gridFloats(v.makeup_lut);
    FloatImage packed;
    packed.width = kMakeupAtlasWidth;
    packed.height = kMakeupAtlasHeight;
    packed.rgba = packMakeupAtlas(MakeupAtlasInputs<float>{
        blockOf(tiles, v.makeup_tex), blockOf(masks, v.face_shape_mask), blockOf(lut, v.makeup_lut)});
    out["makeup_tex"] = std::move(packed);
}

// The row number is appended to the prefix, so "makeup_r" yields "makeup_r0" to "makeup_r5".
void putRows(EffectValues& out, const std::string& prefix, const std::array<effect::float4, 6>& rows) {
    for (size_t k = 0; k < rows.size(); ++k)
        out[prefix + std::to_string(k)] = std::array<float, 4>{rows[k].x, rows[k].y, rows[k].z, rows[k].w};
}

Param4 param(effect::float4 v) {
    return {v.x, v.y, v.z, v.w};
}

// The curve tables of a "studio_lut" texture (1024 x 2): row 0 master, luminance, red, green; row 1
// blue.
std::shared_ptr<const StudioLuts> lutsOf(const effect::Texture& lut) {
    // A record without curves has an empty texture, which fails this test too, so its uniforms
    // carry no tables.
    if (lut.width != kLutSize || lut.height != 2)
        return nullptr;
    auto luts = std::make_shared<StudioLuts>();
    for (uint32_t i = 0; i < kLutSize; ++i) {
        // The texture interleaves four curves in the channels of a row; here they are split into
        // one table per curve, blue last from the second row.
        const effect::float4 row0 = lut.at(i, 0);
        luts->tables[0][i] = row0.x;
        luts->tables[1][i] = row0.y;
        luts->tables[2][i] = row0.z;
        luts->tables[3][i] = row0.w;
        luts->tables[4][i] = lut.at(i, 1).x;
    }
    return luts;
}

// The grade tables' two textures, "studio_table" and "studio_cube" (a 1 x 1 x 2 zero without the
// luminance curve, where the Grade techniques do not read it).
std::pair<FloatImage, FloatImage> gradeTableImages(const effect::MainEffectValues& v) {
    // The table is baked from the same uniforms that choose the technique, so both follow one
    // reading of the record.
    const auto table = bakeGradeTable(gradeTableInputs(gradeUniforms(v)));
    FloatImage image;
    image.width = kGradeTableWidth;
    image.height = kGradeTableRows;
    image.rgba = table->texels;
    FloatImage cube;
    // An empty cube is replaced by a 1 x 1 x 2 image, whose two texels of four channels need the
    // eight zeros below. Size and data must be switched together.
    cube.width = table->cube.empty() ? 1 : kGradeCubeSide;
    cube.height = cube.width;
    cube.depth = table->cube.empty() ? 2 : kGradeCubeSide;
    cube.rgba = table->cube.empty() ? std::vector<float>(8, 0.0f) : table->cube;
    return {std::move(image), std::move(cube)};
}

} // namespace

Uniforms gradeUniforms(const effect::MainEffectValues& v) {
    Uniforms u;
    for (size_t b = 0; b < UniformParams::kBands; ++b)
        u.params.set(UniformParams::bandValues(b), param(v.band_values[b]));
    // Custom slots are numbered from one in the uniforms and from zero in the record, hence n - 1:
    // slot 1 takes custom_values[0].
    for (size_t n = 1; n <= UniformParams::kCustomSlots; ++n) {
        u.params.set(UniformParams::customValues(n), param(v.custom_values[n - 1]));
        u.params.set(UniformParams::customTarget(n), param(v.custom_target[n - 1]));
        u.params.set(UniformParams::customMask(n), param(v.custom_mask[n - 1]));
    }
    u.params.set(UniformParams::kCorrections, param(v.corrections));
    u.params.set(UniformParams::kStudioBasic, param(v.studio_basic));
    u.params.set(UniformParams::kStudioBalance, param(v.studio_balance));
    u.params.set(UniformParams::kStudioMultiply, param(v.studio_multiply));
    u.params.set(UniformParams::kStudioAdd, param(v.studio_add));
    u.params.set(UniformParams::kStudioCurves, param(v.studio_curves));
    u.intensity = v.global_intensity;
    u.luts = lutsOf(v.studio_lut);
    return u;
}

std::string gradeTechniqueOf(const effect::MainEffectValues& v) {
    // Only the parameters decide the stages. global_intensity and the curve tables are not passed
    // on, so changing them alone keeps the same technique.
    return std::string(gradeTechnique(gradeStages(gradeUniforms(v).params)));
}

std::string sharpenSourceOf(const effect::MainEffectValues& v) {
    return std::string(sharpenSourceTechnique(gradeStages(gradeUniforms(v).params)));
}

namespace {

// The record's later-stage values that choose the technique and the makeup tiles' region.

// The record's values with the draw's region and frame size.
FaceFrame frameOf(const effect::MainEffectValues& v, const FaceFrameDraw& draw) {
    // The technique's name is copied into the frame, so the view in `draw` need not outlive this
    // call. The three draw values are added after the record's own.
    FaceFrame frame{std::string(draw.technique), toEffectValues(v), {}};
    frame.values["draw_region"] = std::array<float, 4>{draw.region.x, draw.region.y, draw.region.z, draw.region.w};
    frame.values["draw_size"] = std::array<float, 2>{draw.width, draw.height};
    frame.values["draw_second_region"] =
        std::array<float, 4>{draw.second.x, draw.second.y, draw.second.z, draw.second.w};
    return frame;
}

// A float grid as the face worker's RGBA8 texels, where every value above zero stays above zero.
std::vector<std::uint8_t> gridBytes(const effect::Texture& grid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(grid.texels.size() * 4);
    for (const effect::float4& t : grid.texels)
        for (float c : {t.x, t.y, t.z, t.w})
            bytes.push_back(c > 0.0f ? static_cast<std::uint8_t>(std::clamp(std::ceil(c * 255.0f), 1.0f, 255.0f))
                                     : std::uint8_t{0});
    return bytes;
}

// Where the record's mask and region map let beauty draw, as the filter finds it for a bound face.
std::optional<MaskCoverage> coverageOf(const effect::MainEffectValues& v) {
    // The coverage call takes a single side length, so a mask that is not square yields no
    // coverage.
    if (v.face_mask.width != v.face_mask.height)
        return std::nullopt;
    return maskCoverageParts(gridBytes(v.face_mask), gridBytes(v.face_regions), v.face_mask.width);
}

std::optional<FaceRegions> faceRegionsOf(const effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    const std::vector<float> motion = gridFloats(v.face_motion);
    const Box4 rect{v.face_rect.x, v.face_rect.y, v.face_rect.z, v.face_rect.w};
    // The region depends on the motion as well as on the rectangle and coverage; a record without
    // a motion field passes an empty list.
    return faceDrawRegions(rect, coverageOf(v), motion, width, height);
}

std::optional<PixelRect> faceRegionOf(const effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    // Later stages draw one rectangle, so the separate parts of the face region are joined into
    // their hull.
    return hullOf(faceRegionsOf(v, width, height));
}

} // namespace

LaterStageValues laterValuesOf(const effect::MainEffectValues& v) {
    LaterStageValues later;
    later.body = v.body;
    later.faceSlim = param(v.face_slim);
    later.faceShapeOn = param(v.face_shape_on);
    later.bodyMulti = param(v.body_multi);
    later.makeupCtl = param(v.makeup_ctl);
    later.makeupEps = param(v.makeup_eps);
    // One count bounds all five sets of rows, so each must hold at least as many rows as
    // makeupRects.
    for (size_t k = 0; k < later.makeupRects.size(); ++k) {
        later.makeupRects[k] = param(v.makeup_r[k]);
        later.faceSlimRects[k] = param(v.face_slim_r[k]);
        later.faceShapeOrigins[k] = param(v.face_shape_r[k]);
        later.faceShapeAxes[k] = param(v.face_shape_a[k]);
        later.faceShapeMaskRects[k] = param(v.face_shape_m[k]);
    }
    return later;
}

std::string laterTechniqueOf(const effect::MainEffectValues& v, bool faceDrawn) {
    // `faceDrawn` tells whether the face has already been drawn by an earlier pass; the later
    // stages and the grade stages together settle the name.
    return std::string(
        laterTechnique(laterStageSet(laterValuesOf(v)), faceDrawn, gradeStages(gradeUniforms(v).params)));
}

PrepassRule bodyShiftPrepassRule() {
    const auto size = [](uint32_t width, uint32_t height) {
        // Both sides are worked out against the picture's height, which is the second argument in
        // each call.
        return std::array<uint32_t, 2>{bodyShiftSide(width, height), bodyShiftSide(height, height)};
    };
    PrepassRule rule{std::string(kBodyShiftTechnique), "body_shift_field", size, {}};
    // The reader names are copied into strings owned by the rule.
    for (std::string_view reader : bodyShiftReaders())
        rule.readers.emplace_back(reader);
    return rule;
}

PrepassRule smoothBasePrepassRule() {
    const auto size = [](uint32_t width, uint32_t height) {
        // Here each side follows from its own measure alone, unlike the body shift's.
        return std::array<uint32_t, 2>{smoothBaseSide(width), smoothBaseSide(height)};
    };
    // Both prepass rules carry the texture name body_shift_field; the technique and the list of
    // readers are what set them apart.
    PrepassRule rule{std::string(kSmoothBaseTechnique), "body_shift_field", size, {}};
    for (std::string_view reader : onBaseFaceTechniques())
        rule.readers.emplace_back(reader);
    return rule;
}

FaceFrame tileFrameOf(const effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    return frameOf(v, laterFrameDraw(laterTechniqueOf(v, false), laterValuesOf(v), width, height));
}

bool beautyExtrasOf(const effect::MainEffectValues& v) {
    // lb_beauty.x acts as a switch, on above one half, whereas each of the beauty_extras counts as
    // soon as it is above zero.
    return v.lb_beauty.x > 0.5f || v.beauty_extras.x > 0.0f || v.beauty_extras.y > 0.0f || v.beauty_extras.z > 0.0f ||
           v.beauty_extras.w > 0.0f;
}

FaceFrame faceFrameOf(const effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    // The technique is refined in steps, each starting from the name the last one gave: the
    // grade's choice, then its beauty form, then the form on the smoothed base. The region stays
    // the one found here.
    FaceFrameDraw draw = faceFrameDraw(gradeTechniqueOf(v), faceRegionsOf(v, width, height), width, height);
    draw.technique = faceBeautyTechnique(draw.technique, beautyExtrasOf(v));
    const std::string_view onBase = onBaseFaceTechnique(draw.technique);
    // The base form is taken only with skin smoothing on and when the technique has such a form;
    // an empty name means it has none.
    if (skinSmoothingOn(gradeUniforms(v).params) && !onBase.empty())
        draw.technique = onBase;
    FaceFrame frame = frameOf(v, draw);
    // Techniques of other names keep the default sharpenSource.
    if (draw.technique.starts_with("Face"))
        frame.sharpenSource = sharpenSourceOf(v);
    return frame;
}

std::string drawRegionTechniqueOf(const effect::MainEffectValues& v) {
    return std::string(drawRegionTechnique(laterStageSet(laterValuesOf(v)), gradeStages(gradeUniforms(v).params)));
}

FaceFrame laterFaceFrameOf(const effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    return frameOf(v, laterFaceFrameDraw(laterTechniqueOf(v, true), drawRegionTechniqueOf(v),
                                         faceRegionOf(v, width, height), laterValuesOf(v), width, height));
}

std::optional<FaceFrame> twoPassFrameOf(const effect::MainEffectValues& v, bool faceDrawn, uint32_t width,
                                        uint32_t height) {
    // The choice falls into three cases: a face drawn with the main technique still chosen
    // (`wholeRoad`), a face drawn with another technique, and no face drawn. The twin technique
    // and its region must be picked by the same case, or the pass would cover the wrong pixels.
    const std::string chosen = laterTechniqueOf(v, faceDrawn);
    // This string needs a name of its own because `twin` may be a view into it until frameOf
    // copies the text.
    const std::string drawTwin = drawRegionTechniqueOf(v);
    const bool wholeRoad = faceDrawn && chosen == kMainTechnique;
    std::string_view twin = wholeRoad   ? std::string_view(drawTwin)
                            : faceDrawn ? std::string_view{}
                                        : tilesTechnique(chosen);
    // The warp's region form is the fallback for an empty twin. A drawn face outside the
    // whole-road case comes here directly, and the other cases only when their own lookup finds
    // nothing.
    if (twin.empty())
        twin = warpRegionTechnique(chosen);
    const std::optional<PixelRect> faceRegion = faceRegionOf(v, width, height);
    const LaterStageValues later = laterValuesOf(v);
    const std::optional<PixelRect> region = !faceDrawn ? laterFrameRegion(later, width, height)
                                            : wholeRoad  ? wholeRoadDrawRegion(later, faceRegion, width, height)
                                                         : laterFaceDrawRegion(later, faceRegion, width, height);
    // Without a twin technique or a region to limit it to there is no second pass to describe, and
    // the caller gets no frame.
    if (twin.empty() || !region)
        return std::nullopt;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Pixel edges become fractions of the frame: a left edge at 480 in a 1920-wide frame is passed
    // as 0.25.
    return frameOf(v,
                   FaceFrameDraw{twin,
                                 Param4{static_cast<float>(region->left) / w, static_cast<float>(region->top) / h,
                                        static_cast<float>(region->right) / w, static_cast<float>(region->bottom) / h},
                                 w, h, laterFaceSecondRegion(twin, later, width, height)});
}

FloatImage toFloatImage(const effect::Texture& texture) {
    FloatImage image;
    image.width = texture.width;
    image.height = texture.height;
    image.rgba.reserve(texture.texels.size() * 4);
    // Texels keep their row order and become four consecutive floats, so texel i starts at index 4
    // * i; toTexture relies on the same layout.
    for (const effect::float4& t : texture.texels)
        image.rgba.insert(image.rgba.end(), {t.x, t.y, t.z, t.w});
    return image;
}

effect::Texture toTexture(const FloatImage& image) {
    effect::Texture texture;
    texture.width = image.width;
    texture.height = image.height;
    // The product is formed in size_t so that it cannot wrap in 32 bits. The image must hold four
    // floats for each of these texels, as the loop reads them without a check.
    texture.texels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < texture.texels.size(); ++i)
        texture.texels[i] = {image.rgba[i * 4], image.rgba[i * 4 + 1], image.rgba[i * 4 + 2], image.rgba[i * 4 + 3]};
    return texture;
}

EffectValues toEffectValues(const effect::MainEffectValues& v) {
    EffectValues out;
    for (size_t i = 0; i < 16; ++i)
        out[std::string(kBands[i]) + "_values"] = vec(v.band_values[i]);
    out["corrections"] = vec(v.corrections);
    out["style_controls"] = vec(v.style_controls);
    for (size_t n = 0; n < 4; ++n) {
        // Uploaded slot names count from one: custom_target[0] becomes "custom1_target".
        const std::string slot = "custom" + std::to_string(n + 1);
        out[slot + "_target"] = vec(v.custom_target[n]);
        out[slot + "_mask"] = vec(v.custom_mask[n]);
        out[slot + "_values"] = vec(v.custom_values[n]);
    }
    out["global_intensity"] = v.global_intensity;
    out["studio_basic"] = vec(v.studio_basic);
    out["studio_balance"] = vec(v.studio_balance);
    out["studio_multiply"] = vec(v.studio_multiply);
    out["studio_add"] = vec(v.studio_add);
    out["studio_curves"] = vec(v.studio_curves);
    out["studio_pixel_size"] = std::array<float, 2>{v.studio_pixel_size.x, v.studio_pixel_size.y};
    out["compare_split"] = vec(v.compare_split);
    putTexture(out, "studio_lut", v.studio_lut);
    putFaceMaps(out, v);
    putTexture(out, "face_reference", v.face_reference);
    out["face_valid"] = v.face_valid;
    out["face_rect"] = vec(v.face_rect);
    out["face_tone_a"] = vec(v.face_tone_a);
    out["face_tone_b"] = vec(v.face_tone_b);
    putFrameGrids(out, v);
    out["lb_beauty"] = vec(v.lb_beauty);
    out["beauty_extras"] = vec(v.beauty_extras);
    const auto body = body_shape::toQuads(v.body);
    // Names and values are paired by index alone, so toQuads and kBodyValueNames have to keep the
    // same order.
    for (size_t i = 0; i < body.size(); ++i)
        out[std::string(body_shape::kBodyValueNames[i])] =
            std::array<float, 4>{body[i].x, body[i].y, body[i].z, body[i].w};
    out["face_slim"] = vec(v.face_slim);
    putRows(out, "face_slim_r", v.face_slim_r);
    out["face_shape_on"] = vec(v.face_shape_on);
    putRows(out, "face_shape_r", v.face_shape_r);
    putRows(out, "face_shape_a", v.face_shape_a);
    putRows(out, "face_shape_m", v.face_shape_m);
    out["body_multi"] = vec(v.body_multi);
    out["body_multi_map"] = vec(v.body_multi_map);
    putWarpAtlas(out, v);
    out["makeup_ctl"] = vec(v.makeup_ctl);
    out["makeup_soft"] = vec(v.makeup_soft);
    out["makeup_eps"] = vec(v.makeup_eps);
    putRows(out, "makeup_r", v.makeup_r);
    putMakeupAtlas(out, v);
    // The grade table and cube are uploaded for each record, even one with no grade on, unlike the
    // optional textures above.
    auto [table, cube] = gradeTableImages(v);
    out["studio_table"] = std::move(table);
    out["studio_cube"] = std::move(cube);
    return out;
}

PictureDifference compare(const FloatImage& a, const effect::Texture& b) {
    if (a.width != b.width || a.height != b.height)
        throw std::invalid_argument("pictures differ in size");
    PictureDifference d;
    // The sum is kept in double, since adding many tiny differences in float would lose them once
    // the total has grown.
    double sum = 0.0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const float* p = a.at(x, y);
            const effect::float4& q = b.at(x, y);
            for (int c = 0; c < 4; ++c) {
                float diff = std::abs(p[c] - q[c]);
                // A NaN fails comparisons and could slip past a limit, so it counts as an infinite
                // difference, which makes both the largest and the mean infinite.
                if (std::isnan(diff))
                    diff = INFINITY;
                sum += static_cast<double>(diff);
                // Equal differences do not replace the one on record, so x and y name the first
                // pixel, in row order, that reached the largest value.
                if (!(diff <= d.largest)) {
                    d.largest = diff;
                    d.x = x;
                    d.y = y;
                }
            }
        }
    // The mean is taken over channels, not pixels: a difference of 0.4 in one channel of a
    // single-pixel picture gives 0.1.
    d.mean = sum / (double(a.width) * a.height * 4.0);
    return d;
}

} // namespace orvane::test
