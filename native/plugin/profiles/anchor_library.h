#pragma once
// The process-wide meeting point of streamer profiles: the profile root and the recognition ruler
// folder, a store on the root, whether the ruler is usable and its version tag, weak references
// to every filter's runtime (reconfigured whenever options or profiles change), and the gallery of
// enrolled samples that every recognizer refits from, built once per change of profile data.

#include "profiles/profile_merge.h"
#include "profiles/profile_store.h"
#include "profiles/recognizer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::anchor {

class Runtime;

// Every profile the store lists with its samples (stamp 0); a profile whose samples cannot be read
// gets none; a listing failure reaches the caller.
Gallery galleryOf(const Store& store);

class Library {
public:
    static Library& instance();

    void setRoot(const std::filesystem::path& root);
    void setRulerDir(const std::filesystem::path& dir);
    bool ready() const;
    // Throws "主播档案目录未就绪" when no root is set.
    Store store() const;
    std::filesystem::path root() const;
    std::filesystem::path rulerDir() const;
    bool rulerOk();
    std::string rulerTag();
    // Profile data changed: the next gallery is built afresh.
    void changed();
    void attach(const std::shared_ptr<Runtime>& runtime);
    // Reconfigures every attached runtime from the store; never throws.
    void refreshAll();
    std::vector<std::shared_ptr<Runtime>> runtimes() const;
    // The gallery for the current change count; listing failures reach the caller.
    std::shared_ptr<const Gallery> gallery();

private:
    mutable std::mutex mutex_; // guards everything below, held only for short copies
    std::vector<std::weak_ptr<Runtime>> runtimes_;
    std::filesystem::path root_;
    std::filesystem::path rulerDir_;
    int32_t rulerState_ = -1; // -1 unknown, 0 unusable, 1 usable
    std::string rulerTag_;
    std::shared_ptr<const Gallery> gallery_;
    uint64_t galleryChanges_ = 0;
    uint64_t galleryCounter_ = 1;
    uint64_t changes_ = 1;
};

} // namespace orvane::anchor
