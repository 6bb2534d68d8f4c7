#pragma once
// Matching the body points of multi-person body shaping to the slots of a per-person plan, the
// body values each point uses, and whether two plans shape bodies the same way.

#include "geometry/person_picks.h"
#include "geometry/person_plan.h"

#include <cstdint>
#include <vector>

namespace ov::line_b {

struct BodyPick : PickTag {
    const float* body = nullptr; // the nine body values inside the plan (the plan must outlive it)
};

// The slot of each point (-1 where none); several points of one body may share its slot.
std::vector<std::int32_t> bodiesToSlots(const std::vector<ov::base::Point>& points,
                                        const std::vector<SlotApply>& slots);
std::vector<BodyPick> pickBodies(const std::vector<ov::base::Point>& points, const ApplyFrame& frame);
// A missing frame counts as inactive.
bool sameBodyPlan(const ApplyFrame* a, const ApplyFrame* b);

} // namespace ov::line_b
