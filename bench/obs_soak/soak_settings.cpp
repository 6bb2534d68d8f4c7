// The soak's filter settings presets.
#include "soak_settings.h"

#include "studio/settings/bands.h"
#include "studio/settings/studio_extra.h"

namespace orvane::soak {

namespace {

// Starts from the defaults, so fields not set here keep their default values in the serialized
// text.
std::string gradeExtra() {
    StudioExtra extra = studioDefaults();
    extra.contrast = 0.2;
    extra.saturation = 0.15;
    extra.temperature = 0.2;
    extra.sharpness = 0.5;
    // Curve points are input and output pairs: this one lifts 0 to 0.03 and the middle from 0.5 to
    // 0.55, while the next lowers the middle to 0.45.
    extra.curves[0] = {{0, 0.03}, {0.5, 0.55}, {1, 1}};
    extra.curves[3] = {{0, 0}, {0.5, 0.45}, {1, 1}};
    return serializeStudioExtra(extra);
}

// Shares its name with orvane::bands(), the band list, which is why grade() below qualifies that
// call.
FilterSettings bands() {
    FilterSettings s;
    s.values = {{"red_hue", 30}, {"blue_saturation", 40}, {"green_lightness", -20}};
    return s;
}

FilterSettings grade() {
    FilterSettings s;
    // Gives each band slightly different values: the first gets hue 4 and saturation 10, the third
    // hue 6 and saturation 8.
    double step = 0;
    for (const Band& band : orvane::bands()) {
        s.values[band.key + "_enabled"] = 1;
        s.values[band.key + "_hue"] = 4 + step;
        s.values[band.key + "_saturation"] = 10 - step;
        s.values[band.key + "_lightness"] = 5;
        step += 1;
    }
    // insert leaves a key that already exists unchanged, so it can add settings but not override
    // the ones set above.
    s.values.insert({{"custom1_enabled", 1},
                     {"custom1_color", 4280295679.0},
                     {"custom1_hue", 40},
                     {"custom2_enabled", 1},
                     {"custom2_color", 4278255360.0},
                     {"custom2_saturation", -30},
                     {"degray_enabled", 1},
                     {"degray_strength", 40},
                     {"global_intensity", 90}});
    s.extra = gradeExtra();
    return s;
}

// Builds on bands(), and whole() builds on this, so a change to either carries into the later
// presets.
FilterSettings skin() {
    FilterSettings s = bands();
    s.values.insert({{"uniform_enabled", 1}, {"uniform_strength", 80}});
    return s;
}

// Skin smoothing with face shaping, lip colour and body slimming (group mode, the default live
// mode): every worker of the filter runs, the multi-person one as soon as two people are in view.
FilterSettings whole() {
    FilterSettings s = skin();
    s.values.insert({{"face_smooth_enabled", 1},
                     {"face_smooth_strength", 60},
                     {"face_shape_thin_l", 40},
                     {"face_shape_thin_r", 40},
                     {"makeup_lip", 60},
                     {"body_slim_enabled", 1},
                     {"body_slim_strength", 50}});
    return s;
}

} // namespace

// "neutral" is a known preset with no values, whereas nullopt means that the name is unknown;
// callers must not treat the two alike.
std::optional<FilterSettings> presetSettings(const std::string& name) {
    if (name == "neutral")
        return FilterSettings{};
    if (name == "bands")
        return bands();
    if (name == "grade")
        return grade();
    if (name == "skin")
        return skin();
    if (name == "whole")
        return whole();
    return std::nullopt;
}

// Kept by hand: a preset added to presetSettings must be added here to appear in the usage and the
// error text.
std::string presetNames() {
    return "neutral|bands|grade|skin|whole";
}

// Works on a copy and moves red_hue by 7, so the update always changes a value: 30 in the bands
// preset becomes 37, and an absent one becomes 7. The extra text is carried over as it is.
FilterSettings afterEdit(const FilterSettings& settings) {
    FilterSettings edited = settings;
    edited.values["red_hue"] = settings.values.count("red_hue") ? settings.values.at("red_hue") + 7 : 7;
    edited.values["red_enabled"] = 1;
    return edited;
}

} // namespace orvane::soak
