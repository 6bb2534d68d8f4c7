// The roster renderer's trackers, lookups, cache pruning and the order of a frame's stages.

#include "body/body_multi/roster_render.h"

#include "body/body_multi/prune_maps.h"

#include <algorithm>
#include <stdexcept>

namespace body_multi {

namespace {

// Drives a frame through its stages on one Work record: intake settles the ids, grids builds the
// masks the trackers measure on, and the people stages turn tracker state into parameters. The
// time limits are set first, because later stages compare sightings with them. Once the roster has
// committed the live people, the masks are stored for the next frame, the results are moved out
// and old state is pruned. Full-frame buffers circulate through a small pool between frames.
constexpr double kCacheAge = 10.0;

} // namespace

template <typename Tracker>
Render<Tracker>::Render(int w, int h, TrackerFactory factory, WallFinder walls, DepthHook exchange)
    : width(w), height(h), trackerFactory(std::move(factory)), wallFinder(std::move(walls)),
      depthExchange(std::move(exchange)) {
    addTracker(0);
    // An empty time marks a tracker that was never fed; personParams then treats it as not fresh.
    lastUpdate[0] = std::nullopt;
}

template <typename Tracker>
void Render<Tracker>::addTracker(std::int32_t id) {
    // The factory result is checked before either container changes, so a failure leaves trackers
    // and trackerIds in step.
    std::unique_ptr<Tracker> made = trackerFactory();
    if (!made)
        throw std::invalid_argument("roster_tracker_factory");
    trackers[id] = std::move(made);
    trackerIds.push_back(id);
}

// Leaves lastUpdate, speeds and bornAt in place; intake erases lastUpdate itself for ghosts, and
// pruneCaches ages out the rest. An unknown id is harmless.
template <typename Tracker>
void Render<Tracker>::delTracker(std::int32_t id) {
    trackers.erase(id);
    lastSeen.erase(id);
    std::erase(trackerIds, id);
}

template <typename Tracker>
std::function<std::optional<PersonRoster::MaskRec>(std::int32_t)> Render<Tracker>::maskLookup() const {
    // The lambda reads the holds when it is called, not when it is made, and must not outlive the
    // renderer. A held mask without probabilities yields a record whose second part is empty.
    return [this](std::int32_t id) -> std::optional<Roster::MaskRec> {
        const auto owned = maskHold.find(id);
        if (owned == maskHold.end())
            return std::nullopt;
        Roster::MaskRec rec{owned->second.second, std::nullopt};
        if (const auto p = probHold.find(id); p != probHold.end())
            rec.second = std::make_pair(p->second.first, p->second.second);
        return rec;
    };
}

template <typename Tracker>
std::function<std::optional<double>(std::int32_t)> Render<Tracker>::seenAtLookup() const {
    return [this](std::int32_t id) -> std::optional<double> {
        const auto it = lastUpdate.find(id);
        return it == lastUpdate.end() ? std::nullopt : it->second;
    };
}

template <typename Tracker>
void Render<Tracker>::stampCrowd(double t) {
    const double stamp = crowdStamp(t);
    for (const std::int32_t id : trackerIds) {
        body_shape::Tracker& tr = trackerOf(id).tracker();
        // The maximum keeps a later stamp that the tracker already has.
        tr.crowdTime = std::max(tr.crowdTime, stamp);
    }
}

template <typename Tracker>
std::vector<std::int32_t> Render<Tracker>::Work::personIds() const {
    std::vector<std::int32_t> list;
    list.reserve(persons.size());
    for (const InPerson& p : persons)
        list.push_back(p.id);
    return list;
}

template <typename Tracker>
void Render<Tracker>::pruneCaches(double t) {
    // With lastPrune at 20, t = 20.4 returns here, while t = 21 or an earlier t = 5 goes on.
    if (t >= lastPrune && t - lastPrune < 1.0)
        return;
    lastPrune = t;
    const auto timeOf = [](const auto& entry) { return entry.first; };
    pruneOlder(prevMasks, t, kCacheAge, timeOf);
    pruneOlder(maskHold, t, kCacheAge, timeOf);
    pruneOlder(probHold, t, kCacheAge, timeOf);
    pruneOlder(kHold, t, kCacheAge, timeOf);
    pruneOlder(gateMemory, t, kCacheAge, timeOf);
    pruneOlder(pairHold, t, kCacheAge, timeOf);
    const auto hasTracker = [this](std::int32_t id) { return trackers.count(id) != 0; };
    pruneByLast(speeds, lastSeen, t, kCacheAge, hasTracker);
    pruneByLast(bornAt, lastSeen, t, kCacheAge, hasTracker);
    // Must follow the two calls above, which are given these times to judge speeds and bornAt.
    std::erase_if(lastSeen, [&](const auto& entry) { return t - entry.second > kCacheAge; });
    // The per-id state of the gates, the skeleton hold, the roster and the update times would
    // otherwise grow with every id a long stream brings; ids that own a tracker always stay.
    std::erase_if(lastUpdate, [&](const auto& entry) {
        return !hasTracker(entry.first) && (!entry.second || t - *entry.second > kCacheAge);
    });
    envGate.prune(t, kCacheAge, hasTracker);
    shoulderSm.prune(t, kCacheAge, hasTracker);
    // Reads lastUpdate after its own pruning, so an id dropped there loses its level in the same
    // pass.
    fastLevel.retain([&](std::int32_t id) { return hasTracker(id) || lastUpdate.count(id) != 0; });
    skelHold.prune(t, kCacheAge, hasTracker);
    roster.prune(t, kCacheAge, hasTracker);
}

// A reused plane keeps its old size and contents, so the caller must resize and overwrite it.
template <typename Tracker>
std::vector<float> Render<Tracker>::takePlane() {
    if (sparePlanes.empty())
        return {};
    std::vector<float> plane = std::move(sparePlanes.back());
    sparePlanes.pop_back();
    return plane;
}

template <typename Tracker>
void Render<Tracker>::givePlane(std::vector<float>&& plane) {
    // Enough for the masks and tracker masks of the most people one frame composes.
    constexpr std::size_t kMostSpare = 16;
    // Planes without storage, such as moved-from ones, would only take up places in the pool.
    if (plane.capacity() != 0 && sparePlanes.size() < kMostSpare)
        sparePlanes.push_back(std::move(plane));
}

template <typename Tracker>
void Render<Tracker>::keepMasks(Work& w) {
    for (std::vector<float>& plane : w.trackerMasks)
        givePlane(std::move(plane));
    if (!w.multiIn) {
        for (std::vector<float>& mask : w.masks)
            givePlane(std::move(mask));
        return;
    }
    for (std::size_t i = 0; i < w.deliveredIds.size(); ++i) {
        // Keyed by the delivered id, not the final one, because intake looks the previous mask up
        // the same way.
        auto& kept = prevMasks[w.deliveredIds[i]];
        kept.first = w.t;
        givePlane(std::move(kept.second));
        kept.second = std::move(w.masks[i]);
    }
}

template <typename Tracker>
OutFrame Render<Tracker>::frame(std::int32_t frameIndex, InFrame in) {
    Work w;
    w.t = in.stamp;
    pace.answer(w.t);
    // A person seen in the previous frame stays current however long the analysis took since: a
    // worker that stalls for a moment (a busy machine) has lost nobody.
    w.current = pace.limit(kRestartAfter, 3.0);
    // The small extra matters because freshness is tested with a strict less-than: after a 4 s
    // stall, a person last seen in the previous frame is exactly 4 s old and still passes.
    if (lastFrame && w.t >= *lastFrame)
        w.current = std::max(w.current, w.t - *lastFrame + 1e-6);
    envGate.restartAfter = w.current;
    shoulderSm.restartAfter = w.current;
    envGate.maxStep = std::max(kMaxStep, pace.gap());
    shoulderSm.maxStep = envGate.maxStep;
    w.frameIndex = frameIndex;
    w.multiIn = in.multi;
    intake(w, in);
    grids(w);
    updateTrackers(w);
    personParams(w);
    contactMaps(w);
    handover(w);
    // Only the first `live` entries are committed, which leaves out the phantoms behind them. This
    // must come before the lists are moved into the result below.
    roster.commit(w.t, std::vector<std::int32_t>(w.ids.begin(), w.ids.begin() + static_cast<std::ptrdiff_t>(w.live)),
                  std::vector<Params>(w.params.begin(), w.params.begin() + static_cast<std::ptrdiff_t>(w.live)),
                  w.relations);
    keepMasks(w);
    OutFrame out = std::move(w.out);
    out.ids = std::move(w.ids);
    out.params = std::move(w.params);
    out.fronts = std::move(w.relations);
    out.crowd = crowd.recent(w.t);
    out.faceCount = crowd.faceCount;
    out.faceFrames = crowd.faceFrames;
    pruneCaches(w.t);
    lastFrame = w.t;
    return out;
}

// Instantiates the members defined above; stages defined in other source files need their own
// instantiation lines there.
template class Render<PluginTracker>;

} // namespace body_multi
