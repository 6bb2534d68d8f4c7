#include "geometry/person_plan.h"

#include <cmath>
#include <limits>

namespace ov::line_b {
namespace detail {
namespace {

struct Search {
    std::size_t items = 0;
    std::size_t slots = 0;
    const std::function<float(std::size_t, std::size_t)>* cost = nullptr;
    std::vector<std::int32_t> path, best;
    std::vector<bool> taken;
    std::size_t bestFilled = 0;
    float bestCost = 0.0f;
    bool haveBest = false;

    void visit(std::size_t slot, std::size_t filled, float total) {
        if (slot == slots) {
            if (!haveBest || filled > bestFilled || (filled == bestFilled && total < bestCost)) {
                best = path;
                bestFilled = filled;
                bestCost = total;
                haveBest = true;
            }
            return;
        }
        path[slot] = -1;
        visit(slot + 1, filled, total);
        for (std::size_t item = 0; item < items; ++item) {
            if (taken[item])
                continue;
            const float c = (*cost)(slot, item);
            if (!std::isfinite(c))
                continue;
            taken[item] = true;
            path[slot] = static_cast<std::int32_t>(item);
            visit(slot + 1, filled + 1, total + c);
            taken[item] = false;
        }
        path[slot] = -1;
    }
};

} // namespace

std::vector<std::int32_t> matchSlots(std::size_t items, std::size_t slots,
                                     const std::function<float(std::size_t slot, std::size_t item)>& cost) {
    Search search;
    search.items = items;
    search.slots = slots;
    search.cost = &cost;
    search.path.assign(slots, -1);
    search.taken.assign(items, false);
    search.visit(0, 0, 0.0f);
    return search.best;
}

} // namespace detail

std::vector<std::int32_t> facesToSlots(const std::vector<ov::base::Rect>& faces, const std::vector<SlotApply>& slots) {
    std::vector<std::int32_t> result(faces.size(), -1);
    if (faces.empty() || faces.size() > 16 || slots.empty() || slots.size() > 4)
        return result;
    const auto cost = [&](std::size_t s, std::size_t f) {
        const ov::base::Rect& box = slots[s].box;
        const float cx = faces[f].x + faces[f].w / 2.0f, cy = faces[f].y + faces[f].h / 2.0f;
        const bool inside =
            box.x <= cx && cx <= box.x + box.w && box.y - 0.05f * box.h <= cy && cy <= box.y + 0.5f * box.h;
        if (!inside)
            return std::numeric_limits<float>::infinity();
        return std::hypot(cx - slots[s].anchor.x, cy - slots[s].anchor.y);
    };
    const std::vector<std::int32_t> chosen = detail::matchSlots(faces.size(), slots.size(), cost);
    for (std::size_t s = 0; s < chosen.size(); ++s)
        if (chosen[s] >= 0)
            result[static_cast<std::size_t>(chosen[s])] = static_cast<std::int32_t>(s);
    return result;
}

} // namespace ov::line_b
