// Body points to plan slots, body picks and the body-plan comparison.
#include "person/body_slots.h"

#include "person/person_values.h"

#include <cmath>
#include <limits>

namespace ov::line_b {

std::vector<std::int32_t> bodiesToSlots(const std::vector<ov::base::Point>& points,
                                        const std::vector<SlotApply>& slots) {
    std::vector<std::int32_t> result(points.size(), -1);
    if (points.empty() || points.size() > 16 || slots.empty() || slots.size() > 4)
        return result;
    const auto cost = [&](std::size_t s, std::size_t i) {
        const ov::base::Rect& box = slots[s].box;
        const ov::base::Point& p = points[i];
        const bool inside =
            box.x <= p.x && p.x <= box.x + box.w && box.y - 0.05f * box.h <= p.y && p.y <= box.y + box.h;
        if (!inside)
            return std::numeric_limits<float>::infinity();
        return std::hypot(p.x - slots[s].anchor.x, p.y - slots[s].anchor.y);
    };
    const std::vector<std::int32_t> chosen = detail::matchSlots(points.size(), slots.size(), cost);
    for (std::size_t s = 0; s < chosen.size(); ++s)
        if (chosen[s] >= 0)
            result[std::size_t(chosen[s])] = std::int32_t(s);
    // Further points of a matched body share its slot.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (result[i] >= 0)
            continue;
        float nearest = std::numeric_limits<float>::infinity();
        for (std::size_t s = 0; s < chosen.size(); ++s) {
            if (chosen[s] < 0)
                continue;
            const ov::base::Point& q = points[std::size_t(chosen[s])];
            const ov::base::Rect& box = slots[s].box;
            if (std::abs(points[i].x - q.x) > 0.3f * box.w || std::abs(points[i].y - q.y) > 0.15f * box.h)
                continue;
            const float d = std::hypot(points[i].x - q.x, points[i].y - q.y);
            if (d < nearest) {
                nearest = d;
                result[i] = std::int32_t(s);
            }
        }
    }
    return result;
}

std::vector<BodyPick> pickBodies(const std::vector<ov::base::Point>& points, const ApplyFrame& frame) {
    std::vector<BodyPick> picks;
    if (!frame.active || points.empty())
        return picks;
    const std::vector<std::int32_t> slotOf = bodiesToSlots(points, frame.slots);
    picks.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        BodyPick& pick = picks[i];
        pick.valid = true;
        if (slotOf[i] >= 0) {
            const SlotApply& slot = frame.slots[std::size_t(slotOf[i])];
            pick.matched = true;
            pick.track = slot.track;
            pick.person = slot.person;
            pick.source = slot.source;
            pick.profile = slot.profile;
            pick.body = slot.params.bodyAmount.data();
            pick.checksum = bodyDigest(headingTo(slot));
        } else {
            pick.source = frame.restSource;
            pick.profile = frame.restProfile;
            pick.body = frame.rest.bodyAmount.data();
            pick.checksum = bodyDigest(frame.rest);
        }
    }
    return picks;
}

bool sameBodyPlan(const ApplyFrame* a, const ApplyFrame* b) {
    const bool activeA = a && a->active, activeB = b && b->active;
    if (activeA != activeB)
        return false;
    if (!activeA)
        return true;
    if (a->slots.size() != b->slots.size())
        return false;
    for (std::size_t k = 0; k < a->slots.size(); ++k) {
        const SlotApply &x = a->slots[k], &y = b->slots[k];
        if (x.person != y.person || x.track != y.track || x.source != y.source || x.profile != y.profile ||
            bodyDigest(x.params) != bodyDigest(y.params))
            return false;
    }
    return a->restSource == b->restSource && a->restProfile == b->restProfile &&
           bodyDigest(a->rest) == bodyDigest(b->rest);
}

} // namespace ov::line_b
