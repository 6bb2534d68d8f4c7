// Contact attenuation maps with fading refinement, rate limits and relaxation.

#include "body/body_multi/attenuation_maps.h"

#include "body/body_multi/contact_maps.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace body_multi {

namespace {

// Gives null both for an id without an entry and for an entry that holds no grid, so callers need
// a single test. The pointer does not own the grid.
const Grid* find(const GridById& grids, std::int32_t id) {
    const auto it = grids.find(id);
    return it == grids.end() ? nullptr : it->second.get();
}

// The result points into `frame` and `extra`, so both must outlive it. The probability grid is
// preferred and the owned mask is the fallback; `mask` stays null when the person has neither.
ContactIn contactIn(const KMapPerson& p, const OutFrame& frame, const std::map<std::int32_t, Grid>& extra) {
    ContactIn in;
    in.scale = p.scale;
    in.precise = false;
    in.mask = find(frame.probs, p.id);
    if (in.mask == nullptr)
        in.mask = find(frame.masks, p.id);
    if (const auto it = extra.find(p.id); it != extra.end())
        in.extra = &it->second;
    return in;
}

Front frontOver(std::span<const KMapPerson> people, std::span<const std::size_t> members, const FrontMap& relations) {
    std::vector<std::int32_t> ids;
    for (const std::size_t i : members)
        ids.push_back(people[i].id);
    return frontOf(ids, relations);
}

// The cell-wise maximum of a's pairwise grids with the other members.
std::optional<Grid> pairMaximum(std::int32_t a, std::span<const KMapPerson> people,
                                std::span<const std::size_t> members, const PairGrids& pairMasks) {
    std::optional<Grid> out;
    for (const std::size_t b : members) {
        if (people[b].id == a)
            continue;
        const auto it = pairMasks.find({a, people[b].id});
        if (it == pairMasks.end() || !it->second)
            continue;
        const Grid& g = *it->second;
        if (!out) {
            // A copy, so that the maxima below are written to it and not to the pairwise grid held
            // by the map.
            out = g;
            continue;
        }
        if (g.width != out->width || g.height != out->height || g.data.size() != out->data.size())
            throw std::invalid_argument("contact_pair_size");
        for (std::size_t i = 0; i < g.data.size(); ++i)
            out->data[i] = std::max(out->data[i], g.data[i]);
    }
    return out;
}

// K' = K x c + K2 x (1 - c) for every person with a non-empty map while someone is fading.
std::vector<Grid> refineForFading(const std::vector<Grid>& k, std::span<const KMapPerson> people,
                                  const FrontMap& relations, const PairGrids& pairMasks, const OutFrame& frame) {
    std::vector<Grid> out = k;
    for (std::size_t a = 0; a < people.size(); ++a) {
        std::optional<double> c;
        for (std::size_t b = 0; b < people.size(); ++b)
            if (b != a && people[b].gate < 1.0 && (!c || people[b].gate > *c))
                c = people[b].gate;
        if (!c || k[a].data.empty())
            continue;
        // The person and the others who are fully present, with `own` as the person's place among
        // them. With gates 1, 0.4 and 1 and a = 2, members is {0, 2} and own is 1.
        std::vector<std::size_t> members;
        std::size_t own = 0;
        for (std::size_t b = 0; b < people.size(); ++b) {
            if (b == a)
                own = members.size();
            if (b == a || people[b].gate >= 1.0)
                members.push_back(b);
        }
        // Built from the pairs with the remaining members only, so contact with fading people
        // drops out. The other members get no extra grid, as only the map at `own` is read
        // afterwards.
        std::map<std::int32_t, Grid> extra;
        if (std::optional<Grid> pairs = pairMaximum(people[a].id, people, members, pairMasks))
            extra.emplace(people[a].id, std::move(*pairs));
        std::vector<ContactIn> ins;
        for (const std::size_t b : members)
            ins.push_back(contactIn(people[b], frame, extra));
        const Front front = frontOver(people, members, relations);
        const std::vector<Grid> without = contactK(ins, &front);
        const Grid& k2 = without[own];
        if (!k2.data.empty() && k2.data.size() != k[a].data.size())
            throw std::invalid_argument("contact_map_size");
        const float cf = static_cast<float>(*c);
        for (std::size_t i = 0; i < k[a].data.size(); ++i) {
            // An empty K2 counts as 1, free of contact: a cell at 0.4 with c = 0.25 becomes 0.4 x
            // 0.25 + 0.75 = 0.85.
            const float other = k2.data.empty() ? 1.0f : k2.data[i];
            out[a].data[i] = k[a].data[i] * cf + other * (1.0f - cf);
        }
    }
    return out;
}

// One step towards 1: 2 % of the remaining distance plus 0.001, at most dt/3 and never past 1.
// From 0.5 with dt = 0.04 the step gives 0.511, under the cap of 0.5133. With dt = 0 the cap
// equals the held value, so nothing moves.
template <typename T>
T relaxed(T held, T dt) {
    const T cap = std::min(T(1), held + dt / T(3));
    return std::min(std::max(T(0), T(1) - held) * T(0.02) + held + T(0.001), cap);
}

// The age of a held map; a clock that went backwards counts as no time.
std::optional<double> freshAge(const KMapHold& hold, std::int32_t id, double t) {
    const auto it = hold.find(id);
    if (it == hold.end())
        return std::nullopt;
    const double dt = t - it->second.first;
    // Written as a negation so that a NaN age is refused too.
    if (!(dt < 0.1))
        return std::nullopt;
    return std::max(0.0, dt);
}

void severalPeople(double t, std::span<const KMapPerson> people, const FrontMap& relations, const PairGrids& pairMasks,
                   OutFrame& frame, KMapHold& hold, std::map<std::int32_t, double>& relax) {
    const std::map<std::int32_t, Grid> noExtra;
    std::vector<ContactIn> ins;
    for (const KMapPerson& p : people) {
        ContactIn in = contactIn(p, frame, noExtra);
        // Replaces the null left by the empty map: with everyone included, the frame's merged
        // contact grid is used.
        in.extra = find(frame.contacts, p.id);
        ins.push_back(in);
    }
    std::vector<std::size_t> all(people.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const Front front = frontOver(people, all, relations);
    std::vector<Grid> k = contactK(ins, &front);
    if (std::any_of(people.begin(), people.end(), [](const KMapPerson& p) { return p.gate < 1.0; }))
        k = refineForFading(k, people, relations, pairMasks, frame);

    // Company ends any relaxation under way, so a person left alone later gets a new start time.
    relax.clear();
    for (std::size_t w = 0; w < people.size(); ++w) {
        const Grid& grid = k[w];
        if (grid.data.empty())
            continue;
        KMap map{grid.width, grid.height, false, std::vector<double>(grid.data.begin(), grid.data.end())};
        const std::int32_t id = people[w].id;
        const std::optional<double> dt = freshAge(hold, id, t);
        // Without a recent map of the same cell count there is nothing to limit against, and the
        // new map is taken as it is.
        if (dt && hold.at(id).second.values.size() == map.values.size()) {
            const std::vector<double>& held = hold.at(id).second.values;
            for (std::size_t i = 0; i < map.values.size(); ++i)
                map.values[i] = limitContact(held[i], map.values[i], *dt);
            // Tells lonePerson to take its first relaxing step in double; the map it stores is
            // unmarked, so later steps run in float.
            map.limited = true;
        }
        // The copy into `hold` must come before the move below empties the map.
        hold[id] = {t, map};
        frame.kmaps[id] = std::move(map);
    }
}

void lonePerson(double t, const KMapPerson& person, OutFrame& frame, KMapHold& hold,
                std::map<std::int32_t, double>& relax) {
    const std::optional<double> dt = freshAge(hold, person.id, t);
    // `hold` is left as it was, so the held map keeps ageing and can no longer be resumed after
    // 0.1 s.
    if (person.hidden || !dt)
        return;
    if (relax.count(person.id) == 0) {
        relax.clear();
        relax[person.id] = t;
    }
    const KMap& held = hold.at(person.id).second;
    KMap map{held.width, held.height, false, held.values};
    // False only if the clock fell behind the start; the values then wait unrelaxed.
    const bool started = t >= relax.at(person.id);
    double lowest = 1.0;
    for (double& v : map.values) {
        if (started) {
            v = held.limited ? relaxed<double>(v, *dt)
                             : static_cast<double>(relaxed<float>(static_cast<float>(v), static_cast<float>(*dt)));
        }
        v = static_cast<double>(static_cast<float>(v));
        lowest = std::min(lowest, v);
    }
    hold[person.id] = {t, map};
    // A map this close to 1 is still held, but no longer written to the frame.
    if (lowest < 0.999)
        frame.kmaps[person.id] = std::move(map);
}

} // namespace

// k1 bounds the fall first, then the rise is limited towards it. Falling from 0.8 to 0.2 with dt =
// 0.03 gives k1 = 0.7, which is the result. Rising from 0.2 to 1 gives up = 0.217, but the dt/3
// cap holds it to 0.21.
double limitContact(double held, double next, double dt) {
    const double k1 = std::max(held - dt / 0.3, next);
    const double up = std::max(0.0, k1 - held) * 0.02 + held + 0.001;
    const double cap = std::min(held + dt / 3.0, k1);
    return std::min(up, cap);
}

void attenuationMaps(double t, std::span<const KMapPerson> people, const FrontMap& relations,
                     const PairGrids& pairMasks, OutFrame& frame, KMapHold& hold,
                     std::map<std::int32_t, double>& relax) {
    // With no people nothing is touched, so held maps and a relaxation start survive an empty
    // frame.
    if (people.size() >= 2)
        severalPeople(t, people, relations, pairMasks, frame, hold, relax);
    else if (people.size() == 1)
        lonePerson(t, people[0], frame, hold, relax);
}

} // namespace body_multi
