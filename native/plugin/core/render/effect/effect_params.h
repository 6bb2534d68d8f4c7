#pragma once
// The main effect's parameters, in declaration order, with their types: the one list of the
// effect's parameter names. The effect file declares exactly these (a test compares them), the
// filter resolves one handle per entry when it loads the effect, and the uniforms and the upload
// address parameters by their position in this list, never by name at run time. The order and
// types never change when a stage is added; new parameters go at the end.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

struct gs_effect_param; // libobs's gs_eparam_t

namespace orvane {

enum class EffectParamType { Float, Vec2, Vec4, Matrix4, Texture };

struct EffectParam {
    std::string_view name;
    EffectParamType type;
};

// Every parameter of "orvane.effect", `ViewProj` and `image` included.
inline constexpr std::array kMainEffectParams = std::to_array<EffectParam>({
    {"ViewProj", EffectParamType::Matrix4},
    {"image", EffectParamType::Texture},
    {"red_values", EffectParamType::Vec4},
    {"vermilion_values", EffectParamType::Vec4},
    {"orange_values", EffectParamType::Vec4},
    {"gold_values", EffectParamType::Vec4},
    {"yellow_values", EffectParamType::Vec4},
    {"lime_values", EffectParamType::Vec4},
    {"green_values", EffectParamType::Vec4},
    {"spring_values", EffectParamType::Vec4},
    {"cyan_values", EffectParamType::Vec4},
    {"azure_values", EffectParamType::Vec4},
    {"blue_values", EffectParamType::Vec4},
    {"indigo_values", EffectParamType::Vec4},
    {"purple_values", EffectParamType::Vec4},
    {"violet_values", EffectParamType::Vec4},
    {"magenta_values", EffectParamType::Vec4},
    {"rose_values", EffectParamType::Vec4},
    {"corrections", EffectParamType::Vec4},
    {"style_controls", EffectParamType::Vec4},
    {"custom1_target", EffectParamType::Vec4},
    {"custom2_target", EffectParamType::Vec4},
    {"custom3_target", EffectParamType::Vec4},
    {"custom4_target", EffectParamType::Vec4},
    {"custom1_mask", EffectParamType::Vec4},
    {"custom2_mask", EffectParamType::Vec4},
    {"custom3_mask", EffectParamType::Vec4},
    {"custom4_mask", EffectParamType::Vec4},
    {"custom1_values", EffectParamType::Vec4},
    {"custom2_values", EffectParamType::Vec4},
    {"custom3_values", EffectParamType::Vec4},
    {"custom4_values", EffectParamType::Vec4},
    {"global_intensity", EffectParamType::Float},
    {"studio_basic", EffectParamType::Vec4},
    {"studio_balance", EffectParamType::Vec4},
    {"studio_multiply", EffectParamType::Vec4},
    {"studio_add", EffectParamType::Vec4},
    {"studio_curves", EffectParamType::Vec4},
    {"studio_pixel_size", EffectParamType::Vec2},
    {"compare_split", EffectParamType::Vec4},
    {"studio_lut", EffectParamType::Texture},
    {"face_mask", EffectParamType::Texture},
    {"face_reference", EffectParamType::Texture},
    {"face_valid", EffectParamType::Float},
    {"face_rect", EffectParamType::Vec4},
    {"face_tone_a", EffectParamType::Vec4},
    {"face_tone_b", EffectParamType::Vec4},
    {"face_regions", EffectParamType::Texture},
    {"face_tone_map", EffectParamType::Texture},
    {"face_motion", EffectParamType::Texture},
    {"lb_beauty", EffectParamType::Vec4},
    {"lb_beauty_a", EffectParamType::Texture},
    {"lb_beauty_b", EffectParamType::Texture},
    {"lb_beauty_c", EffectParamType::Texture},
    {"beauty_extras", EffectParamType::Vec4},
    {"body_neck", EffectParamType::Vec4},
    {"body_scale", EffectParamType::Vec4},
    {"body_shoulders", EffectParamType::Vec4},
    {"body_head", EffectParamType::Vec4},
    {"body_head_axis", EffectParamType::Vec4},
    {"body_wpos", EffectParamType::Vec4},
    {"body_wneg", EffectParamType::Vec4},
    {"body_amount", EffectParamType::Vec4},
    {"body_amount2", EffectParamType::Vec4},
    {"body_bounds", EffectParamType::Vec4},
    {"body_amount3", EffectParamType::Vec4},
    {"body_arm", EffectParamType::Vec4},
    {"body_arm_l", EffectParamType::Vec4},
    {"body_arm_r", EffectParamType::Vec4},
    {"body_bust", EffectParamType::Vec4},
    {"body_bust2", EffectParamType::Vec4},
    {"body_bust3", EffectParamType::Vec4},
    {"body_bust4", EffectParamType::Vec4},
    {"body_bust5", EffectParamType::Vec4},
    {"body_bust6", EffectParamType::Vec4},
    {"body_hip", EffectParamType::Vec4},
    {"body_hip_hand", EffectParamType::Vec4},
    {"body_hip_span", EffectParamType::Vec4},
    {"face_slim", EffectParamType::Vec4},
    {"face_slim_r0", EffectParamType::Vec4},
    {"face_slim_r1", EffectParamType::Vec4},
    {"face_slim_r2", EffectParamType::Vec4},
    {"face_slim_r3", EffectParamType::Vec4},
    {"face_slim_r4", EffectParamType::Vec4},
    {"face_slim_r5", EffectParamType::Vec4},
    {"face_slim_field", EffectParamType::Texture},
    {"face_shape_on", EffectParamType::Vec4},
    {"face_shape_r0", EffectParamType::Vec4},
    {"face_shape_r1", EffectParamType::Vec4},
    {"face_shape_r2", EffectParamType::Vec4},
    {"face_shape_r3", EffectParamType::Vec4},
    {"face_shape_r4", EffectParamType::Vec4},
    {"face_shape_r5", EffectParamType::Vec4},
    {"face_shape_a0", EffectParamType::Vec4},
    {"face_shape_a1", EffectParamType::Vec4},
    {"face_shape_a2", EffectParamType::Vec4},
    {"face_shape_a3", EffectParamType::Vec4},
    {"face_shape_a4", EffectParamType::Vec4},
    {"face_shape_a5", EffectParamType::Vec4},
    {"face_shape_m0", EffectParamType::Vec4},
    {"face_shape_m1", EffectParamType::Vec4},
    {"face_shape_m2", EffectParamType::Vec4},
    {"face_shape_m3", EffectParamType::Vec4},
    {"face_shape_m4", EffectParamType::Vec4},
    {"face_shape_m5", EffectParamType::Vec4},
    {"face_shape_field", EffectParamType::Texture},
    {"face_shape_mask", EffectParamType::Texture},
    {"face_shape_0", EffectParamType::Vec4},
    {"face_shape_1", EffectParamType::Vec4},
    {"face_shape_2", EffectParamType::Vec4},
    {"face_shape_3", EffectParamType::Vec4},
    {"face_shape_4", EffectParamType::Vec4},
    {"face_shape_5", EffectParamType::Vec4},
    {"face_shape_6", EffectParamType::Vec4},
    {"face_shape_7", EffectParamType::Vec4},
    {"face_shape_8", EffectParamType::Vec4},
    {"face_shape_9", EffectParamType::Vec4},
    {"face_shape_10", EffectParamType::Vec4},
    {"face_shape_11", EffectParamType::Vec4},
    {"face_shape_12", EffectParamType::Vec4},
    {"face_shape_13", EffectParamType::Vec4},
    {"face_shape_14", EffectParamType::Vec4},
    {"face_shape_15", EffectParamType::Vec4},
    {"face_shape_16", EffectParamType::Vec4},
    {"face_shape_17", EffectParamType::Vec4},
    {"face_shape_18", EffectParamType::Vec4},
    {"face_shape_19", EffectParamType::Vec4},
    {"face_shape_20", EffectParamType::Vec4},
    {"face_shape_21", EffectParamType::Vec4},
    {"face_shape_22", EffectParamType::Vec4},
    {"face_shape_23", EffectParamType::Vec4},
    {"face_shape_24", EffectParamType::Vec4},
    {"body_multi", EffectParamType::Vec4},
    {"body_multi_map", EffectParamType::Vec4},
    {"body_multi_field", EffectParamType::Texture},
    {"makeup_ctl", EffectParamType::Vec4},
    {"makeup_soft", EffectParamType::Vec4},
    {"makeup_eps", EffectParamType::Vec4},
    {"makeup_r0", EffectParamType::Vec4},
    {"makeup_r1", EffectParamType::Vec4},
    {"makeup_r2", EffectParamType::Vec4},
    {"makeup_r3", EffectParamType::Vec4},
    {"makeup_r4", EffectParamType::Vec4},
    {"makeup_r5", EffectParamType::Vec4},
    {"makeup_tex", EffectParamType::Texture},
    {"makeup_lut", EffectParamType::Texture},
    {"studio_table", EffectParamType::Texture},
    {"draw_region", EffectParamType::Vec4},
    {"draw_size", EffectParamType::Vec2},
    {"draw_second_region", EffectParamType::Vec4},
    {"studio_sharpen", EffectParamType::Texture},
    {"studio_cube", EffectParamType::Texture},
    {"body_shift_field", EffectParamType::Texture},
});

inline constexpr size_t kMainEffectParamCount = kMainEffectParams.size();

// The position of a main-effect parameter; a name the list lacks does not compile.
consteval size_t mainParam(std::string_view name) {
    for (size_t i = 0; i < kMainEffectParams.size(); ++i)
        if (kMainEffectParams[i].name == name)
            return i;
    throw "not a parameter of the main effect";
}

// The position of a name at run time, or kMainEffectParamCount when the list lacks it.
size_t mainParamPosition(std::string_view name);

inline std::span<const EffectParam> mainEffectParams() {
    return kMainEffectParams;
}
// One handle per main-effect parameter, in the parameter list's order; resolved once when the
// filter loads the effect.
using EffectHandles = std::array<gs_effect_param*, kMainEffectParamCount>;

// The handle of a position; throws std::out_of_range when it is null.
gs_effect_param* effectParam(const EffectHandles& handles, size_t position);

// Every parameter of "capture.effect".
std::span<const EffectParam> captureEffectParams();

// The main effect's file and technique names.
inline constexpr std::string_view kMainEffectFile = "orvane.effect";
inline constexpr std::string_view kMainTechnique = "Draw";
// The pixel road without the warp, shape-colour and makeup stages, for frames where they are off.
inline constexpr std::string_view kFaceTechnique = "DrawFace";
inline constexpr std::string_view kCaptureEffectFile = "capture.effect";
inline constexpr std::string_view kCaptureTechnique = "CaptureInput";
// Turns a captured RGBA8 picture drawn texel for texel into one luma byte per pixel.
inline constexpr std::string_view kCaptureLumaTechnique = "CaptureLuma";

} // namespace orvane
