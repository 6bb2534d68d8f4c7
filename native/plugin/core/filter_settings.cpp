/*
 * Moves values between a filter's OBS settings and its session. Defaults are written for each
 * schema entry by kind. An update reads the settings back, clamps them, decodes the two text
 * payloads, builds one constant set of uniforms and then hands everything to the session while
 * holding its mutex. Both callbacks run under guarded, so an exception ends as a log line.
 */
#include "core/filter_settings.h"

#include "core/filter.h"
#include "core/log_exception.h"
#include "core/uniforms.h"
#include "studio/face_refine.h"
#include "studio/studio_extra.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace orvane {

std::string occupancyKey(int slot) { return "native_custom" + std::to_string(slot) + "_occupied"; }

Values readSettingValues(obs_data_t* settings) {
    Values values;
    for (const SettingSpec& setting : schema()) {
        double value = setting.defaultValue;
        const char* key = setting.key.c_str();
        // A look_enabled key with neither a user nor a default value keeps the schema default,
        // because obs_data_get_bool would return false for it and the value would become 0.
        const bool lookWithoutValue =
            setting.key == "look_enabled" && !obs_data_has_user_value(settings, key) && !obs_data_has_default_value(settings, key);
        if (!lookWithoutValue) {
            switch (setting.kind) {
            case SettingKind::Switch:
                value = obs_data_get_bool(settings, key) ? 1.0 : 0.0;
                break;
            case SettingKind::Integer:
                value = static_cast<double>(obs_data_get_int(settings, key));
                break;
            case SettingKind::Number:
                value = obs_data_get_double(settings, key);
                break;
            }
        }
        // This test has to come before the clamp: NaN would pass through std::clamp unchanged, and
        // infinity would become a range limit instead of the default.
        if (!std::isfinite(value))
            value = setting.defaultValue;
        values[setting.key] = std::clamp(value, setting.minimum, setting.maximum);
    }
    return values;
}

SlotFlags readOccupancy(obs_data_t* settings) {
    SlotFlags occupied{};
    // Slots count from 1 in the keys and from 0 in the array: native_custom3_occupied goes to
    // occupied[2].
    for (int slot = 1; slot <= 4; ++slot)
        occupied[static_cast<size_t>(slot - 1)] = obs_data_get_bool(settings, occupancyKey(slot).c_str());
    return occupied;
}

void writeSetting(obs_data_t* data, const SettingSpec& setting, double value) {
    const char* key = setting.key.c_str();
    switch (setting.kind) {
    case SettingKind::Switch:
        // Any value other than 0 is stored as true, so 0.5 switches the setting on.
        obs_data_set_bool(data, key, value != 0.0);
        break;
    case SettingKind::Integer:
        // The cast drops the fraction: 2.9 is stored as 2.
        obs_data_set_int(data, key, static_cast<long long>(value));
        break;
    case SettingKind::Number:
        obs_data_set_double(data, key, value);
        break;
    }
}

const std::vector<std::string>& uniformParameterNames() {
    // Static, so the returned reference stays valid after the call; the list is empty.
    static const std::vector<std::string> none;
    return none;
}

void defaultsCallback(obs_data_t* settings) noexcept {
    // OBS keeps defaults apart from user values, so setting them here does not overwrite what the
    // user chose.
    guarded("defaults", [&] {
        // WIRE-EXTRA-DEFAULT
        obs_data_set_default_string(settings, kLiveModeKey, "group");
        for (const SettingSpec& setting : schema()) {
            const char* key = setting.key.c_str();
            switch (setting.kind) {
            case SettingKind::Switch:
                obs_data_set_default_bool(settings, key, setting.defaultValue != 0.0);
                break;
            case SettingKind::Integer:
                obs_data_set_default_int(settings, key, static_cast<long long>(setting.defaultValue));
                break;
            case SettingKind::Number:
                obs_data_set_default_double(settings, key, setting.defaultValue);
                break;
            }
        }
        for (int slot = 1; slot <= 4; ++slot)
            obs_data_set_default_bool(settings, occupancyKey(slot).c_str(), false);
    });
}

namespace {

// The extra grade block of the settings; an unreadable text keeps the defaults (logged).
StudioExtra readStudioExtra(obs_data_t* settings) {
    const char* text = settings ? obs_data_get_string(settings, kExtraKey) : nullptr;
    // A missing key reads as an empty string, so having no extra block gives the defaults without
    // a warning.
    if (!text || !*text)
        return studioDefaults();
    try {
        return decodeStudioExtra(text);
    } catch (const std::exception&) {
        blog(LOG_WARNING, "[orvane native] invalid V4.4 studio payload; safe neutral defaults adopted");
        return studioDefaults();
    }
}

// The face refinement text of the settings; an invalid text is ignored (logged).
std::string readFaceRefine(obs_data_t* settings) {
    const char* text = settings ? obs_data_get_string(settings, kFaceRefineKey) : nullptr;
    if (!text || !*text)
        return {};
    try {
        // Validation reports a bad text by throwing, so the text is returned, unchanged, only
        // after it has passed.
        validateFaceRefine(text);
        return text;
    } catch (const std::exception&) {
        blog(LOG_WARNING, "[orvane native] invalid face_refine payload ignored");
        return {};
    }
}

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void update(Filter& filter, obs_data_t* settings) {
    // WIRE-FEATURES
    Session& session = *filter.session;
    // The time from t0 to t1 is the wait for the session mutex, and from t1 to the end the work
    // done while holding it; the two are recorded separately.
    const auto t0 = std::chrono::steady_clock::now();
    std::lock_guard lock(session.mutex);
    const auto t1 = std::chrono::steady_clock::now();
    session.perf.record(PerfDiagnostics::UpdateLockWait, millisecondsBetween(t0, t1));
    const char* mode = settings ? obs_data_get_string(settings, kLiveModeKey) : nullptr;
    // Only the exact text "solo" sets the flag; the default "group", a null or any other text
    // clears it.
    session.liveSolo.store(mode && std::strcmp(mode, "solo") == 0);

    Values values = readSettingValues(settings);
    SlotFlags occupied = readOccupancy(settings);
    // WIRE-UNIFORMS-UPDATE
    StudioExtra extra = readStudioExtra(settings);
    Uniforms uniforms = makeUniforms(values, extra);
    const double enabled = values.at("enabled");
    setFaceRefine(uniforms, readFaceRefine(settings), enabled != 0.0 || std::isnan(enabled));
    // The LUTs must be fetched before extra is moved into the session below.
    uniforms.luts = session.lutCache.get(extra);
    // The uniforms are complete before they become const here; later updates build a new object
    // instead of changing this one.
    auto published = std::make_shared<const Uniforms>(std::move(uniforms));

    // An exception while reading or building above leaves these four members as they were,
    // although liveSolo may already have changed.
    session.extra = std::move(extra);
    session.values = std::move(values);
    session.occupied = occupied;
    session.uniforms = std::move(published);
    const auto now = std::chrono::steady_clock::now();
    session.publication = session.perf.publish();
    session.publishedAt = now;
    session.perf.record(PerfDiagnostics::Update, millisecondsBetween(t1, now));
}

} // namespace

void updateFilter(void* data, obs_data_t* settings) noexcept {
    auto* filter = static_cast<Filter*>(data);
    // Checked before the call because update dereferences filter->session at once.
    if (!filter || !filter->session)
        return;
    guarded("update", [&] { update(*filter, settings); });
}

} // namespace orvane
