#pragma once
// Numbers in log and note lines, written the same in every process locale.

#include <charconv>
#include <string>

namespace orvane::anchor {

// value with `decimals` digits after the point (as "%.Nf" in the C locale).
inline std::string fixedText(double value, int decimals) {
    char buffer[512]; // the largest double has 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

} // namespace orvane::anchor
