/*
 * Fills a texture with one value and reads it by texel or by filtered coordinate. sample blends
 * four texels fetched by load, whose clamping repeats the border beyond the edges.
 */
#include "effect_reference/texture.h"

namespace orvane::effect {

Texture Texture::filled(uint32_t w, uint32_t h, float4 value) {
    Texture t;
    t.width = w;
    t.height = h;
    t.texels.assign(size_t(w) * h, value);
    return t;
}

float4 Texture::load(int x, int y) const {
    if (empty())
        return {};
    const int cx = std::clamp(x, 0, static_cast<int>(width) - 1);
    const int cy = std::clamp(y, 0, static_cast<int>(height) - 1);
    return at(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
}

float4 Texture::sample(float2 uv) const {
    if (empty() || !std::isfinite(uv.x) || !std::isfinite(uv.y))
        return {};
    const float fx = uv.x * static_cast<float>(width) - 0.5f;
    const float fy = uv.y * static_cast<float>(height) - 0.5f;
    const float x0 = std::floor(fx);
    const float y0 = std::floor(fy);
    const float tx = fx - x0;
    const float ty = fy - y0;
    // Limited while still a float, because casting a value outside int's range is undefined. At -2
    // or width both neighbours clamp to the same border texel, so the result is unchanged.
    const int ix = static_cast<int>(std::clamp(x0, -2.0f, static_cast<float>(width)));
    const int iy = static_cast<int>(std::clamp(y0, -2.0f, static_cast<float>(height)));
    const float4 top = lerp(load(ix, iy), load(ix + 1, iy), tx);
    const float4 bottom = lerp(load(ix, iy + 1), load(ix + 1, iy + 1), tx);
    return lerp(top, bottom, ty);
}

} // namespace orvane::effect
