// The first stages of a roster frame: the crowd gate, the clean-up of ids the tracker dropped as
// ghosts, each person's float mask and edge-weighted visibilities, the alias rewrite, the skeleton
// hold, the identity check, the people who jumped to a place their motion does not explain (their
// held grids dropped) and the temporal blend of the others' uncertain mask pixels. Afterwards
// every person carries its final id for the frame.

#include "body/body_multi/roster_intake.h"
#include "body/body_multi/roster_render.h"

#include <algorithm>
#include <set>

namespace body_multi {

template <typename Tracker>
void Render<Tracker>::intake(Work& w, InFrame& in) {
    const double t = w.t;
    w.persons = std::move(in.persons);

    // The crowd gate from the attached faces, or its refresh without them.
    bool fired = false;
    if (in.faces) {
        std::vector<double> sizes;
        sizes.reserve(in.faces->size());
        for (const Face& f : *in.faces)
            sizes.push_back(std::max(f.w, f.h));
        fired = crowd.withFaces(t, sizes, width, height);
    } else {
        fired = crowd.withoutFaces(t);
    }
    if (fired)
        stampCrowd(t);

    // Ids the tracker removed lose their alias, or their tracker when they are not in the frame.
    for (const std::int32_t g : in.ghosts) {
        if (roster.alias.erase(g) != 0)
            continue;
        const bool present =
            std::any_of(w.persons.begin(), w.persons.end(), [g](const InPerson& p) { return p.id == g; });
        if (trackers.count(g) != 0 && !present) {
            delTracker(g);
            lastUpdate.erase(g);
        }
    }

    // Float masks and edge weights. A mask that does not cover the frame carries no segmentation:
    // the person goes on with an empty one, so only what the mask refines is left out.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (const InPerson& p : w.persons) {
        std::vector<float> mask = takePlane();
        mask.resize(pixels);
        if (p.mask.size() == pixels)
            std::transform(p.mask.begin(), p.mask.end(), mask.begin(),
                           [](std::uint8_t b) { return static_cast<float>(b) / 255.0f; });
        else
            std::fill(mask.begin(), mask.end(), 0.0f);
        w.weights.push_back(edgeWeights(p.pts, p.vis, width, height));
        w.deliveredIds.push_back(p.id);
        w.masks.push_back(std::move(mask));
    }

    // An alias never gives two people of one frame the same id: when the older id is back in the
    // frame itself, the person keeps the id it was delivered with.
    for (InPerson& p : w.persons) {
        const auto a = roster.alias.find(p.id);
        if (a == roster.alias.end())
            continue;
        const bool taken = std::any_of(w.persons.begin(), w.persons.end(),
                                       [&](const InPerson& o) { return &o != &p && o.id == a->second; });
        if (!taken)
            p.id = a->second;
    }

    skelRatio.clear();
    if (w.multiIn)
        for (InPerson& p : w.persons)
            if (const std::optional<double> r = skelHold.update(p.id, t, p.pts))
                skelRatio[p.id] = *r;

    // The identity check: jumped tracks lose their trackers, people may take an older id.
    std::vector<RosterPerson> rp;
    rp.reserve(w.persons.size());
    for (const InPerson& p : w.persons)
        rp.push_back(RosterPerson{p.id, p.pts.at(11), p.pts.at(12), p.pts.at(23), p.pts.at(24)});
    std::set<std::int32_t> tracked(trackerIds.begin(), trackerIds.end());
    const std::vector<std::int32_t> jumped = roster.antiSwap(t, rp, tracked, seenAtLookup(), maskLookup());
    for (const std::int32_t id : jumped)
        delTracker(id);
    for (std::size_t i = 0; i < rp.size(); ++i)
        w.persons[i].id = rp[i].id;

    // A person who lands where their motion does not carry them (the picture jumped, a cut) is
    // followed anew from there: nothing held from their old place is blended into their grids.
    std::set<std::int32_t> anew;
    for (const InPerson& p : w.persons)
        if (const auto tr = trackers.find(p.id); tr != trackers.end() && tr->second->jumpsTo(t, p.pts))
            anew.insert(p.id);
    forgetHeldPlaces(anew);
    // In multi-person mode uncertain pixels are blended with the person's mask of the last frame;
    // the blended masks become the next frame's when it ends.
    if (w.multiIn)
        for (std::size_t i = 0; i < w.persons.size(); ++i) {
            const auto prev = prevMasks.find(w.deliveredIds[i]);
            if (prev != prevMasks.end() && t - prev->second.first < 0.1 && anew.count(w.persons[i].id) == 0)
                blendUncertain(w.masks[i], prev->second.second);
        }
}

template <typename Tracker>
void Render<Tracker>::forgetHeldPlaces(const std::set<std::int32_t>& ids) {
    for (const std::int32_t id : ids) {
        maskHold.erase(id);
        probHold.erase(id);
        kHold.erase(id);
    }
    std::erase_if(pairHold, [&](const auto& entry) {
        return ids.count(entry.first.first) != 0 || ids.count(entry.first.second) != 0;
    });
}

template void Render<PluginTracker>::intake(Work&, InFrame&);
template void Render<PluginTracker>::forgetHeldPlaces(const std::set<std::int32_t>&);

} // namespace body_multi
