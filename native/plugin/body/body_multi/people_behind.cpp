// Duplicate entries and the factor of people standing behind others.

#include "body/body_multi/people_behind.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

// Gives the first two values as x and y. A missing name throws from at() and a short list from the
// check below, both as std::out_of_range, so callers have one exception type to handle.
Pt pointOf(const Params& p, const char* name) {
    const std::vector<double>& v = p.fields.at(name).values;
    if (v.size() < 2)
        throw std::out_of_range(std::string("field ") + name + " has too few values");
    return {v[0], v[1]};
}

double distance(Pt a, Pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Both distances must be strictly below the threshold: with scales 100 and 50 it is 30, so necks
// 29 apart can match while necks exactly 30 apart cannot.
bool duplicates(const Params& a, const Params& b) {
    const double threshold = 0.6 * std::min(a.num("s"), b.num("s"));
    return distance(pointOf(a, "n"), pointOf(b, "n")) < threshold &&
           distance(pointOf(a, "head_c"), pointOf(b, "head_c")) < threshold;
}

} // namespace

void weighDuplicatesAndBehind(std::vector<std::int32_t>& ids, std::vector<Params>& params, const FrontMap& relations) {
    if (params.size() < 2 || ids.size() != params.size())
        return;
    std::vector<std::size_t> kept;
    // Entries are compared only with those already kept, so a dropped entry cannot drop another:
    // if B duplicates A, and C duplicates B but not A, both A and C stay.
    for (std::size_t i = 0; i < params.size(); ++i) {
        const bool dropped =
            std::any_of(kept.begin(), kept.end(), [&](std::size_t k) { return duplicates(params[i], params[k]); });
        if (!dropped)
            kept.push_back(i);
    }
    std::vector<std::int32_t> keptIds;
    std::vector<Params> keptParams;
    for (const std::size_t r : kept) {
        double factor = 1.0;
        for (const std::size_t u : kept) {
            if (u == r)
                continue;
            const std::int32_t lo = std::min(ids[r], ids[u]);
            const std::int32_t hi = std::max(ids[r], ids[u]);
            const auto v = relations.find({lo, hi});
            if (v == relations.end() || v->second < 0)
                continue;
            // Value 0 puts the lower id behind and 1 the higher: for key {3, 7} with value 1,
            // person 7 is behind.
            const bool behind = ids[r] == lo ? v->second == 0 : v->second == 1;
            // Taking the minimum rather than a product keeps the factor at 0.6 however many people
            // stand in front.
            if (behind)
                factor = std::min(factor, 0.6);
        }
        Params entry = params[r];
        entry.weight *= factor;
        entry.fields["pair"] = Field{'P', {factor}};
        keptIds.push_back(ids[r]);
        keptParams.push_back(std::move(entry));
    }
    ids = std::move(keptIds);
    params = std::move(keptParams);
}

} // namespace body_multi
