/*
 * Assigns face boxes to the person slots of a plan by trying every allowed pairing. facesToSlots
 * supplies the cost, runSearch prepares the lists of a SlotMatch and starts the recursion, and the
 * answer per slot is then turned round into one per face. matchSlots runs the same search with a
 * caller's cost and lists of its own.
 */
#include "geometry/person_plan.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ov::line_b {
namespace detail {
namespace {

// Depth-first search with one recursion level per slot. The lists are references into a SlotMatch;
// path needs an entry per slot and taken one per item before visit starts.
template <typename Cost>
struct Search {
    std::size_t items = 0;
    std::size_t slots = 0;
    const Cost* cost = nullptr;
    std::vector<std::int32_t>& path;
    std::vector<std::int32_t>& best;
    std::vector<bool>& taken;
    std::size_t bestFilled = 0;
    float bestCost = 0.0f;
    bool haveBest = false;

    void visit(std::size_t slot, std::size_t filled, float total) {
        if (slot == slots) {
            // The number of filled slots outranks cost: two slots at a total of 0.9 beat one at
            // 0.1. On a full tie the path found first stays.
            if (!haveBest || filled > bestFilled || (filled == bestFilled && total < bestCost)) {
                best = path;
                bestFilled = filled;
                bestCost = total;
                haveBest = true;
            }
            return;
        }
        // Leaving the slot empty is also a branch, so a slot with no allowed item still leads to a
        // complete path.
        path[slot] = -1;
        visit(slot + 1, filled, total);
        for (std::size_t item = 0; item < items; ++item) {
            if (taken[item])
                continue;
            const float c = (*cost)(slot, item);
            // NaN forbids a pair just as infinity does.
            if (!std::isfinite(c))
                continue;
            taken[item] = true;
            path[slot] = static_cast<std::int32_t>(item);
            visit(slot + 1, filled + 1, total + c);
            // Gives the item back, so the next candidate starts from the same state.
            taken[item] = false;
        }
        path[slot] = -1;
    }
};

// The search over `match`'s lists; the best path lands in match.best (empty when the search ran
// over no slot).
template <typename Cost>
void runSearch(std::size_t items, std::size_t slots, const Cost& cost, SlotMatch& match) {
    Search<Cost> search{items, slots, &cost, match.path, match.best, match.taken};
    match.path.assign(slots, -1);
    match.best.clear();
    match.taken.assign(items, false);
    search.visit(0, 0, 0.0f);
}

} // namespace

std::vector<std::int32_t> matchSlots(std::size_t items, std::size_t slots,
                                     const std::function<float(std::size_t slot, std::size_t item)>& cost) {
    SlotMatch match;
    runSearch(items, slots, cost, match);
    return match.best;
}

} // namespace detail

std::vector<std::int32_t> facesToSlots(const std::vector<ov::base::Rect>& faces, const std::vector<SlotApply>& slots) {
    SlotMatch match;
    facesToSlots(faces, slots, match);
    // The explicit move is needed because a member of a local is not moved by a plain return and
    // would be copied.
    return std::move(match.ofFace);
}

void facesToSlots(const std::vector<ov::base::Rect>& faces, const std::vector<SlotApply>& slots, SlotMatch& match) {
    std::vector<std::int32_t>& result = match.ofFace;
    result.assign(faces.size(), -1);
    // The limits bound the search: 16 faces and 4 slots give at most 58625 complete paths. Outside
    // them each face stays at -1, and path and best keep what an earlier match left, so only
    // ofFace is to be read.
    if (faces.empty() || faces.size() > 16 || slots.empty() || slots.size() > 4)
        return;
    const auto cost = [&](std::size_t s, std::size_t f) {
        const ov::base::Rect& box = slots[s].box;
        const float cx = faces[f].x + faces[f].w / 2.0f, cy = faces[f].y + faces[f].h / 2.0f;
        // With a box top of 0.2 and height of 0.8, the face centre may lie from 0.16 to 0.6 down
        // the frame.
        const bool inside =
            box.x <= cx && cx <= box.x + box.w && box.y - 0.05f * box.h <= cy && cy <= box.y + 0.5f * box.h;
        if (!inside)
            return std::numeric_limits<float>::infinity();
        return std::hypot(cx - slots[s].anchor.x, cy - slots[s].anchor.y);
    };
    detail::runSearch(faces.size(), slots.size(), cost, match);
    // No entry is written twice, since taken lets an item fill only one slot of a path.
    for (std::size_t s = 0; s < match.best.size(); ++s)
        if (match.best[s] >= 0)
            result[static_cast<std::size_t>(match.best[s])] = static_cast<std::int32_t>(s);
}

} // namespace ov::line_b
