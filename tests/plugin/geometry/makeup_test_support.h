#pragma once
// Makeup materials for the tests: a small well-formed material whose parts are easy to reason
// about (one patch per channel and stage, uniform masks and identity-plus-offset tables), kept
// with its bytes so the parsed record's pointers stay valid.

#include "geometry/makeup/material.h"
#include "geometry/makeup/material_writer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace makeup::test {

// Version 2 (or 1): 514 vertices on a grid, two triangles, channel c's stage s patch a 2 x 2
// block at (10c, 10s) whose components are (c + 1, s + 1, -(c + 1)) x scale 0.5, a mask map of
// face 200 / skin 100, table t filled with t, tuning numbers 0.01 x (index + 1), the inner-lip
// contour of the face mesh and softness 0.006.
MaterialSource smallSource(int version = 2);

struct Material {
    std::vector<std::uint8_t> bytes;
    Data data;
};
// Writes and parses a source (the record points into the kept bytes).
std::unique_ptr<Material> parsed(const MaterialSource& source);

} // namespace makeup::test
