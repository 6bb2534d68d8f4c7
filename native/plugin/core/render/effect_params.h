#pragma once
// The main effect's parameters, in declaration order, with their types: the table the filter uses
// to find each parameter by name. The effect file declares exactly these, so the table never
// changes shape when a stage is added.

#include <cstddef>
#include <span>
#include <string_view>

namespace orvane {

enum class EffectParamType { Float, Vec2, Vec4, Matrix4, Texture };

struct EffectParam {
    std::string_view name;
    EffectParamType type;
};

// Every parameter of "orvane.effect", `ViewProj` and `image` included.
std::span<const EffectParam> mainEffectParams();
// Every parameter of "capture.effect".
std::span<const EffectParam> captureEffectParams();

// The main effect's file and technique names.
inline constexpr std::string_view kMainEffectFile = "orvane.effect";
inline constexpr std::string_view kMainTechnique = "Draw";
inline constexpr std::string_view kCaptureEffectFile = "capture.effect";
inline constexpr std::string_view kCaptureTechnique = "CaptureInput";

} // namespace orvane
