#include "person/hub.h"

namespace ov::base::impl {

Hub& Hub::instance() {
    static Hub hub;
    return hub;
}

void Hub::attach(const void* owner, PersonProvider provider) {
    std::lock_guard lock(mutex_);
    owners_.insert(owner);
    if (provider)
        provider_ = std::move(provider);
}

void Hub::detach(const void* owner) {
    std::lock_guard lock(mutex_);
    owners_.erase(owner);
    if (lastPublisher_ == owner)
        lastPublisher_ = nullptr;
}

size_t Hub::owners() const {
    std::lock_guard lock(mutex_);
    return owners_.size();
}

std::vector<PersonInfo> Hub::enrolled() const {
    PersonProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = provider_;
    }
    return provider ? provider() : std::vector<PersonInfo>{};
}

} // namespace ov::base::impl
