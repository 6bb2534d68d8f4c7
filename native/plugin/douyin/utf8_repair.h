#pragma once
// Text from the file system is bytes (any bytes but "/" and NUL are legal in a Linux file name);
// what the import shows and stores is valid UTF-8.

#include <string>
#include <string_view>

namespace ov::line_a::roster {

// text with every byte that does not belong to a well-formed UTF-8 character (overlong forms,
// surrogates and values above U+10FFFF included) replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

} // namespace ov::line_a::roster
