#pragma once
// Conversion of one Douyin preset into the filter's setting values: each slider's stored position
// becomes the number the app showed (range table), then the filter's value (calibration curve,
// sign, clamp, rounding), written under the filter's setting keys with notes for the user.

#include "douyin/preset_records.h"
#include "douyin/tables.h"

#include <string_view>

namespace ov::line_a::douyin::detail {

// True for a face shape setting key (with or without "face_shape_", with or without a side
// suffix) whose values may be negative.
bool isBiFace(std::string_view settingKey);

Card toOrvane(const RawSet& raw, const Tables& tables);

} // namespace ov::line_a::douyin::detail
