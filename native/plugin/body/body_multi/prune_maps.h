#pragma once
// Age-based pruning of the multi-person per-id caches: entries that carry their own time, and
// entries judged by the last time their id was seen. Both walk the map once in key order.

#include <cstdint>
#include <map>

namespace body_multi {

// Erases the entries whose stored time (`timeOf(value)`) lies more than `maxAge` before `now`;
// returns how many.
template <typename Map, typename TimeOf>
std::uint64_t pruneOlder(Map& m, double now, double maxAge, TimeOf&& timeOf) {
    std::uint64_t erased = 0;
    for (auto it = m.begin(); it != m.end();) {
        if (now - timeOf(it->second) > maxAge) {
            it = m.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

// Erases the entries whose id `keep` does not keep and that were not seen within `maxAge` before
// `now` (or never); returns how many.
template <typename Map, typename Keep>
std::uint64_t pruneByLast(Map& m, const std::map<std::int32_t, double>& lastSeen, double now, double maxAge,
                          Keep&& keep) {
    std::uint64_t erased = 0;
    for (auto it = m.begin(); it != m.end();) {
        bool drop = false;
        if (!keep(it->first)) {
            const auto seen = lastSeen.find(it->first);
            drop = seen == lastSeen.end() || now - seen->second > maxAge;
        }
        if (drop) {
            it = m.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

} // namespace body_multi
