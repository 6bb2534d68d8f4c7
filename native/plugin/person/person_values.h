#pragma once
// Views of one person's values by group: the nine body values (bodyAmount, bodyAmount2,
// bodyAmount3), the ten beauty values (corrections, style, beautyExtras), the 100 shape values
// and the seven makeup items; and the digests the plans and their log lines compare.

#include "geometry/person_picks.h"
#include "geometry/person_plan.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ov::line_b {

static_assert(offsetof(PersonParams, bodyAmount2) == offsetof(PersonParams, bodyAmount) + 4 * sizeof(float));
static_assert(offsetof(PersonParams, bodyAmount3) == offsetof(PersonParams, bodyAmount2) + sizeof(float));
static_assert(offsetof(PersonParams, style) == offsetof(PersonParams, corrections) + 3 * sizeof(float));
static_assert(offsetof(PersonParams, beautyExtras) == offsetof(PersonParams, style) + 3 * sizeof(float));

std::array<float, 9> bodyValues(const PersonParams& p);
std::array<float, 10> beautyValues(const PersonParams& p);

inline std::uint32_t bodyDigest(const PersonParams& p) {
    return valueDigest(bodyValues(p));
}
inline std::uint32_t beautyDigest(const PersonParams& p) {
    return valueDigest(beautyValues(p));
}
inline std::uint32_t shapeDigest(const PersonParams& p) {
    return valueDigest(p.shape);
}

// The log digest of a person: the 100 shape values followed by the nine body values.
std::uint32_t paramSum(const PersonParams& p);
// The digest of the makeup strengths lip..contour (cream and filter left out).
std::uint32_t makeupItemsSum(const std::array<float, 9>& makeup);

// The values a slot heads to: its fade target while blending, else its values.
inline const PersonParams& headingTo(const SlotApply& slot) {
    return slot.blending ? slot.target : slot.params;
}

} // namespace ov::line_b
