/*
 * Finds a main effect parameter's position by searching names from the front, and exposes the
 * capture effect's fixed list as a view.
 */
#include "core/render/effect_params.h"

namespace orvane {

namespace {

constexpr std::array kCaptureParams = std::to_array<EffectParam>({
    {"ViewProj", EffectParamType::Matrix4},
    {"image", EffectParamType::Texture},
});

} // namespace

size_t mainParamPosition(std::string_view name) {
    for (size_t i = 0; i < kMainEffectParams.size(); ++i)
        if (kMainEffectParams[i].name == name)
            return i;
    // One past the last position stands for an unknown name.
    return kMainEffectParamCount;
}

std::span<const EffectParam> captureEffectParams() {
    return kCaptureParams;
}

} // namespace orvane
