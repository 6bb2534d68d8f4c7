// The roster frame's grids: with two or more people the depth request rhythm, the people's median
// depths, the front/back order, the split of the masks into owned and contact cells and the short
// hold of pairwise contact; with one person its own mask on the cell grid. Then the output grids
// are steadied against the last frames', and every person gets the full-frame mask its tracker
// measures on.

#include "body/body_multi/instance_masks.h"
#include "body/body_multi/roster_render.h"
#include "shared/float_planes/resize_linear.h"

#include <cstddef>

namespace body_multi {

namespace {

GridRef shared(Grid g) {
    return std::make_shared<const Grid>(std::move(g));
}

int cells(int pixels) {
    return (pixels + 3) / 4;
}

} // namespace

template <typename Tracker>
void Render<Tracker>::grids(Work& w) {
    const std::size_t n = w.persons.size();
    if (n >= 2) {
        gridsOfSeveral(w);
    } else if (n == 1) {
        const std::int32_t id = w.persons[0].id;
        w.out.masks[id] = shared(resizeArea(w.masks[0], width, height, cells(width), cells(height)));
        std::vector<float> copy = takePlane();
        copy.assign(w.masks[0].begin(), w.masks[0].end());
        w.trackerMasks.push_back(std::move(copy));
    }
    holdOutputGrids(w.t, w.out.probs, w.out.masks, probHold, maskHold);
}

template <typename Tracker>
void Render<Tracker>::gridsOfSeveral(Work& w) {
    const std::size_t n = w.persons.size();
    const std::vector<std::int32_t> ids = w.personIds();
    std::vector<std::span<const float>> planes(w.masks.begin(), w.masks.end());

    const DepthSchedule::Step step = depthSchedule.begin(w.frameIndex);
    if (step.collect) {
        std::vector<float> scratch;
        int sw = 0, sh = 0;
        if (depthCollect && depthCollect(depthKey, scratch, sw, sh) && sw > 0 && sh > 0) {
            depthStage = std::move(scratch);
            stageW = sw;
            stageH = sh;
        }
        depthMap = std::move(depthStage);
        depthStage.clear();
        depthW = stageW;
        depthH = stageH;
    }
    std::map<std::int32_t, double> depthById;
    const bool mapFits = depthW > 0 && depthH > 0 &&
                         depthMap.size() == static_cast<std::size_t>(depthW) * static_cast<std::size_t>(depthH);
    if (step.usable && mapFits)
        depthById = depthSample(depthMap, depthW, depthH, ids, planes, width, height);
    if (step.send) {
        depthKey = w.frameIndex;
        depthSchedule.exchanged(depthExchange(w.frameIndex, depthStage, stageW, stageH));
    }

    std::vector<OrderPerson<double>> people;
    std::vector<Skel> skels;
    for (const InPerson& p : w.persons) {
        people.push_back(OrderPerson<double>{p.id, p.pts, p.vis});
        skels.push_back(Skel{p.pts, p.vis});
    }
    order.update(w.t, people, width, height, &depthById);
    const Front front = order.front(ids);
    InstanceMasks inst = instanceMasks(planes, skels, front, height, width);

    pairMasks.clear();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i != j)
                pairMasks[{ids[i], ids[j]}] = shared(std::move(inst.pairs[i * n + j]));
    holdPairs(w.t, ids, pairMasks, pairHold);

    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> full = takePlane();
        resizeLinear(inst.owned[i], width, height, full);
        w.trackerMasks.push_back(std::move(full));
        w.out.masks[ids[i]] = shared(std::move(inst.owned[i]));
        w.out.contacts[ids[i]] = shared(std::move(inst.contact[i]));
        w.out.probs[ids[i]] = shared(std::move(inst.probs[i]));
    }
}

template void Render<PluginTracker>::grids(Work&);
template void Render<PluginTracker>::gridsOfSeveral(Work&);

} // namespace body_multi
