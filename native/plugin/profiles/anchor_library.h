#pragma once
// The process-wide streamer-profile library as the filter core uses it. Until the profile store
// is built, a root can be set and runtimes attached, the store lists no profile and loading a
// stored profile fails; only the built-in neutral profile exists.

#include "studio/settings/schema.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::anchor {

class Runtime;

inline constexpr int32_t kNeutralProfileId = 10000;

struct Profile {
    int32_t id = 0;
    std::string name;
    Values values;          // the person-following values this profile sets
    std::string faceRefine; // its point-control refinement text
};

struct StoreOptions {
    uint32_t scope = 1 | 2 | 4 | 8; // 1 beauty, 2 face, 4 makeup, 8 body
};

struct ProfileEntry {
    int32_t id = 0;
    std::string name;
    int32_t faces = 0;
};

class Store {
public:
    explicit Store(std::filesystem::path root) : root_(std::move(root)) {}
    std::vector<ProfileEntry> list() const;
    // Profile ids 1..9999; throws a Chinese message when it cannot be loaded.
    Profile load(int32_t id) const;
    StoreOptions options() const;

private:
    std::filesystem::path root_;
};

class Library {
public:
    static Library& instance();

    void setRoot(const std::filesystem::path& root);
    void setRulerDir(const std::filesystem::path& dir);
    void attach(const std::shared_ptr<Runtime>& runtime);
    // Throws "主播档案目录未就绪" when no root is set.
    Store store() const;

    std::filesystem::path root() const;
    std::filesystem::path rulerDir() const;
    uint64_t changes() const;

private:
    mutable std::mutex mutex_; // guards everything below
    std::filesystem::path root_;
    std::filesystem::path rulerDir_;
    uint64_t changes_ = 0;
    std::vector<std::weak_ptr<Runtime>> runtimes_;
};

Profile neutralProfile();
// `values` with the profile's values of the selected scopes merged in.
Values mergeProfile(const Values& values, const Profile& profile, uint32_t scope);
// Starts the screenshot-enrolment self test once per process when OV_SHOT_TEST names a plan.
void startShotSelfTest();

} // namespace orvane::anchor
