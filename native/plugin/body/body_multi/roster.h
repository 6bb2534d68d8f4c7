#pragma once
// The person roster of multi-person shaping: keeps identities continuous across track jumps and
// short losses (aliases and phantoms), and makes every change gradual (presence levels, probation
// ramps of new trackers, fading phantoms that keep a lost person's last parameters, masks and
// front/back relations). Used only on the field thread; no lock.
//
// P is the per-person parameter record (members `weight` and `hidden`); M is a copyable,
// reference-counted mask handle that may be empty.

#include "body/body_multi/front_order.h"
#include "body/body_multi/person_tracker.h"
#include "body/body_multi/pose_types.h"
#include "shared/float_planes/resize_area.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace body_multi {

// One person of the current frame as the roster sees it; the roster may rewrite `id`.
struct RosterPerson {
    std::int32_t id = 0;
    Pt shoulderL, shoulderR; // landmarks 11 and 12
    Pt hipL, hipR;           // landmarks 23 and 24
};

// The relation of a key read the other way round.
inline std::int8_t reversedFront(std::int8_t v) {
    return v == 1 ? std::int8_t{0} : (v == 0 ? std::int8_t{1} : v);
}

template <typename P, typename M>
class Roster {
public:
    struct LastXY {
        std::int32_t id = 0;
        double t = 0.0;
        double x = 0.0;
        double y = 0.0;
    };
    struct Pres {
        double level = 1.0;
        double seen = 0.0;
        double since = 0.0;
    };
    struct Prob {
        double start = 0.0;
        double delay = 0.0;
        double ramp = 0.0;
    };
    struct LastP {
        std::int32_t id = 0;
        double t = 0.0;
        P params;
    };
    struct Phantom {
        std::int32_t id = 0;
        P params;
        double born = 0.0;
        double hold = 0.0;
        double level = 1.0;
        M mask;
        M mask2;
        FrontMap fronts;
    };
    struct PhMask {
        std::int32_t id = 0;
        M mask;
        M mask2;
    };
    struct MaskRec {
        M mask;
        std::optional<std::pair<double, M>> second;
    };

    std::map<std::int32_t, std::int32_t> alias; // track id -> the older id the person keeps
    std::vector<LastXY> lastPos;                // in order of first appearance
    std::vector<Phantom> phantoms;              // in order of creation
    std::map<std::int32_t, Pres> pres;
    std::map<std::int32_t, Prob> prob;
    std::vector<LastP> last;
    std::set<std::int32_t> prevIds;
    FrontMap fronts;
    double lastChange = -1e9;
    std::int32_t nextPhantomId = 0;

    // The identity check of one frame. Returns the ids whose tracks jumped (the caller drops their
    // trackers); rewrites the ids of people who take over a vanished person's id; removes jumped ids
    // from `tracked`. A track jumped when it moved far since the last frame while no other person
    // of the frame moved the same way: a picture that jumps moves everyone alike, whereas a track
    // that slid onto someone else, or two that exchanged places, move unlike the others.
    // `seenAt(id)` -> optional<double>, `maskOf(id)` -> optional<MaskRec>.
    template <typename SeenAt, typename MaskOf>
    std::vector<std::int32_t> antiSwap(double t, std::vector<RosterPerson>& persons, std::set<std::int32_t>& tracked,
                                       SeenAt&& seenAt, MaskOf&& maskOf);

    // A tracker was made for `id`; `count` trackers exist now.
    void onNewTracker(std::int32_t id, double t, std::uint64_t count);

    // The probation gate of `id` (0..1); forgets the probation once it is fully open.
    double probGate(std::int32_t id, double t);

    // Appends the live phantoms to `ids` and `params`, sets one presence gate per final id, and
    // appends the phantoms' masks.
    template <typename MaskOf>
    void presence(double t, std::vector<std::int32_t>& ids, std::vector<P>& params, std::vector<double>& gates,
                  std::vector<PhMask>& masks, MaskOf&& maskOf);

    // The relations of the last commit that involve `id`.
    FrontMap frontsOf(std::int32_t id) const;

    // Adds the phantoms' relations to `out` where it has none for the key yet.
    void mergeFronts(FrontMap& out) const;

    // Stores the frame's live people and relations (ids and params of equal length).
    void commit(double t, const std::vector<std::int32_t>& ids, const std::vector<P>& params,
                const FrontMap& relations);

    // Bounds the per-id state of a long stream: forgets positions, presence levels, finished
    // probations and aliases of ids that own no tracker (`hasTracker(id)` false) and have not been
    // seen for more than `maxAge` seconds. Positions of ids seen within the last 0.5 s stay, so the
    // identity check is unaffected.
    template <typename HasTracker>
    void prune(double t, double maxAge, HasTracker&& hasTracker);

private:
    template <typename MaskOf>
    void jumpPhantom(std::int32_t id, double t, MaskOf&& maskOf);

    static M secondMask(const MaskRec& rec, double t) {
        if (rec.second && t - rec.second->first < 0.6)
            return rec.second->second;
        return rec.mask;
    }
    static double smoothstep(double x) {
        const double g = std::clamp(x, 0.0, 1.0);
        return g * g * (3.0 - 2.0 * g);
    }
    bool isPhantom(std::int32_t id) const {
        return std::any_of(phantoms.begin(), phantoms.end(), [id](const Phantom& p) { return p.id == id; });
    }
};

namespace roster_detail {

inline Pt mid(Pt a, Pt b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}
inline double distance(Pt a, Pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
// The shoulder midpoint and the body scale of one person.
inline std::pair<Pt, double> centreAndScale(const RosterPerson& r) {
    const Pt c = mid(r.shoulderL, r.shoulderR);
    const double s = std::max({1.0, distance(r.shoulderL, r.shoulderR), 0.62 * distance(c, mid(r.hipL, r.hipR))});
    return {c, s};
}

// Of two people's moves since the last frame, how far apart they are for them still to count as
// one move of the picture, in the moving person's scales.
inline constexpr double kCommonMove = 0.3;

} // namespace roster_detail

template <typename P, typename M>
template <typename SeenAt, typename MaskOf>
std::vector<std::int32_t> Roster<P, M>::antiSwap(double t, std::vector<RosterPerson>& persons,
                                                 std::set<std::int32_t>& tracked, SeenAt&& seenAt, MaskOf&& maskOf) {
    std::vector<std::int32_t> jumped;
    if (persons.size() >= 2 || tracked.size() >= 2) {
        std::set<std::int32_t> current;
        for (const RosterPerson& r : persons)
            current.insert(r.id);
        // Each tracked person's move since a recent last frame.
        std::vector<std::optional<Pt>> moves;
        moves.reserve(persons.size());
        for (const RosterPerson& r : persons) {
            const auto entry =
                std::find_if(lastPos.begin(), lastPos.end(), [&](const LastXY& e) { return e.id == r.id; });
            const Pt c = roster_detail::mid(r.shoulderL, r.shoulderR);
            if (tracked.count(r.id) != 0 && entry != lastPos.end() && t - entry->t < 0.1)
                moves.push_back(Pt{c.x - entry->x, c.y - entry->y});
            else
                moves.push_back(std::nullopt);
        }
        const auto movedAlike = [&](std::size_t i, double s) {
            for (std::size_t j = 0; j < persons.size(); ++j)
                if (j != i && moves[j] &&
                    roster_detail::distance(*moves[i], *moves[j]) <= roster_detail::kCommonMove * s)
                    return true;
            return false;
        };
        for (std::size_t i = 0; i < persons.size(); ++i) {
            RosterPerson& r = persons[i];
            const auto [c, s] = roster_detail::centreAndScale(r);
            if (tracked.count(r.id) != 0) {
                if (persons.size() < 2 || !moves[i])
                    continue;
                if (std::hypot(moves[i]->x, moves[i]->y) > 0.8 * s && !movedAlike(i, s)) {
                    tracked.erase(r.id);
                    jumped.push_back(r.id);
                    lastChange = t;
                    jumpPhantom(r.id, t, maskOf);
                }
                continue;
            }
            double best = 0.6 * s;
            std::optional<std::int32_t> taken;
            for (const LastXY& e : lastPos) {
                if (current.count(e.id) != 0 || tracked.count(e.id) == 0)
                    continue;
                const std::optional<double> seen = seenAt(e.id);
                if (!seen || !(t - *seen < 0.5))
                    continue;
                const double d = roster_detail::distance({e.x, e.y}, c);
                if (d < best) {
                    best = d;
                    taken = e.id;
                }
            }
            if (taken) {
                alias[r.id] = *taken;
                r.id = *taken;
                current.insert(*taken);
            }
        }
    }
    for (const RosterPerson& r : persons) {
        const Pt c = roster_detail::mid(r.shoulderL, r.shoulderR);
        const auto entry = std::find_if(lastPos.begin(), lastPos.end(), [&](const LastXY& e) { return e.id == r.id; });
        if (entry == lastPos.end())
            lastPos.push_back({r.id, t, c.x, c.y});
        else
            *entry = {r.id, t, c.x, c.y};
    }
    std::set<std::int32_t> now;
    for (const RosterPerson& r : persons)
        now.insert(r.id);
    if (prevIds.size() >= 2 &&
        std::any_of(prevIds.begin(), prevIds.end(), [&](std::int32_t id) { return now.count(id) == 0; }))
        lastChange = t;
    prevIds = std::move(now);
    return jumped;
}

template <typename P, typename M>
template <typename MaskOf>
void Roster<P, M>::jumpPhantom(std::int32_t id, double t, MaskOf&& maskOf) {
    const auto r = std::find_if(last.begin(), last.end(), [id](const LastP& e) { return e.id == id; });
    if (r == last.end())
        return;
    const std::optional<MaskRec> masks = maskOf(id);
    if (!masks)
        return;
    if (!(t - r->t < 0.1 && r->params.weight > 0.01))
        return;
    const std::int32_t p = --nextPhantomId;
    FrontMap phantomFronts;
    for (const auto& [key, v] : fronts) {
        if (key.first == id)
            phantomFronts.insert_or_assign(FrontKey{p, key.second}, v);
        else if (key.second == id)
            phantomFronts.insert_or_assign(FrontKey{p, key.first}, reversedFront(v));
    }
    const auto own = pres.find(id);
    const Pres copied = own != pres.end() ? own->second : Pres{1.0, t, t};
    const double since = own != pres.end() ? own->second.since : t;
    pres[p] = copied;
    phantoms.push_back(Phantom{p, r->params, t, std::min(1.5, std::max(0.0, t - since)), 1.0, masks->mask,
                               secondMask(*masks, t), std::move(phantomFronts)});
    pres.erase(id);
    last.erase(r);
    lastChange = t;
}

template <typename P, typename M>
void Roster<P, M>::onNewTracker(std::int32_t id, double t, std::uint64_t count) {
    if (count < 2)
        return;
    prob[id] = t - lastChange < 2.0 ? Prob{t, 1.0, 0.5} : Prob{t, 0.2, 0.3};
}

template <typename P, typename M>
double Roster<P, M>::probGate(std::int32_t id, double t) {
    const auto it = prob.find(id);
    if (it == prob.end())
        return 1.0;
    const double g = smoothstep((t - it->second.start - it->second.delay) / it->second.ramp);
    if (g >= 1.0)
        prob.erase(it);
    return g;
}

template <typename P, typename M>
template <typename MaskOf>
void Roster<P, M>::presence(double t, std::vector<std::int32_t>& ids, std::vector<P>& params,
                            std::vector<double>& gates, std::vector<PhMask>& masks, MaskOf&& maskOf) {
    const std::set<std::int32_t> current(ids.begin(), ids.end());

    for (const std::int32_t id : ids) {
        const auto it = pres.find(id);
        if (it != pres.end() && (t - it->second.seen <= 0.2 || isPhantom(id))) {
            it->second.level = 1.0;
            it->second.seen = t;
        } else {
            pres[id] = Pres{1.0, t, t};
        }
        const auto ph = std::find_if(phantoms.begin(), phantoms.end(), [id](const Phantom& p) { return p.id == id; });
        if (ph != phantoms.end())
            phantoms.erase(ph);
    }

    if (!ids.empty()) {
        for (const LastP& r : last) {
            if (current.count(r.id) != 0 || isPhantom(r.id) || !(t - r.t < 0.1))
                continue;
            const std::optional<MaskRec> rec = maskOf(r.id);
            if (!rec)
                continue;
            const auto own = pres.find(r.id);
            const double hold = own != pres.end() ? std::min(1.5, std::max(0.0, r.t - own->second.since)) : 0.0;
            const double level = own != pres.end() ? own->second.level : 1.0;
            phantoms.push_back(Phantom{r.id, r.params, t, hold, level, rec->mask, secondMask(*rec, t), frontsOf(r.id)});
        }
    }

    for (std::size_t i = 0; i < phantoms.size();) {
        Phantom& ph = phantoms[i];
        auto it = pres.find(ph.id);
        if (it == pres.end())
            it = pres.emplace(ph.id, Pres{1.0, t, t}).first;
        Pres& level = it->second;
        if (t - ph.born > ph.hold)
            level.level = std::max(0.0, level.level - 2.0 * (t - level.seen));
        level.seen = t;
        if (current.empty() || (level.level <= 0.0 && (t - ph.born > ph.hold + 0.5 + 0.8 || ph.level < 0.3))) {
            pres.erase(it);
            phantoms.erase(phantoms.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ids.push_back(ph.id);
        P out = ph.params;
        out.weight *= std::max(0.0, 1.0 - (t - ph.born) / 0.15);
        out.hidden = true;
        params.push_back(std::move(out));
        masks.push_back(PhMask{ph.id, ph.mask, ph.mask2});
        ++i;
    }

    gates.clear();
    for (const std::int32_t id : ids)
        gates.push_back(smoothstep(pres.at(id).level));
}

template <typename P, typename M>
FrontMap Roster<P, M>::frontsOf(std::int32_t id) const {
    FrontMap out;
    for (const auto& [key, v] : fronts)
        if (key.first == id || key.second == id)
            out.emplace_hint(out.end(), key, v);
    return out;
}

template <typename P, typename M>
void Roster<P, M>::mergeFronts(FrontMap& out) const {
    for (const Phantom& ph : phantoms)
        for (const auto& [key, v] : ph.fronts)
            out.emplace(key, v);
}

template <typename P, typename M>
void Roster<P, M>::commit(double t, const std::vector<std::int32_t>& ids, const std::vector<P>& params,
                          const FrontMap& relations) {
    last.clear();
    const std::size_t n = std::min(ids.size(), params.size());
    last.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        last.push_back(LastP{ids[i], t, params[i]});
    if (&relations != &fronts)
        fronts = relations;
}

template <typename P, typename M>
template <typename HasTracker>
void Roster<P, M>::prune(double t, double maxAge, HasTracker&& hasTracker) {
    std::erase_if(lastPos, [&](const LastXY& e) { return !(t - e.t <= 0.5) && !hasTracker(e.id); });
    for (auto it = pres.begin(); it != pres.end();) {
        if (t - it->second.seen > maxAge && !hasTracker(it->first) && !isPhantom(it->first))
            it = pres.erase(it);
        else
            ++it;
    }
    // A probation that ended long ago has gate 1, the same as no probation.
    std::erase_if(prob, [&](const auto& entry) {
        const Prob& p = entry.second;
        return t - p.start - p.delay - p.ramp > maxAge;
    });
    // An alias is in use while the person under it is seen: their presence is refreshed.
    std::erase_if(alias, [&](const auto& entry) {
        const std::int32_t target = entry.second;
        return !hasTracker(target) && !hasTracker(entry.first) && pres.count(target) == 0;
    });
}

// The system's roster: parameters by field name, masks as shared cell grids.
using PersonRoster = Roster<Params, std::shared_ptr<const Grid>>;
extern template class Roster<Params, std::shared_ptr<const Grid>>;

} // namespace body_multi
