// Profile copy: load, pick a free name, create.
#include "douyin/profile_copy.h"

#include "douyin/profile_names.h"

#include <set>

namespace ov::line_a::roster {

OpResult duplicate(ProfileStoreOps& store, int32_t id) {
    OpResult result;
    try {
        const ProfileDraft source = store.load(id);
        std::set<std::string> taken;
        for (const ProfileName& profile : store.list())
            taken.insert(profile.name);
        ProfileDraft copy;
        // uniqueName gives back the plain name when every suffix is taken; create then refuses it
        // and the reason ends up in message.
        copy.name = uniqueName(taken, source.name + " 副本");
        copy.settings = source.settings;
        copy.faceRefine = source.faceRefine;
        copy.sourceApp = source.sourceApp;
        // Kept aside because copy is moved from before the name is reported.
        const std::string name = copy.name;
        result.id = store.create(std::move(copy));
        result.ok = true;
        result.name = name;
    } catch (const std::exception& e) {
        // Drops whatever was already filled in, so a failed result carries only the message.
        result = OpResult{};
        result.message = std::string("复制失败：") + e.what();
    }
    return result;
}

} // namespace ov::line_a::roster
