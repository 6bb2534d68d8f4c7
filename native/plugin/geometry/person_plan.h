#pragma once
// The per-person plan of one frame as the face pipelines read it: one set of values per person
// slot (matched to faces by their body boxes) and the values for faces no slot takes. The person
// layer builds it and shares it read-only; face boxes are matched to its slots here.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ov::base {

// A box normalised to the frame: left, top, width, height.
struct Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
struct Point {
    float x = 0.0f, y = 0.0f;
};

} // namespace ov::base

namespace ov::line_b {

// One person's values, always copied whole (128 floats).
struct PersonParams {
    std::array<float, 100> shape{}; // 49 face-shape items as (left, right) pairs and a 50th pair
    std::array<float, 4> bodyAmount{};
    float bodyAmount2 = 0.0f;
    std::array<float, 4> bodyAmount3{};
    std::array<float, 3> corrections{};
    std::array<float, 3> style{};
    std::array<float, 4> beautyExtras{};
    std::array<float, 9> makeup{}; // cream, filter, lip, brow, lash, eye, base, blush, contour
};
static_assert(sizeof(PersonParams) == 128 * sizeof(float));

// Parameter sources.
enum Source : std::int32_t { kGlobal = 0, kProfile = 1, kDefault = 2 };

struct SlotApply {
    std::int32_t person = 0;
    std::int32_t track = 0;
    ov::base::Rect box;     // the person's body box
    ov::base::Point anchor; // where the person's face is expected
    std::int32_t source = kGlobal;
    std::int32_t profile = 0;
    PersonParams params; // this frame's values (cross-faded while blending)
    bool blending = false;
    PersonParams target; // while blending, the values the fade heads to
};

struct ApplyFrame {
    bool active = false; // per-person plans are in force
    bool paused = false;
    std::vector<SlotApply> slots; // left to right
    std::int32_t restSource = kGlobal;
    std::int32_t restProfile = 0;
    PersonParams rest; // values for faces and bodies no slot takes
};

namespace detail {
// Exhaustive assignment of items to slots (each slot at most one item): the most slots filled,
// then the strictly smallest total cost; an infinite cost forbids a pair. One item index per
// slot, -1 where none.
std::vector<std::int32_t> matchSlots(std::size_t items, std::size_t slots,
                                     const std::function<float(std::size_t slot, std::size_t item)>& cost);
} // namespace detail

// The storage of a face-to-slot match, kept by a caller that matches again and again: once its
// lists have grown, a match allocates nothing.
struct SlotMatch {
    std::vector<std::int32_t> path, best; // per slot: the item on the current and the best path
    std::vector<bool> taken;              // per item
    std::vector<std::int32_t> ofFace;     // the answer: the slot of each face, -1 where none
};

// The slot of each face (-1 where none); only 1..16 faces and 1..4 slots are matched. A face
// matches a slot when its centre lies across the body box and between just above its top and its
// middle; the cost is the centre's distance to the slot's anchor.
std::vector<std::int32_t> facesToSlots(const std::vector<ov::base::Rect>& faces, const std::vector<SlotApply>& slots);
// The same into match.ofFace.
void facesToSlots(const std::vector<ov::base::Rect>& faces, const std::vector<SlotApply>& slots, SlotMatch& match);

} // namespace ov::line_b
