#pragma once
// What the render road needs of the point-control refinement text: whether it is a version-1
// payload, whether it is switched on, and its manual point edits. Never throws on bad text.

#include <cstdint>
#include <string_view>
#include <vector>

namespace face_shape {

struct RefineEntry {
    int32_t point = 0;
    double dx = 0;
    double dy = 0;
    double r = 0;
    double r0 = 0;
};

struct Refine {
    bool valid = false; // a JSON object whose "v" is 1
    bool on = false;    // its "on" member; true when missing or not a boolean
    std::vector<RefineEntry> manual;
};

// An empty or unreadable text gives a Refine that is not valid. Rows that are not arrays of at
// least five finite numbers with a whole, non-negative point are skipped.
Refine parseRefine(std::string_view text);

// The refinement points in force: empty unless valid and on; rows without an offset are left
// out and a later row for the same point replaces the earlier one in place.
std::vector<RefineEntry> refineList(const Refine& refine);

} // namespace face_shape
