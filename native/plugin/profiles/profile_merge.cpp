/*
 * Filters settings by scope, lays a profile's values over a full settings map, and builds the
 * neutral profile from the schema defaults.
 */
#include "profiles/profile_merge.h"

#include "profiles/scopes.h"

namespace orvane::anchor {

Values pickPerson(const Values& settings) {
    Values picked;
    for (const auto& [key, value] : settings)
        if (scopeOfKey(key) != 0)
            picked.emplace_hint(picked.end(), key, value);
    return picked;
}

Values mergeProfile(const Values& settings, const Profile& profile, uint32_t mask) {
    Values merged = settings;
    for (const auto& [key, value] : profile.settings) {
        if ((mask & scopeOfKey(key)) == 0)
            continue;
        // Replaces existing keys and adds none; a mask of 0 returns the settings unchanged.
        if (const auto it = merged.find(key); it != merged.end())
            it->second = value;
    }
    return merged;
}

Profile neutralProfile() {
    Profile profile;
    profile.id = kNeutralProfileId;
    profile.name = neutralName();
    profile.sourceApp = kSourceOwnApp;
    profile.settings = pickPerson(defaults());
    return profile;
}

const char* neutralName() {
    return "通用";
}

} // namespace orvane::anchor
