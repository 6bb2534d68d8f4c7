// Choosing the names imported profiles are stored under (declared in profile_backup.h).
#include "profiles/profile_backup.h"

#include "profiles/profile_name.h"
#include "studio/settings/fail.h"

#include <algorithm>

namespace orvane::anchor::backup {

namespace {

constexpr int kMaxAttempts = 99;

// Looks in chosen as well as in the store, since a name picked earlier need not be stored yet.
bool taken(const Store& store, const std::string& name, const std::vector<std::string>& chosen) {
    if (std::find(chosen.begin(), chosen.end(), name) != chosen.end())
        return true;
    const std::vector<Profile> profiles = store.list();
    return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.name == name; });
}

} // namespace

// Returns a free name unchanged, otherwise tries up to 99 suffixes, "（导入）" first and "（导入2）" next,
// and throws when all are taken.
std::string freeName(const Store& store, const std::string& name, const std::vector<std::string>& chosen) {
    if (!taken(store, name, chosen))
        return name;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string suffix = attempt == 1 ? "（导入）" : "（导入" + std::to_string(attempt) + "）";
        // The name is shortened and the suffix kept whole: "（导入）" takes 12 bytes in UTF-8, which
        // leaves kNameMaxBytes - 12 for the name.
        const std::string candidate = validName(std::string(utf8Prefix(name, kNameMaxBytes - suffix.size())) + suffix);
        if (!taken(store, candidate, chosen))
            return candidate;
    }
    fail("重名太多，先改几个名字再导入");
}

} // namespace orvane::anchor::backup
