#pragma once
// Numbers in log and note lines, written the same in every process locale.

#include <charconv>
#include <string>

namespace orvane::anchor {

// value with `decimals` digits after the point (as "%.Nf" in the C locale).
inline std::string fixedText(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return value < 0 ? "-inf" : "inf"; // only magnitudes beyond 64 digits do not fit
    return std::string(buffer, result.ptr);
}

} // namespace orvane::anchor
