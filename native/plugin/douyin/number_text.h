#pragma once
// Numbers in the import's notes and the numbers it reads from text, both independent of the
// process locale.

#include <string>
#include <string_view>

namespace ov::line_a::douyin::detail {

// value as the "%g" conversion writes it in the "C" locale: six significant digits, no trailing
// zeros, exponent form for very large or small numbers ("inf", "nan" for those).
std::string formatG(double value);

// The longest prefix of text (after leading ASCII white space) that reads as a decimal number
// (optional sign, digits with an optional ".", optional exponent); trailing characters are
// ignored. NaN when there is no such prefix, the number is out of range or not finite.
double leadingNumber(std::string_view text);

} // namespace ov::line_a::douyin::detail
