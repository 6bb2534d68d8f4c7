#pragma once
// Putting a profile together with a filter's full settings: cutting a settings map down to the
// person-following keys, laying a profile over a settings map for chosen scopes, and the built-in
// neutral profile that stands for no particular streamer.

#include "profiles/profile.h"

namespace orvane::anchor {

// The entries of settings whose key follows a person.
Values pickPerson(const Values& settings);

// settings with the profile's values of the scopes in mask laid over it; keys settings does not
// hold are not added. The point-control text is left to the caller.
Values mergeProfile(const Values& settings, const Profile& profile, uint32_t mask);

// Id 10000, name "通用", the schema defaults of every person-following key.
Profile neutralProfile();
const char* neutralName();

} // namespace orvane::anchor
