#include "profiles/anchor_library.h"

#include "profiles/anchor_runtime.h"

#include <stdexcept>

namespace orvane::anchor {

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

void startShotSelfTest() {}

} // namespace orvane::anchor
