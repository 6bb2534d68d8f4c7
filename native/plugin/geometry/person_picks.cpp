/*
 * Chooses the shape or makeup values for each face box of a frame and digests them into a
 * checksum. Both pickers run one template, which matches faces to plan slots through facesToSlots
 * and hands a filler two sets: the values in force and those the checksum covers. The picks run
 * parallel to the faces, or are empty when the plan is inactive or there are no faces. A shape
 * pick points into the plan, while a makeup pick owns its copy.
 */
#include "geometry/person_picks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov::line_b {
namespace {

// Drops the first two makeup values, cream and filter; the other seven fill out exactly, so the
// two array sizes must stay two apart.
std::array<float, 7> makeupChannels(const PersonParams& params) {
    std::array<float, 7> out{};
    std::copy(params.makeup.begin() + 2, params.makeup.end(), out.begin());
    return out;
}

// Shared by both pickers: the slot of each face and the tag fields it implies; `fill` takes the
// pick, the values in force and the values the checksum covers.
template <typename Pick, typename Fill>
std::vector<Pick> pick(const std::vector<ov::base::Rect>& faces, const ApplyFrame& plan, Fill fill) {
    std::vector<Pick> picks;
    if (!plan.active || faces.empty())
        return picks;
    const std::vector<std::int32_t> slotOf = facesToSlots(faces, plan.slots);
    picks.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        Pick& p = picks[i];
        p.valid = true;
        if (slotOf[i] >= 0) {
            const SlotApply& slot = plan.slots[static_cast<std::size_t>(slotOf[i])];
            p.matched = true;
            p.track = slot.track;
            p.person = slot.person;
            p.source = slot.source;
            p.profile = slot.profile;
            // During a blend the values in force move from frame to frame, but the checksum is
            // that of the target and holds throughout the fade.
            fill(p, slot.params, slot.blending ? slot.target : slot.params);
        } else {
            // An unmatched face keeps the tag defaults, track -1 and person -2.
            p.source = plan.restSource;
            p.profile = plan.restProfile;
            fill(p, plan.rest, plan.rest);
        }
    }
    return picks;
}

} // namespace

std::uint32_t valueDigest(std::span<const float> values) {
    std::uint32_t hash = 2166136261u;
    for (const float v : values) {
        // Differences below a thousandth can vanish: 0.5001 and 0.5002 both become 500, fed as the
        // bytes f4 01 00 00.
        const double scaled = std::round(static_cast<double>(v) * 1000.0); // halves away from zero
        // Out-of-range and non-finite values saturate instead of converting undefined.
        const double bounded = std::isfinite(scaled)
                                   ? std::clamp(scaled, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()})
                                   : 0.0;
        // Goes through the signed type because converting a negative double straight to unsigned
        // is undefined; -1 becomes ffffffff.
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(bounded));
        for (int k = 0; k < 4; ++k) {
            hash ^= (bits >> (8 * k)) & 0xffu;
            hash *= 16777619u;
        }
    }
    return hash;
}

std::uint32_t makeupSum(const std::array<float, 7>& values) {
    return valueDigest(values);
}

std::vector<FacePick> pickFaceShapes(const std::vector<ov::base::Rect>& faces, const ApplyFrame& plan) {
    return pick<FacePick>(faces, plan, [](FacePick& p, const PersonParams& used, const PersonParams& summed) {
        p.values = used.shape.data();
        p.checksum = valueDigest(summed.shape);
    });
}

std::vector<MakeupPick> pickMakeup(const std::vector<ov::base::Rect>& faces, const ApplyFrame& plan) {
    return pick<MakeupPick>(faces, plan, [](MakeupPick& p, const PersonParams& used, const PersonParams& summed) {
        p.values = makeupChannels(used);
        p.checksum = makeupSum(makeupChannels(summed));
    });
}

} // namespace ov::line_b
