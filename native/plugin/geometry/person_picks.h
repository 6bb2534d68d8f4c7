#pragma once
// Which person's shape and makeup values each face of the geometry worker uses while a per-person
// plan is active: one pick per face, tagged with the person and a checksum of the values it heads
// to (the target of a blend), so cached per-face work can be reused while the checksum holds.

#include "geometry/person_plan.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ov::line_b {

// The person tag of a face: which slot (if any) it matched and the checksum of its values.
struct PickTag {
    bool valid = false;
    bool matched = false;
    std::int32_t track = -1;
    std::int32_t person = -2;
    std::int32_t source = 0;
    std::int32_t profile = 0;
    std::uint32_t checksum = 0;
};

struct FacePick : PickTag {
    const float* values = nullptr; // 100 face-shape values inside the plan (the plan must outlive it)
};

struct MakeupPick : PickTag {
    std::array<float, 7> values{}; // lip, brow, lash, eye, base, blush, contour
};

// 32-bit FNV-1a over the values, each times 1000 rounded half away from zero and fed as the four
// bytes of a signed 32-bit integer, least significant first.
std::uint32_t valueDigest(std::span<const float> values);
std::uint32_t makeupSum(const std::array<float, 7>& values);

std::vector<FacePick> pickFaceShapes(const std::vector<ov::base::Rect>& faces, const ApplyFrame& plan);
std::vector<MakeupPick> pickMakeup(const std::vector<ov::base::Rect>& faces, const ApplyFrame& plan);

} // namespace ov::line_b
