// The person hub: per-owner snapshots, the newest publisher and the enrolled-person provider.
#include "person/hub.h"

#include <utility>

namespace ov::base::impl {

Hub& Hub::instance() {
    static Hub hub;
    return hub;
}

void Hub::attach(const void* owner, PersonProvider provider) {
    std::lock_guard lock(mutex_);
    snapshots_.try_emplace(owner);
    if (provider)
        provider_ = std::move(provider);
}

void Hub::publish(const void* owner, Snapshot snapshot) {
    auto shared = std::make_shared<const Snapshot>(std::move(snapshot));
    std::shared_ptr<const Snapshot> previous; // released after the lock
    std::lock_guard lock(mutex_);
    const auto entry = snapshots_.find(owner);
    if (entry == snapshots_.end())
        return;
    previous = std::exchange(entry->second, std::move(shared));
    newest_ = owner;
}

void Hub::detach(const void* owner) {
    std::shared_ptr<const Snapshot> previous;
    std::lock_guard lock(mutex_);
    const auto entry = snapshots_.find(owner);
    if (entry != snapshots_.end()) {
        previous = std::move(entry->second);
        snapshots_.erase(entry);
    }
    if (newest_ == owner)
        newest_ = nullptr;
}

std::shared_ptr<const Snapshot> Hub::newest() const {
    std::lock_guard lock(mutex_);
    if (!newest_)
        return nullptr;
    const auto entry = snapshots_.find(newest_);
    return entry == snapshots_.end() ? nullptr : entry->second;
}

std::vector<PersonInfo> Hub::people() const {
    PersonProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = provider_;
    }
    if (!provider)
        return {};
    try {
        return provider();
    } catch (...) {
        return {};
    }
}

std::size_t Hub::owners() const {
    std::lock_guard lock(mutex_);
    return snapshots_.size();
}

} // namespace ov::base::impl
