/*
 * Turns parameter names into list positions and positions into usable handles, throwing rather
 * than handing out a null one. An unknown name yields the position one past the end, which
 * effectParam then rejects like any other missing parameter.
 */
#include "core/render/effect/effect_params.h"

#include <stdexcept>
#include <string>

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
    return kMainEffectParamCount;
}

gs_effect_param* effectParam(const EffectHandles& handles, size_t position) {
    // The bound is tested before indexing, so a position past the end becomes null and is reported
    // as "?".
    gs_effect_param* handle = position < handles.size() ? handles[position] : nullptr;
    if (!handle)
        throw std::out_of_range("effect parameter missing: " + std::string(position < kMainEffectParamCount
                                                                               ? mainEffectParams()[position].name
                                                                               : "?"));
    return handle;
}

std::span<const EffectParam> captureEffectParams() {
    return kCaptureParams;
}

} // namespace orvane
