/*
 * Compares each frame's per-person plan with the one shared before and hands out the same record
 * while nothing has changed. A changed plan is copied into a pool record, or into a new one when
 * the pool has none free, and becomes the record the next plan is compared with. Readers can
 * therefore tell a new plan by its pointer, which holds only as long as the comparison covers each
 * field of the plan.
 */
#include "core/render/people/plan_handoff.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

using ov::line_b::ApplyFrame;
using ov::line_b::PersonParams;
using ov::line_b::SlotApply;

// A field added to these records must be compared below.
static_assert(sizeof(PersonParams) == 128 * sizeof(float));
// The integers are person, track, source and profile, the six floats box and anchor; the last 4
// bytes hold blending with its padding.
static_assert(sizeof(SlotApply) == 4 * sizeof(std::int32_t) + 6 * sizeof(float) + 2 * sizeof(PersonParams) + 4);

bool sameBits(float a, float b) noexcept {
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

template <std::size_t N>
bool sameBits(const std::array<float, N>& a, const std::array<float, N>& b) noexcept {
    return std::memcmp(a.data(), b.data(), N * sizeof(float)) == 0;
}

bool sameParams(const PersonParams& a, const PersonParams& b) noexcept {
    return sameBits(a.shape, b.shape) && sameBits(a.bodyAmount, b.bodyAmount) &&
           sameBits(a.bodyAmount2, b.bodyAmount2) && sameBits(a.bodyAmount3, b.bodyAmount3) &&
           sameBits(a.corrections, b.corrections) && sameBits(a.style, b.style) &&
           sameBits(a.beautyExtras, b.beautyExtras) && sameBits(a.makeup, b.makeup);
}

// Compared field by field, since a memcmp over the whole record would also read padding, whose
// bytes may differ between equal slots.
bool sameSlot(const SlotApply& a, const SlotApply& b) noexcept {
    return a.person == b.person && a.track == b.track && sameBits(a.box.x, b.box.x) && sameBits(a.box.y, b.box.y) &&
           sameBits(a.box.w, b.box.w) && sameBits(a.box.h, b.box.h) && sameBits(a.anchor.x, b.anchor.x) &&
           sameBits(a.anchor.y, b.anchor.y) && a.source == b.source && a.profile == b.profile &&
           sameParams(a.params, b.params) && a.blending == b.blending && sameParams(a.target, b.target);
}

} // namespace

bool samePlan(const ApplyFrame& a, const ApplyFrame& b) noexcept {
    // The slot counts are compared here because the loop below indexes b by the length of a.
    if (a.active != b.active || a.paused != b.paused || a.restSource != b.restSource ||
        a.restProfile != b.restProfile || a.slots.size() != b.slots.size() || !sameParams(a.rest, b.rest))
        return false;
    for (std::size_t k = 0; k < a.slots.size(); ++k)
        if (!sameSlot(a.slots[k], b.slots[k]))
            return false;
    return true;
}

std::shared_ptr<const ApplyFrame> PlanHandOff::share(const ApplyFrame& plan) {
    if (last_ && samePlan(*last_, plan))
        return last_;
    ApplyFrame* record = records_.acquire();
    if (record) {
        *record = plan; // the record's slot list keeps its storage
        // last_ changes only once the copy is complete, so a copy that throws leaves the previous
        // record in force.
        last_ = records_.share(record);
    } else {
        last_ = std::make_shared<const ApplyFrame>(plan);
    }
    return last_;
}

} // namespace orvane
