#include "profiles/anchor_library.h"

#include "profiles/anchor_runtime.h"

#include <stdexcept>

namespace orvane::anchor {

std::vector<ProfileEntry> Store::list() const { return {}; }

Profile Store::load(int32_t id) const {
    if (id < 1 || id > 9999)
        throw std::runtime_error("主播档案编号无效");
    throw std::runtime_error("主播档案不存在或无法读取");
}

StoreOptions Store::options() const { return {}; }

Library& Library::instance() {
    static Library library;
    return library;
}

void Library::setRoot(const std::filesystem::path& root) {
    std::lock_guard lock(mutex_);
    if (root != root_) {
        root_ = root;
        ++changes_;
    }
}

void Library::setRulerDir(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    if (dir != rulerDir_)
        rulerDir_ = dir;
}

void Library::attach(const std::shared_ptr<Runtime>& runtime) {
    std::lock_guard lock(mutex_);
    std::erase_if(runtimes_, [](const std::weak_ptr<Runtime>& weak) { return weak.expired(); });
    runtimes_.push_back(runtime);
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

uint64_t Library::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

Profile neutralProfile() { return Profile{kNeutralProfileId, "中性", {}, {}}; }

namespace {

// Which scope a person-following key belongs to (0: the key does not follow the person).
uint32_t scopeOfKey(const std::string& key) {
    static const char* const beauty[] = {"smooth", "whiten", "uniform", "degray", "deyellow", "shine", "undereye", "teeth", "clarity"};
    for (const char* prefix : beauty)
        if (key.rfind(prefix, 0) == 0)
            return 1;
    if (key.rfind("face_", 0) == 0)
        return 2;
    if (key.rfind("makeup_", 0) == 0)
        return 4;
    static const char* const body[] = {"body_", "waist", "shoulder_", "small_head", "hip", "arm_slim", "bust"};
    for (const char* prefix : body)
        if (key.rfind(prefix, 0) == 0)
            return 8;
    return 0;
}

} // namespace

Values mergeProfile(const Values& values, const Profile& profile, uint32_t scope) {
    Values merged = values;
    for (const auto& [key, value] : profile.values) {
        auto it = merged.find(key);
        if (it != merged.end() && (scopeOfKey(key) & scope) != 0)
            it->second = value;
    }
    return merged;
}

void startShotSelfTest() {}

} // namespace orvane::anchor
