// The roster frame's people: each person's tracker made, tuned and fed; then their parameters
// through the frontal, fast-movement, probation, duplicate, behind-others, envelope and presence
// gates, their contact grids and attenuation maps, and the hand-over of settled people back to
// their unenveloped values.

#include "body/body_multi/people_behind.h"
#include "body/body_multi/roster_render.h"
#include "body/body_multi/tracker_tuning.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace body_multi {

namespace {

// Feeds each person's tracker, then turns the trackers' state into weighted parameters.
// updateTrackers must run first, because personParams judges freshness by the times it writes.
// personParams walks all trackers, including those of people absent from this frame, and leaves
// private fields such as `_ft`, `_fg` and `frontal0` on gated people. The envelope loop and
// handover read these fields later, so their presence decides who is processed. Phantoms join the
// lists only after the live people are counted, and the contact grids and attenuation maps then
// cover both.
double smoothstep(double x) {
    const double g = std::clamp(x, 0.0, 1.0);
    return g * g * (3.0 - 2.0 * g);
}

Field number(double v) {
    return Field{'P', {v}};
}

Field flag(bool v) {
    return Field{'B', {v ? 1.0 : 0.0}};
}

// The cell-wise maximum of `id`'s pairwise grids with the other listed people; null when none.
GridRef contactOf(std::int32_t id, const std::vector<std::int32_t>& ids, const PairGrids& pairMasks) {
    std::shared_ptr<Grid> out;
    for (const std::int32_t o : ids) {
        if (o == id)
            continue;
        const auto it = pairMasks.find({id, o});
        if (it == pairMasks.end() || !it->second)
            continue;
        const Grid& g = *it->second;
        if (!out) {
            // Copied because the pair grids are shared and constant; the first grid found also
            // sets the size that later ones must match to be merged.
            out = std::make_shared<Grid>(g);
            continue;
        }
        if (g.data.size() != out->data.size())
            continue;
        for (std::size_t i = 0; i < g.data.size(); ++i)
            out->data[i] = std::max(out->data[i], g.data[i]);
    }
    return out;
}

} // namespace

template <typename Tracker>
void Render<Tracker>::updateTrackers(Work& w) {
    const double t = w.t;
    for (std::size_t i = 0; i < w.persons.size(); ++i) {
        const InPerson& person = w.persons[i];
        const std::int32_t id = person.id;
        // Keeps an earlier birth time; only making a new tracker, below, resets it.
        bornAt.try_emplace(id, t);
        if (trackers.count(id) == 0) {
            std::unique_ptr<Tracker> made = trackerFactory();
            if (!made)
                throw std::invalid_argument("roster_tracker_factory");
            // stampCrowd reached only the trackers that existed when it ran, so one made shortly
            // afterwards gets the stamp here and starts with its gate at 0. With a crowd at 10.0,
            // a tracker made at 11.0 qualifies and one made at 11.5 does not.
            if (t - crowd.crowdTime < 1.2) {
                body_shape::Tracker& tr = made->tracker();
                tr.crowdTime = std::max(tr.crowdTime, crowdStamp(crowd.crowdTime));
                tr.crowdGate = 0.0f;
            }
            trackers[id] = std::move(made);
            trackerIds.push_back(id);
            bornAt[id] = t;
            // The new id is already in the list, so the count includes it and the very first
            // tracker is not reported.
            if (trackerIds.size() >= 2)
                roster.onNewTracker(id, t, trackerIds.size());
        }
        Tracker& tracker = trackerOf(id);
        const std::array<double, 2> walls = wallFinder(tracker, person.pts, w.weights[i]);
        tuneForRoster(tracker.tracker(), w.multi(trackerIds.size()), PluginTracker::opts());
        tracker.pendingVis = person.vis;
        // In the previous frame too: the gap since is the worker's, not the person's.
        const auto last = lastUpdate.find(id);
        // Must be read before lastUpdate is overwritten below, otherwise the comparison would see
        // this frame's time. An empty time never matches.
        tracker.tracker().followed = lastFrame && last != lastUpdate.end() && last->second == *lastFrame;
        tracker.update(t, person.pts, w.weights[i], w.trackerMasks[i], walls);
        const auto seen = lastSeen.find(id);
        // Gets the time of the previous sighting, so lastSeen may only be set to t afterwards.
        recordSpeed(speeds[id], tracker.tracker().speed,
                    seen == lastSeen.end() ? std::nullopt : std::optional<double>(seen->second), t);
        lastSeen[id] = t;
        lastUpdate[id] = t;
    }
}

template <typename Tracker>
void Render<Tracker>::personParams(Work& w) {
    const double t = w.t;
    const bool multi = w.multi(trackerIds.size());
    // trackerIds is in creation order; the set gives the ascending id order that the live part of
    // the lists keeps.
    const std::set<std::int32_t> ascending(trackerIds.begin(), trackerIds.end());
    for (const std::int32_t id : ascending) {
        Tracker& tracker = trackerOf(id);
        const body_shape::Tracker& tr = tracker.tracker();
        const auto luEntry = lastUpdate.find(id);
        const std::optional<double> lu = luEntry == lastUpdate.end() ? std::nullopt : luEntry->second;
        const bool fresh = lu && t - *lu < w.current;
        std::optional<Params> made = tracker.params(t, fresh);
        if (!made)
            continue;
        Params p = std::move(*made);
        p.fields["frame"] = Field{'L', {static_cast<double>(width), static_cast<double>(height)}};

        const float g = std::clamp((tr.activity - tr.slowLevel) / (tr.fastLevel - tr.slowLevel), 0.0f, 1.0f);
        // A smooth step from slowLevel to fastLevel, scaled by fastCut. Halfway between the levels
        // g is 0.5 and so is the step, so a fastCut of 0.6 gives q = 0.7.
        const double q = static_cast<double>(1.0f - tr.fastCut * (g * g * (3.0f - 2.0f * g)));
        const auto history = speeds.find(id);
        const std::span<const double> recent =
            history == speeds.end() ? std::span<const double>() : std::span<const double>(history->second);
        const auto [level, factor] = fastLevel.update(id, lu && multi, lu && *lu == t, recent,
                                                      static_cast<double>(tr.motion), static_cast<double>(tr.activity));
        (void)level;
        // Someone with envelope state stays gated after the frame stops being multi-person, until
        // that state is gone.
        const bool gated = multi || envGate.env().count(id) != 0;
        double c = multi && lu ? factor : q;

        const auto ratio = skelRatio.find(id);
        const double frontal = p.num("frontal") * (ratio == skelRatio.end() ? 1.0 : ratio->second);
        // 0 up to a frontal value of 0.35, 0.5 at 0.525 and 1 from 0.7 on.
        const double fg = smoothstep((frontal - 0.35) / 0.35);
        if (gated) {
            p.fields["_ft"] = number(std::max(0.0, c));
            p.fields["_fg"] = number(fg);
            // Saved before frontal is forced to 1, because handover restores it from here.
            p.fields["frontal0"] = p.fields.at("frontal");
            p.fields["frontal"] = number(1.0);
            const auto memory = gateMemory.find(id);
            // Hands the envelope the last value stored while the person was ungated, with its
            // time; kind 'N' means there is none.
            p.fields["_sv"] =
                memory == gateMemory.end() ? Field{'N', {}} : Field{'L', {memory->second.first, memory->second.second}};
            p.fields["_f0"] = number(q);
            p.fields["_multi"] = flag(multi);
            // The fast-movement factor now travels in `_ft` to the envelope gate, so it must not
            // also scale the weight here.
            c = 1.0;
        } else {
            gateMemory[id] = {t, fg * q};
        }
        // Runs for ungated people too, so the filter follows them before its result is needed.
        const double smoothed = shoulderSm.update(id, t, p.num("s"), multi, gated);
        if (gated)
            p.fields["s"] = number(smoothed);
        if (roster.prob.count(id) != 0)
            p.weight *= roster.probGate(id, t);
        // Acts only on gated people, since c equals q for the others. Dividing by q takes that
        // factor out of the weight: 0.56 with q = 0.7 and c = 1 becomes 0.8.
        if (c != q)
            p.weight = c * p.weight / q;
        w.ids.push_back(id);
        w.params.push_back(std::move(p));
    }

    for (const std::int32_t id : w.ids) {
        if (w.out.masks.count(id) != 0)
            continue;
        // Someone without a mask in this frame borrows the held one while it is younger than the
        // currency limit.
        const auto held = maskHold.find(id);
        if (held != maskHold.end() && t - held->second.first < w.current)
            w.out.masks[id] = held->second.second;
    }

    w.relations = order.fronts();
    roster.mergeFronts(w.relations);
    weighDuplicatesAndBehind(w.ids, w.params, w.relations);

    for (std::size_t i = 0; i < w.ids.size(); ++i) {
        Params& p = w.params[i];
        // Only gated people carry `_ft`; the others get no `env` field either, and handover passes
        // them by.
        if (p.fields.count("_ft") == 0)
            continue;
        const double pair = p.fields.count("pair") != 0 ? p.num("pair") : 1.0;
        const Field& sv = p.fields.at("_sv");
        std::optional<std::pair<double, double>> carry;
        if (sv.kind != 'N' && sv.values.size() >= 2)
            carry = std::make_pair(sv.values[0], sv.values[1]);
        const auto born = bornAt.find(w.ids[i]);
        const GateResult r =
            envGate.gate(w.ids[i], t, p.num("_ft"), p.num("_fg"), pair, carry,
                         born == bornAt.end() ? std::nullopt : std::optional<double>(born->second), p.weight);
        p.weight = r.weight;
        p.fields["pair"] = number(r.second);
        p.fields["env"] = number(r.level);
        p.fields["_conv"] = flag(r.flag);
    }
    // Counted before presence can append phantoms, because frame commits just this leading part to
    // the roster.
    w.live = w.ids.size();

    std::vector<Roster::PhMask> phantomMasks;
    roster.presence(t, w.ids, w.params, w.gates, phantomMasks, maskLookup());
    for (const Roster::PhMask& m : phantomMasks) {
        // A phantom without a mask must also clear any entry already stored under its id.
        if (m.mask)
            w.out.masks[m.id] = m.mask;
        else
            w.out.masks.erase(m.id);
        if (m.mask2)
            w.out.probs[m.id] = m.mask2;
        else
            w.out.probs.erase(m.id);
        w.out.contacts.erase(m.id);
    }
    for (std::size_t i = 0; i < w.ids.size(); ++i)
        w.params[i].fields["pres"] = number(w.gates[i]);

    // Rebuilt over the final list, so contact with people who are not listed drops out.
    if (w.ids.size() >= 2)
        for (const std::int32_t id : w.ids) {
            if (GridRef g = contactOf(id, w.ids, pairMasks))
                w.out.contacts[id] = std::move(g);
            else
                w.out.contacts.erase(id);
        }
}

template <typename Tracker>
void Render<Tracker>::contactMaps(Work& w) {
    std::vector<KMapPerson> people;
    people.reserve(w.ids.size());
    for (std::size_t i = 0; i < w.ids.size(); ++i)
        people.push_back(KMapPerson{w.ids[i], w.params[i].num("s"), w.gates[i], w.params[i].hidden});
    attenuationMaps(w.t, people, w.relations, pairMasks, w.out, kHold, kRelax);
}

template <typename Tracker>
void Render<Tracker>::handover(Work& w) {
    for (std::size_t i = 0; i < w.ids.size(); ++i) {
        Params& p = w.params[i];
        if (p.hidden || p.fields.count("env") == 0)
            continue;
        const GateResult r =
            envGate.handover(w.ids[i], w.t, p.weight, p.num("frontal"), p.num("env"), p.num("_multi") != 0.0,
                             p.num("_conv") != 0.0, p.num("_f0"), p.num("frontal0"));
        p.fields["kenv"] = number(r.level);
        // A false flag ends the envelope for this frame's result: the weight is replaced, the
        // saved frontal value returns and `env` is removed. Otherwise only `kenv` is added.
        if (!r.flag) {
            p.weight = r.weight;
            p.fields["frontal"] = p.fields.at("frontal0");
            p.fields.erase("env");
        }
    }
}

// The definitions live in this file, so frame, compiled elsewhere, links only against these
// instantiations.
template void Render<PluginTracker>::updateTrackers(Work&);
template void Render<PluginTracker>::personParams(Work&);
template void Render<PluginTracker>::contactMaps(Work&);
template void Render<PluginTracker>::handover(Work&);

} // namespace body_multi
