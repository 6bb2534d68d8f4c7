#pragma once
// The profile file ("档案.json"): one JSON object per profile. The reader is strict about what
// decides what a profile does (format, version, id, name, settings, point-control text) and
// lenient about bookkeeping fields, which fall back to their defaults when ill-formed.

#include "profiles/profile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::anchor {

inline constexpr size_t kProfileFileMaxBytes = 262144;
inline constexpr size_t kBookkeepingMaxBytes = 64;

// Throws std::invalid_argument with the reason the profile cannot be written.
std::string encodeProfile(const Profile& profile);

// The profile the text holds; its id must be id. Throws std::invalid_argument with the reason.
Profile decodeProfile(std::string_view text, int32_t id);

} // namespace orvane::anchor
