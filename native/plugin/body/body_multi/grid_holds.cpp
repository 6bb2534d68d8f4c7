// Holds of the roster's pairwise, probability and mask grids.

#include "body/body_multi/grid_holds.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace body_multi {

namespace {

// The data sizes are compared too, because combined() indexes both grids by the first one's
// length.
bool sameSize(const Grid& a, const Grid& b) {
    return a.width == b.width && a.height == b.height && a.data.size() == b.data.size();
}

// Builds a new grid rather than writing into the old one, which other references may still share.
template <typename Op>
GridRef combined(const Grid& now, const Grid& held, Op op) {
    Grid out{now.width, now.height, std::vector<float>(now.data.size())};
    for (std::size_t i = 0; i < out.data.size(); ++i)
        out.data[i] = op(now.data[i], held.data[i]);
    return std::make_shared<const Grid>(std::move(out));
}

// The pointer belongs to the hold's entry, so it must be used before that entry is replaced.
const Grid* fresh(const TimedGrids& hold, std::int32_t id, double t, const Grid& now) {
    const auto it = hold.find(id);
    if (it == hold.end() || !it->second.second || !(t - it->second.first < 0.1))
        return nullptr;
    return it->second.second->data.size() == now.data.size() ? it->second.second.get() : nullptr;
}

} // namespace

// Held grids are merged first and the result is stored last, so the 0.985 decay compounds from
// call to call. A pair that disappears with a peak of 1.0 is put back for 45 calls, if they come
// less than 0.1 s apart, until its peak would no longer exceed 0.5.
void holdPairs(double t, std::span<const std::int32_t> ids, PairGrids& pairMasks, TimedPairGrids& pairHold) {
    for (auto it = pairHold.begin(); it != pairHold.end();) {
        const auto& [key, held] = *it;
        const bool present = std::find(ids.begin(), ids.end(), key.first) != ids.end();
        if (!(t - held.first < 0.1) || !present || !held.second) {
            it = pairHold.erase(it);
            continue;
        }
        const Grid& g = *held.second;
        const auto now = pairMasks.find(key);
        if (now != pairMasks.end() && now->second) {
            if (sameSize(*now->second, g))
                now->second = combined(*now->second, g, [](float c, float h) { return std::max(c, 0.985f * h); });
        } else if (!g.data.empty() && *std::max_element(g.data.begin(), g.data.end()) * 0.985f > 0.5f) {
            pairMasks[key] = combined(g, g, [](float, float h) { return 0.985f * h; });
        }
        ++it;
    }
    for (const auto& [key, grid] : pairMasks)
        pairHold[key] = {t, grid};
}

void holdOutputGrids(double t, GridById& probs, GridById& masks, TimedGrids& probHold, TimedGrids& maskHold) {
    for (auto& [id, g] : probs)
        if (g)
            if (const Grid* held = fresh(probHold, id, t, *g))
                g = combined(*g, *held, [](float c, float h) { return std::max(c, 0.985f * h); });
    // Masks move a fifth of the way to the new value, up or down: a pixel going from 0 to 1 reads
    // 0.2, then 0.36. Probabilities above rise at once and just fall slowly.
    for (auto& [id, g] : masks)
        if (g)
            if (const Grid* held = fresh(maskHold, id, t, *g))
                g = combined(*g, *held, [](float c, float h) { return h + (c - h) * 0.2f; });
    // Stored after the blending, so the next call continues from the smoothed grids. Ids missing
    // from this call keep their old entry, which fresh() rejects once it is 0.1 s old.
    for (const auto& [id, g] : masks)
        maskHold[id] = {t, g};
    for (const auto& [id, g] : probs)
        probHold[id] = {t, g};
}

} // namespace body_multi
