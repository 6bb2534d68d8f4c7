/*
 * Turns a filter's OBS settings into the record that render draws from. Each update refreshes the
 * feature switches, reads the settings into a host state, derives the uniforms and tables from it,
 * hands the state to the session's edit reconciler and publishes a new render input. Reading,
 * writing and registering defaults all follow the same schema, whose setting kind picks the OBS
 * data type, so the three switches have to stay in step. Bad stored data falls back to defaults
 * instead of stopping the update.
 */
#include "core/filter/filter_settings.h"

#include "core/filter/features.h"
#include "core/filter/filter.h"
#include "core/module/log_exception.h"
#include "core/render/effect/uniforms.h"
#include "profiles/anchor_runtime.h"
#include "studio/settings/face_refine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orvane {

// Slots count from 1, so slot 1 gives "native_custom1_occupied". The text is a key in saved
// settings; changing it would orphan the stored flags.
std::string occupancyKey(int slot) {
    return "native_custom" + std::to_string(slot) + "_occupied";
}

// The result has an entry for each schema setting, finite and within its limits, so later code can
// look keys up without checking ranges.
Values readSettingValues(obs_data_t* settings) {
    Values values;
    for (const SettingSpec& setting : schema()) {
        double value = setting.defaultValue;
        const char* key = setting.key.c_str();
        // OBS answers false for a switch that has neither a user value nor a default, which would
        // turn the look off. In that case the schema's default is kept.
        const bool lookWithoutValue = setting.key == "look_enabled" && !obs_data_has_user_value(settings, key) &&
                                      !obs_data_has_default_value(settings, key);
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
        // This has to come before the clamp: NaN fails both comparisons and would pass through it.
        // An infinite value also becomes the default here, not the nearest limit.
        if (!std::isfinite(value))
            value = setting.defaultValue;
        values[setting.key] = std::clamp(value, setting.minimum, setting.maximum);
    }
    return values;
}

SlotFlags readOccupancy(obs_data_t* settings) {
    SlotFlags occupied{};
    for (int slot = 1; slot <= 4; ++slot)
        occupied[static_cast<size_t>(slot - 1)] = obs_data_get_bool(settings, occupancyKey(slot).c_str());
    return occupied;
}

// The counterpart of readSettingValues, without its clamp. A switch stores any non-zero value as
// true, and an integer drops the fraction, so 2.9 is stored as 2.
void writeSetting(obs_data_t* data, const SettingSpec& setting, double value) {
    const char* key = setting.key.c_str();
    switch (setting.kind) {
    case SettingKind::Switch:
        obs_data_set_bool(data, key, value != 0.0);
        break;
    case SettingKind::Integer:
        obs_data_set_int(data, key, static_cast<long long>(value));
        break;
    case SettingKind::Number:
        obs_data_set_double(data, key, value);
        break;
    }
}

// The two text payloads are checked separately, so a bad one costs neither the other payload nor
// the plain values.
HostState readHostData(obs_data_t* settings) {
    HostState host;
    host.values = readSettingValues(settings);
    host.occupied = readOccupancy(settings);
    host.extra = studioDefaults();
    const char* extraText = obs_data_get_string(settings, kExtraKey);
    if (extraText && *extraText) {
        try {
            host.extra = decodeStudioExtra(extraText);
        } catch (const std::exception&) {
            host.extra = studioDefaults();
            // The refused text is kept beside the defaults, so the state still shows that a
            // payload was there and could not be read.
            host.rejectedExtra = extraText;
            blog(LOG_WARNING, "[orvane native] invalid V4.4 studio payload; safe neutral defaults adopted");
        }
    }
    const char* refine = obs_data_get_string(settings, kFaceRefineKey);
    if (refine && *refine) {
        try {
            validateFaceRefine(refine);
            // Assigned only after validation has passed; a refused payload leaves the field as it
            // was constructed.
            host.faceRefine = refine;
        } catch (const std::exception&) {
            blog(LOG_WARNING, "[orvane native] invalid face_refine payload ignored");
        }
    }
    return host;
}

// These are OBS defaults, not user values: getters return them until the user sets something,
// while obs_data_has_user_value still answers false.
void defaultsCallback(obs_data_t* settings) noexcept {
    guarded("defaults", [&] {
        obs_data_set_default_string(settings, kExtraKey, serializeStudioExtra(studioDefaults()).c_str());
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

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void update(Filter& filter, obs_data_t* settings) {
    ov::base::syncFeaturesFromObs(settings);
    body_multi::lineBDejitter().store(ov::base::featureEnabled("line_b_pair"));
    try {
        ov::base::setFeatureFromSettings("line_d_bust_guard",
                                         settings && obs_data_get_bool(settings, "ov_feature_line_d_bust_guard"));
    } catch (...) {
    }

    Session& session = *filter.session;
    const auto t0 = std::chrono::steady_clock::now();
    filter.lineESlim.store(ov::base::featureEnabled("line_e_slim"));
    const char* mode = settings ? obs_data_get_string(settings, kLiveModeKey) : nullptr;
    // Only the exact text "solo" turns this on; null settings, the default "group" and any other
    // text leave it off.
    session.liveSolo.store(mode && std::strcmp(mode, "solo") == 0);

    // Everything is made outside any lock: render keeps drawing the previous record meanwhile.
    const uint64_t writesBefore = session.settingsWrites.load();
    // The write count was taken before this read, so the count handed to noteSettings is never
    // newer than the state that goes with it.
    HostState host = readHostData(settings);
    Uniforms made = makeUniforms(host.values, host.extra);
    // A missing key would throw here; updateFilter's guard then ends the update before anything is
    // published, and render keeps the previous record.
    const double enabled = host.values.at("enabled");
    setFaceRefine(made, host.faceRefine, enabled != 0.0 || std::isnan(enabled));
    made.luts = filter.lutCache.get(host.extra);
    made.gradeTable = filter.gradeTables.get(gradeTableInputs(made));

    // The edit reconciler sees every state read here, in order: at once when the panel side is
    // free, else from the queue when a panel next takes the session mutex. Update never waits.
    session.noteSettings(host, writesBefore);
    // The streamer-profile status compares these with the applied profile's look (a short lock).
    if (session.profileRuntime)
        session.profileRuntime->filterSettings(host.values, host.faceRefine);
    const auto t1 = std::chrono::steady_clock::now();
    if (std::unique_lock lock(session.mutex, std::try_to_lock); lock.owns_lock())
        session.observeNoted();
    // Recorded whether or not the lock was gained. When it was, the figure also includes the time
    // spent in observeNoted.
    session.perf.record(PerfStage::UpdateLockWait, millisecondsBetween(t1, std::chrono::steady_clock::now()));

    auto input = std::make_shared<RenderInput>();
    input->uniforms = std::make_shared<const Uniforms>(std::move(made));
    // The host state can be moved from only now, after the reconciler and the profile runtime have
    // been given it.
    input->values = std::move(host.values);
    input->occupied = host.occupied;
    input->extra = std::move(host.extra);
    input->publication = session.perf.publish();
    input->publishedAt = std::chrono::steady_clock::now();
    // Copied out because the next line moves the pointer away, and the timing below still needs
    // the value.
    const auto publishedAt = input->publishedAt;
    session.renderInput.publish(std::move(input));
    session.perf.record(PerfStage::Update, millisecondsBetween(t0, publishedAt));
}

} // namespace

// createFilter also calls this once directly, before warmEffect, which needs the published record
// to know what to build. If the update fails, the filter stays alive and warmEffect returns
// without building anything.
void updateFilter(void* data, obs_data_t* settings) noexcept {
    auto* filter = static_cast<Filter*>(data);
    if (!filter || !filter->session)
        return;
    guarded("update", [&] { update(*filter, settings); });
}

} // namespace orvane
