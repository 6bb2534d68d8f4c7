#pragma once
// One person's values from effect uniforms, a profile merged over the filter's settings, and the
// loading of the persons' profiles from the streamer-profile store (on OBS's UI thread).

#include "core/render/effect/uniforms.h"
#include "geometry/person_plan.h"
#include "person/plan_decisions.h"
#include "profiles/profile_store.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ov::line_b {

// All zeros, then the fields filled from the uniforms present (shape clamped to -1..1).
PersonParams paramsFromUniforms(const orvane::Uniforms& uniforms);
// The profile's settings laid over the filter's for the scopes given, made into uniforms with the
// default extra block, as one person's values.
PersonParams mergeParams(const orvane::Values& settings, const orvane::Values& profileSettings, std::uint32_t scope);
// The requested profiles (the neutral one for its id), then further stored profiles up to 16;
// a profile that fails to load is listed as missing.
std::shared_ptr<const ProfileSnapshot> loadProfiles(const orvane::anchor::Store& store,
                                                    const std::vector<std::int32_t>& ids);

} // namespace ov::line_b
