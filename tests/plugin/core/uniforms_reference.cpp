/*
 * Turns a Uniforms record into the parameter record the CPU reference reads, and converts pictures
 * between 8-bit sRGB and the reference's float texels. A comparison builds its parameters and its
 * linear input here, then brings the computed texels back to bytes so that they can be measured
 * against another picture. Nothing is shared between the functions, so they can be called in any
 * order.
 */
#include "uniforms_reference.h"

#include "effect_reference/colour_helpers.h"
#include "studio/settings/luts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvane::test {

namespace {

effect::float4 f4(const Param4& p) {
    return {p.x, p.y, p.z, p.w};
}

} // namespace

effect::MainEffectValues referenceValues(const Uniforms& uniforms, uint32_t width, uint32_t height) {
    using P = UniformParams;
    const UniformParams& p = uniforms.params;
    // Fields not assigned below keep the defaults of MainEffectValues. That includes the body,
    // face shape and makeup amounts, which are not carried over even when the uniforms hold them.
    effect::MainEffectValues v;
    for (size_t b = 0; b < P::kBands; ++b)
        v.band_values[b] = f4(p.value(P::bandValues(b)));
    // Slots count from 1 in the parameter names but from 0 in these arrays, hence n - 1.
    for (size_t n = 1; n <= P::kCustomSlots; ++n) {
        v.custom_values[n - 1] = f4(p.value(P::customValues(n)));
        v.custom_target[n - 1] = f4(p.value(P::customTarget(n)));
        v.custom_mask[n - 1] = f4(p.value(P::customMask(n)));
    }
    v.corrections = f4(p.value(P::kCorrections));
    v.style_controls = f4(p.value(P::kStyleControls));
    v.beauty_extras = f4(p.value(P::kBeautyExtras));
    v.global_intensity = uniforms.intensity;
    v.studio_basic = f4(p.value(P::kStudioBasic));
    v.studio_balance = f4(p.value(P::kStudioBalance));
    v.studio_multiply = f4(p.value(P::kStudioMultiply));
    v.studio_add = f4(p.value(P::kStudioAdd));
    v.studio_curves = f4(p.value(P::kStudioCurves));
    // One texel's step in texture coordinates: a 200 x 100 picture gives {0.005, 0.01}.
    v.studio_pixel_size = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
    v.compare_split = {0.0f, 1.5f / static_cast<float>(width), 0.0f, 0.0f};
    if (uniforms.luts) {
        const std::vector<float> texels = studioLutTexels(*uniforms.luts);
        v.studio_lut = effect::Texture::filled(kLutTextureWidth, kLutTextureHeight, {});
        // Four consecutive floats make one texel, so the list must hold at least four times the
        // texture's texel count.
        for (size_t i = 0; i < v.studio_lut.texels.size(); ++i)
            v.studio_lut.texels[i] = {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
    }
    return v;
}

effect::Texture linearPicture(const Picture& picture) {
    effect::Texture t = effect::Texture::filled(picture.width, picture.height, {});
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* px = picture.at(x, y);
            const float a = px[3] / 255.0f;
            // Each channel is made linear before alpha scales it; the curve is not linear, so the
            // other order would give different values.
            t.at(x, y) = {effect::srgbToLinear(px[0] / 255.0f) * a, effect::srgbToLinear(px[1] / 255.0f) * a,
                          effect::srgbToLinear(px[2] / 255.0f) * a, a};
        }
    return t;
}

Picture srgbPicture(const effect::Texture& texture) {
    Picture p = Picture::filled(texture.width, texture.height, 0, 0, 0, 0);
    // The clamp comes first because a result outside 0 to 1 would not fit a byte; 0.5 becomes
    // 127.5 and rounds to 128.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (uint32_t y = 0; y < texture.height; ++y)
        for (uint32_t x = 0; x < texture.width; ++x) {
            const effect::float4 c = texture.at(x, y);
            uint8_t* px = p.at(x, y);
            px[0] = byte(effect::srgbToNonlinear(c.x));
            px[1] = byte(effect::srgbToNonlinear(c.y));
            px[2] = byte(effect::srgbToNonlinear(c.z));
            px[3] = byte(c.w);
        }
    return p;
}

int largestByteDifference(const Picture& a, const Picture& b) {
    int largest = 0;
    for (size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
        largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    // Byte differences end at 255, so 256 marks buffers of unequal length and exceeds every
    // tolerance a byte comparison can use.
    return a.rgba.size() == b.rgba.size() ? largest : 256;
}

} // namespace orvane::test
