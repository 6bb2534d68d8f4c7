#include "core/render/uploads/grade_cube.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// The effect's colour helpers, in 32-bit float as the renderer computes them.
using Rgb = std::array<float, 3>;

float saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float toLinear(float v) {
    const float c = saturate(v);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// "studio_lut" row 0's luminance table as the effect samples it: linear between entries i / 1023.
float luminanceTable(const StudioLuts* luts, float v) {
    if (!luts)
        return saturate(v);
    const CurveLut& table = luts->tables[1];
    const float position = saturate(v) * static_cast<float>(kLutSize - 1);
    const auto low = std::min(static_cast<size_t>(position), kLutSize - 1);
    const size_t high = std::min(low + 1, kLutSize - 1);
    return table[low] + (table[high] - table[low]) * (position - static_cast<float>(low));
}

// The luminance curve: toward white when the curve raises the luma, else scaled toward black.
Rgb luminanceCurve(const StudioLuts* luts, Rgb v) {
    const float y = v[0] * 0.2126f + v[1] * 0.7152f + v[2] * 0.0722f;
    const float curved = luminanceTable(luts, y);
    for (float& channel : v)
        channel = curved > y ? channel + (1.0f - channel) * (curved - y) / std::max(1.0f - y, 0.000001f)
                             : channel * (curved / std::max(y, 0.000001f));
    return v;
}

} // namespace

std::vector<float> bakeGradeCube(bool luminance, const StudioLuts* luts) {
    if (!luminance)
        return {};
    constexpr uint32_t n = kGradeCubeSide;
    std::vector<float> texels(kGradeCubeTexels * 4);
    const auto node = [](uint32_t i) { return static_cast<float>(i) / static_cast<float>(n - 1); };
    float* out = texels.data();
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                const Rgb curved = luminanceCurve(luts, {node(i), node(j), node(k)});
                for (float channel : curved)
                    *out++ = toLinear(channel);
                *out++ = 1.0f;
            }
    return texels;
}

} // namespace orvane
