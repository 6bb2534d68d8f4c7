#pragma once
// A texture of four floats per texel as the effect samples it: linear filtering with clamped
// addressing (texel centres at (i + 0.5) / size), and the point lookup of Load.

#include "effect_reference/shader_math.h"

#include <cstdint>
#include <vector>

namespace orvane::effect {

struct Texture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float4> texels; // rows top to bottom

    static Texture filled(uint32_t w, uint32_t h, float4 value);
    bool empty() const { return width == 0 || height == 0; }
    float4& at(uint32_t x, uint32_t y) { return texels[size_t(y) * width + x]; }
    const float4& at(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }

    // Linear filtering, clamped; an empty texture samples as zero.
    float4 sample(float2 uv) const;
    // The texel at integer coordinates, clamped to the texture.
    float4 load(int x, int y) const;
};

} // namespace orvane::effect
