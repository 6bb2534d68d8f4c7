/*
 * Computes the settings shown at a point of a fade between two maps. blend copies the target map
 * and moves each differing value by its schema kind. blendSmooth runs blend first and then lets
 * switchFades and lookFade overwrite the strengths, temperatures and switches for which a plain
 * mix would make an effect jump. That order matters, since both work on the map blend returned,
 * which has exactly the target's keys.
 */
#include "profiles/profile_blend.h"

#include "profiles/scopes.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace orvane::anchor {

namespace {

constexpr std::string_view kEnabled = "_enabled";
constexpr const char* kLookMode = "look_mode";
constexpr const char* kLookEnabled = "look_enabled";

// x clamped to [0, 1]; a NaN counts as the start of the fade.
double fraction(double x) {
    // The comparison is false for a NaN, which therefore gives 0 instead of spreading into the
    // settings.
    return x > 0 ? std::min(x, 1.0) : 0.0;
}

double clampTo(const SettingSpec* setting, double value) {
    return setting ? std::clamp(value, setting->minimum, setting->maximum) : value;
}

double valueOr0(const Values& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0.0 : it->second;
}

double blendValue(const std::string& key, double from, double to, double x) {
    const SettingSpec* setting = specOf(key);
    if (!setting)
        return to;
    switch (setting->kind) {
    case SettingKind::Switch:
        // On for the whole fade if either end is on; the switch goes off only at x = 1, where the
        // target map is returned as it is.
        return from != 0 || to != 0 ? 1 : 0;
    case SettingKind::Number:
        // From 20 to 60 at x = 0.25 gives 30. The clamp also covers an end value that lies outside
        // the schema's range.
        return clampTo(setting, from + (to - from) * x);
    case SettingKind::Integer:
        return x < 0.5 ? from : to;
    }
    return to;
}

// The active look of a map: 1 warm, 2 cool, 3 pink, 0 none.
int activeLook(const Values& map) {
    if (valueOr0(map, kLookEnabled) == 0)
        return 0;
    // A stored 2.7 counts as look 2; modes outside 1 to 3 count as no look, even with the switch
    // on.
    const double mode = std::trunc(valueOr0(map, kLookMode));
    return mode >= 1 && mode <= 3 ? int(mode) : 0;
}

void switchFades(const Values& from, const Values& to, double x, Values& r) {
    for (const auto& [key, toOn] : to) {
        // The bare suffix has no feature name in front. look_enabled is left to lookFade, because
        // its strength is kept under the key of the active look.
        if (key.size() <= kEnabled.size() || !key.ends_with(kEnabled) || key == kLookEnabled)
            continue;
        const SettingSpec* setting = specOf(key);
        if (!setting || setting->kind != SettingKind::Switch)
            continue;
        const std::string strength = key.substr(0, key.size() - kEnabled.size()) + "_strength";
        const auto result = r.find(strength);
        const auto fromOn = from.find(key);
        const auto fromStrength = from.find(strength);
        if (result == r.end() || fromOn == from.end() || fromStrength == from.end())
            continue;
        // With the same state at both ends, the strength blend has already computed stands.
        if ((fromOn->second == 0) == (toOn == 0))
            continue;
        // The end that is off counts as strength 0, whatever number is stored there. Switching off
        // a strength of 40 gives 30 at x = 0.25. The at() cannot throw, because r has the same
        // keys as to.
        const double a = fromOn->second != 0 ? fromStrength->second : 0;
        const double b = toOn != 0 ? to.at(strength) : 0;
        r[key] = 1;
        result->second = clampTo(specOf(strength), a + (b - a) * x);
    }
}

void lookFade(const Values& from, const Values& to, double x, Values& r) {
    if (!r.contains(kLookMode) || !r.contains(kLookEnabled) || !from.contains(kLookMode) ||
        !from.contains(kLookEnabled))
        return;
    // Indexed by the result of activeLook; slot 0 is a filler for "no look".
    static const std::string kStr[] = {"", "warm_strength", "cool_strength", "pink_strength"};
    static const std::string kTmp[] = {"", "warm_temperature", "cool_temperature", "pink_temperature"};
    const auto set = [&](int look, double strength, double temperature) {
        r[kLookMode] = look;
        r[kLookEnabled] = 1;
        if (const auto it = r.find(kStr[look]); it != r.end())
            it->second = clampTo(specOf(kStr[look]), strength);
        if (const auto it = r.find(kTmp[look]); it != r.end())
            it->second = clampTo(specOf(kTmp[look]), temperature);
    };
    const int a = activeLook(from);
    const int b = activeLook(to);
    if (a == 0 && b == 0) {
        // blend may have turned the look switch on because one end had it on with an invalid mode,
        // so the target's own values are put back.
        r[kLookMode] = valueOr0(to, kLookMode);
        r[kLookEnabled] = valueOr0(to, kLookEnabled);
    } else if (a == b) {
        // Strength and temperature were already mixed by blend; only mode and switch need to be
        // fixed.
        r[kLookMode] = a;
        r[kLookEnabled] = 1;
    } else if (a != 0 && b != 0) {
        // look_mode holds one look at a time, so the two cannot overlap: the old one fades to 0 in
        // the first half, the new one rises in the second. An old strength of 50 is 25 at x =
        // 0.25, and the new look stands at half its strength at x = 0.75.
        if (x < 0.5)
            set(a, (1 - 2 * x) * valueOr0(from, kStr[a]), valueOr0(from, kTmp[a]));
        else
            set(b, (2 * x - 1) * valueOr0(to, kStr[b]), valueOr0(to, kTmp[b]));
    } else if (a != 0) {
        set(a, (1 - x) * valueOr0(from, kStr[a]), valueOr0(from, kTmp[a]));
    } else {
        set(b, x * valueOr0(to, kStr[b]), valueOr0(to, kTmp[b]));
    }
}

} // namespace

Values blend(const Values& from, const Values& to, double x) {
    x = fraction(x);
    Values result = to;
    if (x >= 1)
        return result;
    // Both maps are ordered by key: walk them side by side.
    auto source = from.begin();
    for (auto& [key, value] : result) {
        // Skips keys that only from has. source never moves back, so the whole walk is linear in
        // the sizes of the two maps.
        while (source != from.end() && source->first < key)
            ++source;
        if (source == from.end())
            break;
        if (source->first == key && source->second != value)
            value = blendValue(key, source->second, value, x);
    }
    return result;
}

Values blendSmooth(const Values& from, const Values& to, double x) {
    x = fraction(x);
    if (x >= 1)
        return to;
    Values result = blend(from, to, x);
    switchFades(from, to, x, result);
    lookFade(from, to, x, result);
    return result;
}

} // namespace orvane::anchor
