#include "profiles/anchor_runtime.h"

namespace orvane::anchor {

bool Runtime::landable(int32_t id, uint32_t ticket) {
    std::lock_guard lock(mutex_);
    if (pending_ == id && ticket == switchEpoch_)
        return true;
    pending_ = applied_;
    return false;
}

void Runtime::abandon(int32_t id) {
    std::lock_guard lock(mutex_);
    if (pending_ == id && pending_ != applied_)
        pending_ = applied_;
}

void Runtime::applied(int32_t id, const std::string&, const Values&, const Values&, const std::string&, uint64_t) {
    std::lock_guard lock(mutex_);
    applied_ = id;
    pending_ = id;
}

void Runtime::manual(int32_t id, double nowSeconds) {
    std::lock_guard lock(mutex_);
    manual_ = id;
    manualAt_ = nowSeconds;
}

Runtime::Status Runtime::status(double) const {
    std::lock_guard lock(mutex_);
    return Status{applied_, false};
}

int32_t Runtime::effectiveDefault() const {
    return 0;
}

uint32_t Runtime::propose(int32_t id) {
    std::lock_guard lock(mutex_);
    pending_ = id;
    return ++switchEpoch_;
}

} // namespace orvane::anchor
