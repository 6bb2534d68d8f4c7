// Locale-independent "%g" formatting and decimal-prefix reading for the Douyin import.
#include "douyin/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ov::line_a::douyin::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t digitsFrom(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - at;
}

} // namespace

std::string formatG(double value) {
    // Six significant digits with sign, point and exponent, such as "-1.23457e-308", stay far
    // below 64 characters.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    if (error != std::errc())
        return "?";
    return std::string(buffer, end);
}

double leadingNumber(std::string_view text) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return kNaN;
    text.remove_prefix(start);

    // The number's extent: [sign] digits [. digits] [e [sign] digits], at least one digit.
    size_t at = 0;
    bool negative = false;
    // The sign is taken off here because std::from_chars accepts no leading "+"; a minus is put
    // back on return.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t mantissaStart = at;
    const size_t whole = digitsFrom(text, at);
    at += whole;
    size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = digitsFrom(text, at + 1);
        // A "." without digits on either side is left out of the extent; "5." and ".5" are taken
        // in.
        if (whole > 0 || fraction > 0)
            at += 1 + fraction;
    }
    if (whole == 0 && fraction == 0)
        return kNaN;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const size_t exponentDigits = digitsFrom(text, exponent);
        // An exponent counts only with digits after it: "1e+" is read as 1, while "-2.5e1px" has
        // an extent of six characters and gives -25.
        if (exponentDigits > 0)
            at = exponent + exponentDigits;
    }

    double value = 0;
    const char* first = text.data() + mantissaStart;
    // Only the extent found above is converted, so words such as "inf" or "nan" never get here. An
    // out-of-range number comes back as an error, not as a clamped value.
    const auto [end, error] = std::from_chars(first, text.data() + at, value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + at || !std::isfinite(value))
        return kNaN;
    return negative ? -value : value;
}

} // namespace ov::line_a::douyin::detail
