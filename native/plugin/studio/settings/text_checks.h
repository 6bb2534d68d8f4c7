#pragma once
// Checks shared by every text the grade and scheme code takes from outside.

#include <string>
#include <string_view>

namespace orvane {

// Fails unless text is valid UTF-8 without control characters ("文字含控制字符",
// "文字不是有效 UTF-8", "文字不是有效 UTF-8 或含控制字符").
void validUtf8(std::string_view text);

// Copy of text without leading and trailing ASCII white space (space and 0x09..0x0D).
std::string trim(std::string_view text);

} // namespace orvane
