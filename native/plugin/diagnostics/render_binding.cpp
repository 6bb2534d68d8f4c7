/*
 * Builds the JSON object that describes one filter's rendering. The frame facts are written in
 * every case. The control, grade and uniform sections follow only when the state is Available and
 * a Controls was passed; otherwise the object stays marked partial, with a word for the reason.
 * The helpers each shape one section, and build decides how far to go.
 */
#include "diagnostics/render_binding.h"

namespace orvane::render_diagnostics {

namespace {

// A negative state falls back to the first word just as a too-large one does: 6 gives
// "blocked_passthrough", -1 and 7 give "not_observed".
std::string_view stateWord(int32_t state) {
    return state >= 0 && static_cast<size_t>(state) < stateWords.size() ? stateWords[static_cast<size_t>(state)]
                                                                        : stateWords[0];
}

// Walks the fixed key list rather than the map, so a setting outside the list stays out of the
// report and a missing one is left out instead of written as 0.
nlohmann::json controlsJson(const std::map<std::string, double>& settings) {
    nlohmann::json out = nlohmann::json::object();
    for (std::string_view key : controlKeys) {
        const auto it = settings.find(std::string(key));
        if (it != settings.end())
            out[std::string(key)] = it->second;
    }
    return out;
}

nlohmann::json globalBaseJson(const StudioExtra& e) {
    return {{"gamma", e.gamma},
            {"contrast", e.contrast},
            {"brightness", e.brightness},
            {"saturation", e.saturation},
            {"temperature", e.temperature},
            {"tint", e.tint},
            {"hue_shift", e.hueShift},
            {"sharpness", e.sharpness},
            {"opacity", e.opacity},
            {"multiply_color", e.multiplyColor},
            {"add_color", e.addColor}};
}

nlohmann::json curveCounts(const StudioExtra& e) {
    nlohmann::json out = nlohmann::json::array();
    for (const Curve& curve : e.curves)
        out.push_back(curve.size());
    return out;
}

nlohmann::json uniformsJson(const UniformGroups& u) {
    nlohmann::json out = {{"neutral", u.neutral}, {"global_intensity", static_cast<double>(u.globalIntensity)}};
    // The index pairs a name with its group, so both arrays must keep the same order. A group
    // without a value gets no key.
    for (size_t i = 0; i < uniformGroupNames.size(); ++i)
        if (const auto& g = u.groups[i])
            out[std::string(uniformGroupNames[i])] = {static_cast<double>((*g)[0]), static_cast<double>((*g)[1]),
                                                      static_cast<double>((*g)[2]), static_cast<double>((*g)[3])};
    return out;
}

} // namespace

nlohmann::json build(const Binding& b, ControlsState state, const Controls* controls) {
    nlohmann::json out = {{"schema", 1},
                          {"scope", "submitted_controls_and_bindings_not_output_pixels"},
                          {"state", stateWord(b.state)},
                          {"source_width", b.sourceWidth},
                          {"source_height", b.sourceHeight},
                          {"face_rect_initialized", b.faceRectInitialized},
                          {"lut_ready", b.lutReady},
                          {"draw_submissions", b.drawSubmissions},
                          {"partial", true}};
    if (state == ControlsState::SessionRemoved) {
        out["controls_state"] = "session_removed";
        return out;
    }
    // Available with a null pointer is treated as busy, which protects the dereferences below.
    if (state == ControlsState::Busy || !controls) {
        out["controls_state"] = "busy_retry_export";
        return out;
    }
    out["controls_state"] = "available";
    out["partial"] = false;
    out["controls"] = controlsJson(*controls->settings);
    out["global_base"] = globalBaseJson(*controls->extra);
    out["curve_point_counts"] = curveCounts(*controls->extra);
    if (controls->uniforms)
        out["uniforms"] = uniformsJson(*controls->uniforms);
    return out;
}

} // namespace orvane::render_diagnostics
