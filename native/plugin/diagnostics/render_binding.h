#pragma once
// The render diagnostics object of one filter: what its last frame bound (render state, source
// size, face values, lookup table, graded submissions) and, when the session lock could be taken
// at once, the control values, the extra grade block and the published uniform groups. Pure:
// the caller gathers the values; nothing here touches pixels or waits.

#include "studio/settings/studio_extra.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::render_diagnostics {

// The render-state words by the session's render state; 7 or more reads as "not_observed".
inline constexpr std::array<std::string_view, 7> stateWords = {
    "not_observed", "passthrough",        "graded_submitted",   "input_begin_failed",
    "lut_fallback", "exception_fallback", "blocked_passthrough"};

// The setting keys written under "controls", in this order, when the settings hold them.
inline constexpr std::array<std::string_view, 43> controlKeys = {"enabled",
                                                                 "global_intensity",
                                                                 "look_enabled",
                                                                 "look_mode",
                                                                 "warm_strength",
                                                                 "warm_temperature",
                                                                 "cool_strength",
                                                                 "cool_temperature",
                                                                 "pink_strength",
                                                                 "pink_temperature",
                                                                 "degray_enabled",
                                                                 "degray_strength",
                                                                 "deyellow_enabled",
                                                                 "deyellow_strength",
                                                                 "deyellow_temperature",
                                                                 "uniform_enabled",
                                                                 "uniform_strength",
                                                                 "shine_enabled",
                                                                 "shine_strength",
                                                                 "undereye_enabled",
                                                                 "undereye_strength",
                                                                 "teeth_enabled",
                                                                 "teeth_strength",
                                                                 "clarity_enabled",
                                                                 "clarity_strength",
                                                                 "shoulder_square_enabled",
                                                                 "shoulder_square_strength",
                                                                 "small_head_enabled",
                                                                 "small_head_strength",
                                                                 "shoulder_width_enabled",
                                                                 "shoulder_width_strength",
                                                                 "waist_enabled",
                                                                 "waist_strength",
                                                                 "body_slim_enabled",
                                                                 "body_slim_strength",
                                                                 "shoulder_left_enabled",
                                                                 "shoulder_left_strength",
                                                                 "shoulder_right_enabled",
                                                                 "shoulder_right_strength",
                                                                 "hip_enabled",
                                                                 "hip_strength",
                                                                 "arm_slim_enabled",
                                                                 "arm_slim_strength"};

// The uniform groups written under "uniforms", in this order, when the uniforms carry them.
inline constexpr std::array<std::string_view, 7> uniformGroupNames = {
    "style_controls",  "corrections", "studio_basic", "studio_balance",
    "studio_multiply", "studio_add",  "studio_curves"};

// The render callback's facts, read without a lock.
struct Binding {
    int32_t state = 0;
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    bool faceRectInitialized = false;
    bool lutReady = false;
    uint64_t drawSubmissions = 0;
};

// The published uniforms as far as the diagnostics read them.
struct UniformGroups {
    bool neutral = true;
    float globalIntensity = 0;
    std::array<std::optional<std::array<float, 4>>, uniformGroupNames.size()> groups{}; // by uniformGroupNames
};

// What was read under the session lock; absent members mean the lock was busy or the session gone.
struct Controls {
    const std::map<std::string, double>* settings = nullptr; // never null in a Controls
    const StudioExtra* extra = nullptr;                      // never null in a Controls
    const UniformGroups* uniforms = nullptr;                 // null before the first publication
};

enum class ControlsState { Busy, SessionRemoved, Available };

// The object; `controls` is read only when the state is Available.
nlohmann::json build(const Binding& binding, ControlsState state, const Controls* controls);

} // namespace orvane::render_diagnostics
