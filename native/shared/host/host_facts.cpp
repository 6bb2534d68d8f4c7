// Version text, the identity tables of OBS's three program files and the identity check.
#include "shared/host/host_facts.h"

namespace orvane_host {
namespace {

// Holds the expected strings for each role and uses them in both directions. officialStrings
// builds a full set from the tables and a version, while identity compares an image's strings with
// the same tables. The tables are indexed by Role, so their order must follow the role constants.
constexpr std::array<const char*, 3> company = {"OBS", "OBS Project", "OBS Project"};
constexpr std::array<const char*, 3> description = {"OBS Studio", "OBS Library", "OBS Frontend API"};
constexpr std::array<const char*, 3> internal = {"obs", "libobs", "obs-frontend-api"};

bool holds(const std::map<std::string, std::string>& strings, const char* key, const char* expected) {
    const auto found = strings.find(key);
    return found != strings.end() && found->second == expected;
}

} // namespace

std::string versionText(Version4 version) {
    return std::to_string(version.major()) + "." + std::to_string(version.minor()) + "." +
           std::to_string(version.patch());
}

// Leaves FileVersion and ProductVersion unchecked; imageStable compares those. A missing key
// counts as a mismatch.
bool identity(const ImageFacts& facts) noexcept {
    try {
        // Must precede the table lookups, which have only three entries.
        if (facts.role > kFrontendLibrary)
            return false;
        const auto& s = facts.keptStrings;
        return holds(s, "CompanyName", company[facts.role]) && holds(s, "ProductName", "OBS Studio") &&
               holds(s, "FileDescription", description[facts.role]) && holds(s, "InternalName", internal[facts.role]) &&
               holds(s, "OriginalFilename", internal[facts.role]);
    } catch (...) {
        return false;
    }
}

std::map<std::string, std::string> officialStrings(Role role, Version4 version) {
    // An out-of-range role borrows the program's strings to keep the index valid; identity still
    // rejects that role.
    const size_t r = role > kFrontendLibrary ? 0 : role;
    const std::string text = versionText(version);
    return {{"CompanyName", company[r]},      {"ProductName", "OBS Studio"}, {"FileVersion", text},
            {"InternalName", internal[r]},    {"ProductVersion", text},      {"FileDescription", description[r]},
            {"OriginalFilename", internal[r]}};
}

} // namespace orvane_host
