#pragma once
// The multi-person field moved to where each of its people is in the frame being drawn: the field
// describes the frame the multi-person worker analysed. Each cell's displacement belongs to the
// person whose neck is nearest; every person's part of the grid is moved (and zoomed) by that
// person's own motion, and the part of a person whose motion cannot be trusted is dropped. Pure, no
// graphics calls.

#include "body/body_multi/multi_field.h"
#include "face/face_placement.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

inline constexpr uint8_t kNoFieldOwner = 255;

// The people of one field: per person (in the field's order) the box its displaced cells cover,
// normalised to the analysed frame (empty for a person whose displacement reaches no cell), and per
// cell the person it belongs to.
struct FieldPeople {
    std::vector<Box4> boxes;
    std::vector<uint8_t> owner;
    std::vector<std::array<int, 4>> cells; // scratch: each person's first x, first y, last x, last y
};

void fieldPeople(const body_multi::MultiField& field, FieldPeople& out);

// Whether the placements change the field of a width x height analysed frame: a person dropped, or
// moved or zoomed by more than a quarter of its pixels where it reaches.
bool fieldMoves(std::span<const face_motion::Placement> placements, std::span<const Box4> boxes, int width,
                int height);

// The field's grid (gridWidth x gridHeight cells of four floats) with each person's part moved by
// their placement (one per person); out keeps its capacity.
void placeField(const body_multi::MultiField& field, const FieldPeople& people,
                std::span<const face_motion::Placement> placements, std::vector<float>& out);

} // namespace orvane
