/*
 * Keeps two snapshots, the look put on the filter and the filter's last report, both reduced by
 * pickPerson so that held compares like with like. A put with written set starts a wait that the
 * next report ends, while forget drops the look but keeps the report.
 */
#include "profiles/look_hold.h"

#include "profiles/profile_merge.h"
#include "profiles/scopes.h"

#include <cmath>

namespace orvane::anchor {
namespace {

// NaN is unequal to itself, so without the second test an unchanged NaN would count as a change.
bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void LookHold::put(const Values& settings, const std::string& refine, bool written) {
    known_ = true;
    awaiting_ = written;
    look_ = pickPerson(settings);
    lookRefine_ = refine;
}

void LookHold::forget() {
    known_ = awaiting_ = false;
    look_.clear();
    lookRefine_.clear();
}

void LookHold::report(const Values& settings, const std::string& refine) {
    reported_ = true;
    awaiting_ = false;
    filter_ = pickPerson(settings);
    filterRefine_ = refine;
}

bool LookHold::held(uint32_t mask) const {
    if (!known_ || !reported_ || awaiting_)
        return true;
    for (const auto& [key, value] : look_) {
        if ((scopeOfKey(key) & mask) == 0)
            continue;
        // A key absent from the report is no mismatch; only a reported value that differs is.
        const auto found = filter_.find(key);
        if (found != filter_.end() && !same(found->second, value))
            return false;
    }
    return (mask & kScopeFace) == 0 || lookRefine_ == filterRefine_;
}

} // namespace orvane::anchor
