#pragma once
// An in-memory stand-in for the streamer-profile store with the rules the import relies on: the
// name rule, at most 64 profiles, no two profiles of one name, ids one above the largest.

#include "douyin/profile_store_ops.h"

#include <map>
#include <string>

namespace douyin_test {

// The profile name rule: the name without surrounding ASCII white space; throws
// std::invalid_argument with the store's message when the name breaks the rule.
std::string validProfileName(const std::string& name);

class FakeProfileStore {
public:
    FakeProfileStore();

    // Operations bound to this store (which must outlive them).
    ov::line_a::roster::ProfileStoreOps ops();

    std::map<int32_t, ov::line_a::roster::ProfileDraft> profiles;
    std::map<std::string, double> neutral; // person-following schema keys with their defaults
    bool listFails = false;
    int createCalls = 0;

    // Adds a profile directly, as if stored earlier.
    int32_t add(const std::string& name);
};

} // namespace douyin_test
