#pragma once
// Two small text helpers of the Douyin import: trimming the blanks the app's names carry, and
// comparing the app's resource numbers, which are too long for any integer type.

#include <string>
#include <string_view>

namespace ov::line_a::douyin::detail {

// text without a leading and a trailing run of spaces, tabs, carriage returns, line feeds,
// ideographic spaces (U+3000), no-break spaces (U+00A0) and zero-width no-break spaces (U+FEFF).
std::string trim(std::string_view text);

// True when the decimal number a is greater than b, both unbounded and non-negative (leading
// zeros ignored, an empty text counts as 0). The characters are not checked to be digits.
bool bigGreater(std::string_view a, std::string_view b);

} // namespace ov::line_a::douyin::detail
