/*
 * Decides from one frame's values which later stages are on, and writes those values and the two
 * shared textures into the effect's parameters. The decision reads the record alone, while the
 * uploads need resolved handles and throw at the first null one. Grouped values are addressed by
 * adding an index to the position of the group's first name, so the compile-time checks guard the
 * list's layout.
 */
#include "core/render/effect/later_stages.h"

#include <graphics/vec4.h>

#include <span>

namespace orvane {

namespace {

constexpr size_t kFaces = 6;

// setRows writes six consecutive positions from the first name. A parameter inserted inside a
// group would change the distance to its last name and stop the build here.
static_assert(mainParam("face_slim_r0") + kFaces - 1 == mainParam("face_slim_r5"));
static_assert(mainParam("face_shape_r0") + kFaces - 1 == mainParam("face_shape_r5"));
static_assert(mainParam("face_shape_a0") + kFaces - 1 == mainParam("face_shape_a5"));
static_assert(mainParam("face_shape_m0") + kFaces - 1 == mainParam("face_shape_m5"));
static_assert(mainParam("makeup_r0") + kFaces - 1 == mainParam("makeup_r5"));

// The body model's names are the effect's, in the same order.
consteval bool bodyNamesMatchTheEffect() {
    // uploadBodyWarp pairs values with parameters by offset alone, so two swapped names would send
    // values to the wrong parameters without any error at run time.
    for (size_t i = 0; i < body_shape::kBodyValueCount; ++i)
        if (kMainEffectParams[mainParam("body_neck") + i].name != body_shape::kBodyValueNames[i])
            return false;
    return true;
}
static_assert(bodyNamesMatchTheEffect());

void setVec4(const EffectHandles& handles, size_t position, const Param4& value) {
    vec4 v;
    vec4_set(&v, value.x, value.y, value.z, value.w);
    gs_effect_set_vec4(effectParam(handles, position), &v);
}

void setRows(const EffectHandles& handles, size_t first, std::span<const Param4> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        setVec4(handles, first + i, rows[i]);
}

void setTexture(const EffectHandles& handles, size_t position, gs_texture_t* texture) {
    gs_effect_set_texture(effectParam(handles, position), texture);
}

} // namespace

LaterStageSet laterStageSet(const LaterStageValues& v) {
    LaterStageSet set;
    const bool body = v.body.amount2.y > 0.0f;
    // Flags and counts arrive as floats, and 0.5 separates 0 from 1 or more. The body warp and
    // makeup have no such margin: any value above zero turns them on.
    const bool field = v.bodyMulti.x > 0.5f;
    const bool faceWarps = v.faceSlim.y > 0.5f || v.faceShapeOn.y > 0.5f;
    set.bodyWarp = body || field;
    set.warp = set.bodyWarp || faceWarps;
    // At most one of the two "alone" flags can be true. With both body warps on, or a face warp
    // beside either, both stay false while warp is true.
    set.bodyAlone = body && !field && !faceWarps;
    set.fieldAlone = field && !body && !faceWarps;
    set.colour = v.faceShapeOn.z > 0.5f;
    set.makeup = v.makeupCtl.x > 0.0f;
    return set;
}

bool laterStagesDraw(const LaterStageValues& v) {
    // bodyWarp needs no test of its own, because warp already includes it.
    const LaterStageSet set = laterStageSet(v);
    return set.warp || set.colour || set.makeup;
}

void uploadBodyWarp(const EffectHandles& h, const body_shape::BodyWarpValues& values) {
    const auto body = body_shape::toQuads(values);
    for (size_t i = 0; i < body.size(); ++i)
        setVec4(h, mainParam("body_neck") + i, Param4{body[i].x, body[i].y, body[i].z, body[i].w});
}

void uploadLaterStages(const EffectHandles& h, const LaterStageValues& v, gs_texture_t* warpAtlas,
                       gs_texture_t* makeupAtlas) {
    // Stages that are off are uploaded too, so their zeros replace what an earlier frame set.
    uploadBodyWarp(h, v.body);

    setVec4(h, mainParam("body_multi"), v.bodyMulti);
    setVec4(h, mainParam("body_multi_map"), v.bodyMultiMap);

    setVec4(h, mainParam("face_slim"), v.faceSlim);
    setRows(h, mainParam("face_slim_r0"), v.faceSlimRects);
    setVec4(h, mainParam("face_shape_on"), v.faceShapeOn);
    setRows(h, mainParam("face_shape_r0"), v.faceShapeOrigins);
    setRows(h, mainParam("face_shape_a0"), v.faceShapeAxes);
    setRows(h, mainParam("face_shape_m0"), v.faceShapeMaskRects);

    setVec4(h, mainParam("makeup_ctl"), v.makeupCtl);
    setVec4(h, mainParam("makeup_soft"), v.makeupSoft);
    setVec4(h, mainParam("makeup_eps"), v.makeupEps);
    setRows(h, mainParam("makeup_r0"), v.makeupRects);

    for (const size_t position :
         {mainParam("face_slim_field"), mainParam("face_shape_field"), mainParam("body_multi_field")})
        setTexture(h, position, warpAtlas);
    // The face shaping mask is bound to the makeup atlas, although the shaping field is bound to
    // the warp atlas.
    for (const size_t position : {mainParam("makeup_tex"), mainParam("face_shape_mask"), mainParam("makeup_lut")})
        setTexture(h, position, makeupAtlas);
}

} // namespace orvane
