#pragma once
// How the Douyin export reader reads single JSON values of an export: truthiness, numbers, the
// signature that tells whether two presets hold the same values, and the flat list of sliders of
// an "items" object.

#include "douyin/preset_records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ov::line_a::douyin::detail {

// Exports are read with object keys in document order.
using Json = nlohmann::ordered_json;

// null false; a string when non-empty; a boolean itself; a number when not 0; objects and
// arrays always true.
bool truthy(const Json& value);

// A number as a double; a string through its leading decimal number; NaN otherwise.
double num(const Json& value);

// A canonical text of the item switches and slider values and switches of an "items" value
// (empty when it is not an object); equal values written alike give equal texts.
std::string sig(const Json& items);

// Appends one Entry per slider of every item of items that has a "sliders" object.
void flatItems(const Json& items, bool sectionOn, std::vector<Entry>& out);

// The member key of value when value is an object that has it, else null.
const Json* member(const Json& value, const char* key);

// Compact JSON text (non-ASCII as UTF-8).
std::string compact(const Json& value);

} // namespace ov::line_a::douyin::detail
