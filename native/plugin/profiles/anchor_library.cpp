// The profile library: root and ruler folder, the cached ruler check, runtime reconfiguration and
// the shared gallery.

#include "profiles/anchor_library.h"

#include "profiles/anchor_runtime.h"

#include <stdexcept>
#include <system_error>

namespace orvane::anchor {

// Keeps the profile root, the ruler folder and the filters' runtimes behind one mutex, and caches
// two results that are slow to build. A ruler check stays valid until the folder changes, a
// gallery until the change count moves on. Both are worked out with the mutex released and stored
// under a second lock, which first compares against what happened meanwhile. Refreshing reads the
// store once and hands the same configuration to each live runtime.
Library& Library::instance() {
    static Library library;
    return library;
}

void Library::setRoot(const std::filesystem::path& root) {
    std::lock_guard lock(mutex_);
    if (root != root_) {
        root_ = root;
        // A new root means other profiles, so the cached gallery no longer matches the count and
        // is rebuilt on the next request.
        ++changes_;
    }
}

void Library::setRulerDir(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    if (dir != rulerDir_) {
        rulerDir_ = dir;
        // Back to unknown, so the next rulerOk checks the new folder; setting the same folder
        // again keeps the cached answer.
        rulerState_ = -1;
        rulerTag_.clear();
    }
}

bool Library::ready() const {
    std::lock_guard lock(mutex_);
    return !root_.empty();
}

Store Library::store() const {
    std::lock_guard lock(mutex_);
    if (root_.empty())
        throw std::runtime_error("主播档案目录未就绪");
    return Store(root_);
}

std::filesystem::path Library::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

std::filesystem::path Library::rulerDir() const {
    std::lock_guard lock(mutex_);
    return rulerDir_;
}

bool Library::rulerOk() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        // A failed check is cached too: 0 answers false here without touching the disk again.
        if (rulerState_ >= 0)
            return rulerState_ == 1;
        folder = rulerDir_;
    }
    bool usable = false;
    std::string tag;
    try {
        if (!folder.empty() && rulerUsable(folder.string())) {
            usable = true;
            tag = rulerVersion(folder.string());
        }
    } catch (...) {
        // rulerVersion may throw after usable was set, so a ruler whose version cannot be read
        // counts as unusable.
        usable = false;
        tag.clear();
    }
    std::lock_guard lock(mutex_);
    // If the folder was replaced during the check, the result belongs to the old one and is not
    // cached.
    if (rulerDir_ == folder) {
        rulerState_ = usable ? 1 : 0;
        rulerTag_ = tag;
    }
    return usable;
}

std::string Library::rulerTag() {
    rulerOk();
    std::lock_guard lock(mutex_);
    return rulerTag_;
}

void Library::changed() {
    std::lock_guard lock(mutex_);
    ++changes_;
}

void Library::attach(const std::shared_ptr<Runtime>& runtime) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(runtimes_, [](const std::weak_ptr<Runtime>& weak) { return weak.expired(); });
        runtimes_.push_back(runtime);
    }
    // Runs after the lock is released, because refreshAll takes the same non-recursive mutex.
    refreshAll();
}

std::vector<std::shared_ptr<Runtime>> Library::runtimes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Runtime>> alive;
    for (const auto& weak : runtimes_)
        if (auto runtime = weak.lock())
            alive.push_back(std::move(runtime));
    return alive;
}

void Library::refreshAll() {
    Options options;
    int32_t configuredDefault = 0;
    bool hasFaces = false;
    bool rulerPresent = false;
    try {
        const Store profiles = store();
        options = profiles.options();
        for (const Profile& profile : profiles.list()) {
            if (profile.isDefault)
                configuredDefault = profile.id;
            hasFaces = hasFaces || profile.faceCount > 0;
        }
        const std::filesystem::path folder = rulerDir();
        std::error_code error;
        rulerPresent = !folder.empty() && std::filesystem::is_regular_file(folder / "meta.txt", error);
    } catch (...) {
        // With no root set, store() throws and lands here, so the runtimes get default options and
        // an unavailable ruler, which turns recognition off.
        options = Options{};
        configuredDefault = 0;
        hasFaces = false;
        rulerPresent = false;
    }
    for (const auto& runtime : runtimes())
        runtime->configure(options, configuredDefault, hasFaces, rulerPresent);
}

Gallery galleryOf(const Store& store) {
    Gallery gallery;
    for (const Profile& profile : store.list()) {
        GalleryEntry entry;
        entry.profileId = profile.id;
        if (profile.faceCount > 0) {
            try {
                entry.samples = store.readFaces(profile.id);
            } catch (...) {
                entry.samples.clear();
            }
        }
        // A profile without samples still gets its entry.
        gallery.entries.push_back(std::move(entry));
    }
    return gallery;
}

std::shared_ptr<const Gallery> Library::gallery() {
    std::filesystem::path root;
    uint64_t changes = 0;
    {
        std::lock_guard lock(mutex_);
        if (gallery_ && galleryChanges_ == changes_)
            return gallery_;
        root = root_;
        changes = changes_;
    }
    auto built = std::make_shared<Gallery>();
    if (!root.empty())
        *built = galleryOf(Store(root));
    std::lock_guard lock(mutex_);
    // Of two threads building for the same count, the first to store wins and the other returns
    // that gallery. Starting from count 1, the first build gets stamp 2; after changed() the count
    // is 2 and the rebuild gets stamp 3.
    if (!gallery_ || galleryChanges_ < changes) {
        built->stamp = ++galleryCounter_;
        gallery_ = std::move(built);
        galleryChanges_ = changes;
    }
    return gallery_;
}

} // namespace orvane::anchor
