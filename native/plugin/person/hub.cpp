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

void Hub::publish(const void* owner, const Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    const auto entry = snapshots_.find(owner);
    if (entry == snapshots_.end())
        return;
    // Copy-assignment reuses the entry's vectors: no allocation once they are large enough.
    entry->second.snapshot = snapshot;
    entry->second.published = true;
    newest_ = owner;
}

void Hub::detach(const void* owner) {
    std::map<const void*, Entry>::node_type node; // freed after the lock
    std::lock_guard lock(mutex_);
    const auto entry = snapshots_.find(owner);
    if (entry != snapshots_.end())
        node = snapshots_.extract(entry);
    if (newest_ == owner)
        newest_ = nullptr;
}

bool Hub::newestInto(Snapshot& out) const {
    std::lock_guard lock(mutex_);
    if (!newest_)
        return false;
    const auto entry = snapshots_.find(newest_);
    if (entry == snapshots_.end() || !entry->second.published)
        return false;
    out = entry->second.snapshot;
    return true;
}

std::shared_ptr<const Snapshot> Hub::newest() const {
    auto copy = std::make_shared<Snapshot>();
    return newestInto(*copy) ? copy : nullptr;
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
