/*
 * Recolours one pixel of a face by mask weights. faceShapeColor fetches both halves of the masks
 * through faceShapeMasks, then treats eye white, iris, teeth and nose in that order, each step
 * working on the colour the one before left. A step whose weight is zero leaves the colour as it
 * was.
 */
#include "effect_reference/shape_colour.h"

namespace orvane::effect {

namespace {

float luma601(float3 c) {
    return dot(c, float3{0.299f, 0.587f, 0.114f});
}

float3 powEach(float3 c, float e) {
    return mapEach(c, [e](float x) { return std::pow(x, e); });
}

} // namespace

float3 faceShapeMasks(const MainEffectValues& v, float2 p, int half) {
    float3 sum{};
    for (int k = 0; k < 6; ++k) {
        // Block 0 is always read; a count of 3 adds blocks 1 and 2.
        if (k > 0 && !(v.face_shape_on.z > static_cast<float>(k) + 0.5f))
            continue;
        const float4 r = v.face_shape_m[static_cast<size_t>(k)];
        const float2 extent = max(r.zw() - r.xy(), float2{1.0f, 1.0f});
        float2 q = (p - r.xy()) / extent;
        // Tested before q is clamped, since afterwards every point would pass.
        const bool inside = q.x >= 0.0f && q.x <= 1.0f && q.y >= 0.0f && q.y <= 1.0f && r.z >= r.x + 0.5f;
        // Half a texel of margin, for tiles 128 texels wide, keeps linear filtering from mixing in
        // the neighbouring tile.
        q = {std::clamp(q.x, 0.5f / 128.0f, 1.0f - 0.5f / 128.0f),
             std::clamp(q.y, 0.5f / 128.0f, 1.0f - 0.5f / 128.0f)};
        const float2 at{(static_cast<float>(k) + q.x) / 6.0f, (static_cast<float>(half) + q.y) / 2.0f};
        sum += v.face_shape_mask.sample(at).xyz() * (inside ? 1.0f : 0.0f);
    }
    return saturate(sum * v.face_shape_on.x);
}

float3 faceShapeColor(const MainEffectValues& v, float2 p, float3 c) {
    const float3 A = faceShapeMasks(v, p, 0);
    const float3 B = faceShapeMasks(v, p, 1);
    // Taken once from the incoming colour, so the brightness gates below don't shift as c changes.
    const float l = luma601(c);

    // Eye white outside the iris: brighter and less coloured.
    const float sc = std::max(A.x - A.y, 0.0f);
    c += (1.0f - c) * (0.22f * sc);
    c += (splat3(luma601(c)) - c) * (0.25f * sc);

    // Iris: mid-tones lifted by a gamma (not the darkest pupil), then catch-lights.
    const float ir = std::min(A.x, A.y);
    const float3 cg = max(c, 0.00001f);
    c += (powEach(cg, 0.78f) - c) * (ir * smoothstep(0.035f, 0.12f, l));
    c += (1.0f - c) * (0.6f * smoothstep(0.20f, 0.55f, l) * ir);

    // Teeth: yellow taken out, a little brighter.
    const float sat = max3(c) - min3(c);
    const float t = A.z * smoothstep(0.30f, 0.55f, l) * (1.0f - smoothstep(0.10f, 0.22f, sat));
    const float m = (c.x + c.y) * 0.5f;
    c.z += std::max(m - c.z, 0.0f) * 0.75f * t;
    c += (1.0f - c) * (0.15f * t);

    // Nose: highlight, shadow, and the hump's bright part darkened.
    c += (1.0f - c) * (0.16f * B.x);
    c = c * (1.0f - 0.16f * B.y);
    c = c * (1.0f - 0.08f * B.z * smoothstep(0.45f, 0.85f, l));
    return saturate(c);
}

} // namespace orvane::effect
