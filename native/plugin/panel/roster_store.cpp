// The roster's store operations over the profile store.
#include "panel/roster_store.h"

#include "profiles/profile_merge.h"
#include "profiles/profile_name.h"

namespace orvane {

// Adapts the profile store to the roster by wrapping each operation in a lambda that converts
// between full profiles and the roster's drafts. The store is captured by reference, so each call
// works on its present contents.
ov::line_a::roster::ProfileStoreOps rosterStoreOps(anchor::Store& store) {
    using namespace ov::line_a::roster;
    ProfileStoreOps ops;
    ops.list = [&store] {
        std::vector<ProfileName> names;
        for (const anchor::Profile& profile : store.list())
            names.push_back({profile.id, profile.name});
        return names;
    };
    ops.load = [&store](int32_t id) {
        const anchor::Profile profile = store.load(id);
        return ProfileDraft{profile.name, profile.sourceApp, profile.settings, profile.faceRefine};
    };
    // Only the four draft fields are filled in; everything else keeps the defaults of a new
    // Profile, and the caller receives the id the store returns.
    ops.create = [&store](ProfileDraft draft) {
        anchor::Profile profile;
        profile.name = std::move(draft.name);
        profile.sourceApp = std::move(draft.sourceApp);
        profile.settings = std::move(draft.settings);
        profile.faceRefine = std::move(draft.faceRefine);
        return int32_t(store.create(std::move(profile)));
    };
    ops.validName = [](const std::string& name) { return anchor::validName(name); };
    ops.neutralSettings = [] { return anchor::neutralProfile().settings; };
    return ops;
}

} // namespace orvane
