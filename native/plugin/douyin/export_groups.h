#pragma once
// Reading of one configuration group of a Douyin export: its beauty and body presets paired up,
// which of them was in effect, and notes on what it holds that is not imported.

#include "douyin/export_json.h"
#include "douyin/preset_records.h"

#include <string>
#include <vector>

namespace ov::line_a::douyin::detail {

// Appends the group's notes and one RawSet per beauty preset, plus one for the state in effect
// when no preset matches it. camera: the group comes from a camera-configuration export, whose
// makeup, filter and effect sections are known.
void readGroup(const Json& group, bool camera, std::vector<std::string>& notes, std::vector<RawSet>& sets);

} // namespace ov::line_a::douyin::detail
