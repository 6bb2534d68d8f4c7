#pragma once
// The process-wide streamer-profile library as the filter core uses it: the root of the profile
// store, the recognition ruler folder and the attached runtimes. Recognition is not part of this
// build yet, so the library hands out stores and keeps no gallery.

#include "profiles/profile_merge.h"
#include "profiles/profile_store.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::anchor {

class Runtime;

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

// Starts the screenshot-enrolment self test once per process when OV_SHOT_TEST names a plan.
void startShotSelfTest();

} // namespace orvane::anchor
