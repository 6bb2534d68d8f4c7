#include "effect_reference/warp.h"

namespace orvane::effect {

namespace {

constexpr int kFaces = 6;

bool insideUnit(float2 q) {
    return q.x >= 0.0f && q.x <= 1.0f && q.y >= 0.0f && q.y <= 1.0f;
}

float2 clamp2(float2 q, float lo, float hi) {
    return {std::clamp(q.x, lo, hi), std::clamp(q.y, lo, hi)};
}

// Blocks 1..count-1 join block 0 while the count says they hold data.
template <class Cell>
float2 sumBlocks(float count, Cell cell) {
    float2 sum = cell(0);
    for (int k = 1; k < kFaces; ++k)
        if (count > static_cast<float>(k) + 0.5f)
            sum += cell(k);
    return sum;
}

// A face grid's cell: its displacement in the analysed frame's pixels (xy) grown by the zoom since,
// the placed grid's width over the analysed width the cell carries (z; none kept: no zoom).
float2 zoomedCell(float4 cell, float placedWidth) {
    return cell.xy() * (cell.z > 0.0f ? placedWidth / cell.z : 1.0f);
}

} // namespace

float2 faceSlimShift(const MainEffectValues& v, float2 p) {
    const float2 sum = sumBlocks(v.face_slim.y, [&](int k) {
        const float4 r = v.face_slim_r[static_cast<size_t>(k)];
        const float2 extent = max(r.zw() - r.xy(), float2{1.0f, 1.0f});
        float2 q = (p - r.xy()) / extent;
        const float inside = insideUnit(q) ? 1.0f : 0.0f;
        q = saturate(q);
        // Texel centres of block k only: neighbouring blocks never mix.
        const float2 at{(64.0f * static_cast<float>(k) + 0.5f + 63.0f * q.x) / 384.0f, (0.5f + 63.0f * q.y) / 64.0f};
        return zoomedCell(v.face_slim_field.sample(at), extent.x) * inside;
    });
    return sum * v.face_slim.x;
}

float2 faceShapeShift(const MainEffectValues& v, float2 p) {
    const float2 sum = sumBlocks(v.face_shape_on.y, [&](int k) {
        const float4 r = v.face_shape_r[static_cast<size_t>(k)];
        const float4 a = v.face_shape_a[static_cast<size_t>(k)];
        const float2 e = p - r.xy();
        float2 q{dot(a.xy(), e), dot(a.zw(), e)};
        const float inside = insideUnit(q) && r.z >= 0.5f ? 1.0f : 0.0f;
        q = clamp2(q, 0.5f / 64.0f, 1.0f - 0.5f / 64.0f);
        // The grid spans 1 / |a.xy| pixels along its first axis.
        const float width = 1.0f / std::max(length(a.xy()), 0.000001f);
        return zoomedCell(v.face_shape_field.sample({(static_cast<float>(k) + q.x) / 6.0f, q.y}), width) * inside;
    });
    return sum * v.face_shape_on.x;
}

float2 bodyMultiShift(const MainEffectValues& v, float2 p) {
    const float2 a = p * v.body_multi_map.xy();
    const float2 t = (a + 1.5f) / (float2{v.body_multi.y, v.body_multi.z} * 4.0f);
    return v.body_multi_field.sample(t).xy() * v.body_multi.w;
}

float2 bodyWarpUv(const MainEffectValues& v, float2 uv) {
    if (v.body.amount2.y <= 0.0f && v.face_slim.y <= 0.5f && v.face_shape_on.y <= 0.5f && v.body_multi.x <= 0.5f)
        return uv;
    const float2 p = uv / v.studio_pixel_size;
    float2 dd{};
    if (v.body.amount2.y > 0.0f) {
        const body_shape::WarpPoint d = body_shape::displacement({p.x, p.y}, v.body);
        dd = {d.x, d.y};
    }
    if (v.body_multi.x > 0.5f)
        dd += bodyMultiShift(v, p);
    if (v.face_slim.y > 0.5f)
        dd += faceSlimShift(v, p);
    if (v.face_shape_on.y > 0.5f)
        dd += faceShapeShift(v, p);
    return (p + dd) * v.studio_pixel_size;
}

} // namespace orvane::effect
