#pragma once
// Checks shared by every text the grade, scheme and profile code takes from outside.

#include <string>
#include <string_view>

namespace orvane {

// The first fault a scan of UTF-8 text meets, in the order the bytes are read.
enum class Utf8Fault {
    None,
    Control,   // a byte below 0x20, or 0x7F
    Malformed, // a bad lead byte, a sequence cut short or a bad following byte
    Forbidden, // over-long form, surrogate, above U+10FFFF, C1 control, or (when asked) an invisible mark
};

// Scans text from the start. With refuseInvisible, the line and paragraph separators, the
// direction embeddings and isolates (U+202A..U+202E, U+2066..U+2069) and U+FEFF count as
// Forbidden too.
Utf8Fault firstUtf8Fault(std::string_view text, bool refuseInvisible = false);

// Fails unless text is valid UTF-8 without control characters ("文字含控制字符",
// "文字不是有效 UTF-8", "文字不是有效 UTF-8 或含控制字符").
void validUtf8(std::string_view text);

// Copy of text without leading and trailing ASCII white space (space and 0x09..0x0D).
std::string trim(std::string_view text);

} // namespace orvane
