#pragma once
// The point-control refinement text as face shaping reads it: a lenient reader that keeps what it
// can use (repeated keys are kept and the first one counts, rows of the wrong shape are skipped)
// and the list of brush entries for the bound face. Never throws on bad text.

#include "shaping/shape_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace face_shape {

namespace detail {

struct Member;

// One JSON value with its object members in text order (repeated keys all kept).
struct JV {
    enum Type : int { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };
    int type = Null;
    bool b = false;
    double n = 0.0;
    std::string s;
    std::vector<JV> arr;
    std::vector<Member> obj;

    // The first member with exactly this key, or null (also for values that are not objects).
    const JV* get(const char* key) const;
};

struct Member {
    std::string key;
    JV value;
};

// Reads one JSON text into a JV tree; false on malformed text, trailing bytes or nesting deeper
// than nine levels (a top-level value has depth 0, at most depth 8 is read).
bool readJson(std::string_view text, JV& out);

} // namespace detail

// An empty or unusable text gives a Refine that is not valid.
Refine parseRefine(std::string_view text);

// The brush entries in force: empty unless valid and on; a later manual row for a point replaces
// the earlier one in place, an automatic row adds its scaled offset and lifts the drag limit.
std::vector<RefineEntry> refineList(const Refine& refine);

} // namespace face_shape
