// Person values from uniforms and profiles, and the profile snapshot loader.
#include "core/render/people/person_params.h"

#include "profiles/profile_merge.h"
#include "studio/settings/studio_extra.h"

#include <algorithm>

namespace ov::line_b {
namespace {

using orvane::Param4;
using orvane::UniformParams;

// Copies N components starting at first, so first + N must not exceed 4. With first 1, out[0]
// takes y and out[1] takes z. An absent parameter leaves out as it was.
template <std::size_t N>
void copyComponents(const UniformParams& params, std::size_t position, std::array<float, N>& out, std::size_t first) {
    const Param4* p = params.find(position);
    if (!p)
        return;
    const float v[4] = {p->x, p->y, p->z, p->w};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = v[first + i];
}

} // namespace

PersonParams paramsFromUniforms(const orvane::Uniforms& uniforms) {
    PersonParams out;
    const UniformParams& params = uniforms.params;
    // Each entry carries four shape values: entry 2 fills shape[8] to shape[11]. Entries that are
    // absent leave their four at zero.
    for (std::size_t k = 0; k < UniformParams::kFaceShapeEntries; ++k) {
        const Param4* p = params.find(UniformParams::faceShape(k));
        if (!p)
            continue;
        const float v[4] = {p->x, p->y, p->z, p->w};
        for (std::size_t i = 0; i < 4; ++i)
            out.shape[4 * k + i] = std::clamp(v[i], -1.0f, 1.0f);
    }
    copyComponents(params, UniformParams::kBodyAmount, out.bodyAmount, 0);
    if (const Param4* p = params.find(UniformParams::kBodyAmount2))
        out.bodyAmount2 = p->x;
    copyComponents(params, UniformParams::kBodyAmount3, out.bodyAmount3, 0);
    copyComponents(params, UniformParams::kCorrections, out.corrections, 1);
    copyComponents(params, UniformParams::kStyleControls, out.style, 0);
    copyComponents(params, UniformParams::kBeautyExtras, out.beautyExtras, 0);
    out.makeup = uniforms.makeup;
    return out;
}

// Goes through the same makeUniforms and paramsFromUniforms steps as the filter's own values, so a
// person's values and the filter's can be compared and blended. Exceptions pass to the caller.
PersonParams mergeParams(const orvane::Values& settings, const orvane::Values& profileSettings, std::uint32_t scope) {
    orvane::anchor::Profile profile;
    profile.settings = profileSettings;
    const orvane::Values merged = orvane::anchor::mergeProfile(settings, profile, scope);
    return paramsFromUniforms(orvane::makeUniforms(merged, orvane::studioDefaults()));
}

// Works in three guarded stages (options, requested profiles, further profiles), so a failure in
// one still leaves what the others bring and a snapshot is returned.
std::shared_ptr<const ProfileSnapshot> loadProfiles(const orvane::anchor::Store& store,
                                                    const std::vector<std::int32_t>& ids) {
    auto snapshot = std::make_shared<ProfileSnapshot>();
    try {
        const orvane::anchor::Options options = store.options();
        // Keeps the lowest four scope bits: 31 becomes 15.
        snapshot->scope = options.scope & 15u;
        snapshot->keepUnknown = options.keepUnknown;
        snapshot->blendMs = options.blendMs;
    } catch (...) {
        // the defaults stay
    }
    const auto known = [&](std::int32_t id) { return snapshot->profiles.count(id) || snapshot->missing.count(id); };
    for (const std::int32_t id : ids) {
        // An id listed twice is loaded once, and one that failed is not tried a second time.
        if (known(id))
            continue;
        try {
            // The right side of an assignment is evaluated first, so a load that throws adds no
            // empty entry to profiles and the id ends up in missing alone.
            snapshot->profiles[id] = id == orvane::anchor::kNeutralProfileId ? orvane::anchor::neutralProfile().settings
                                                                             : store.load(id).settings;
        } catch (...) {
            snapshot->missing.insert(id);
        }
    }
    try {
        // Counts the further profiles alone: three requested ones can be joined by 16 others, 19
        // in all. Having them ready spares a load when another person appears.
        int added = 0;
        for (const orvane::anchor::Profile& profile : store.list()) {
            if (added >= 16)
                break;
            if (known(profile.id))
                continue;
            snapshot->profiles[profile.id] = profile.settings;
            ++added;
        }
    } catch (...) {
        // a failing list ends the extra profiles quietly
    }
    return snapshot;
}

} // namespace ov::line_b
