#pragma once
// What the preset import needs of the streamer-profile store and its rules, as function objects:
// the real store or a stand-in plugs in by filling them. Every operation may throw a standard
// exception whose message is a Chinese sentence for the user.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ov::line_a::roster {

// The fields of a streamer profile that the import sets or copies; the store keeps the others.
struct ProfileDraft {
    std::string name;
    std::string sourceApp = "Orvane调色";
    std::map<std::string, double> settings; // person-following setting key -> value
    std::string faceRefine;                 // point-control refinement text
};

struct ProfileName {
    int32_t id = 0;
    std::string name;
};

struct ProfileStoreOps {
    // Every readable profile of the store, ascending by id.
    std::function<std::vector<ProfileName>()> list;
    // One stored profile ("档案不存在或读不了" when it cannot be read).
    std::function<ProfileDraft(int32_t id)> load;
    // Stores a new profile and returns its id. Refuses a name that breaks the name rule, a 65th
    // profile ("最多存 64 位主播，先删掉不用的") and a name already taken ("已经有叫这个名字的档案").
    std::function<int32_t(ProfileDraft draft)> create;
    // The name rule: the name without surrounding white space, or an exception saying why not.
    std::function<std::string(const std::string& name)> validName;
    // The neutral profile's settings: every key a profile keeps, with its starting value.
    std::function<std::map<std::string, double>()> neutralSettings;
};

} // namespace ov::line_a::roster
