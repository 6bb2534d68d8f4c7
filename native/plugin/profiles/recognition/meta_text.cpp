// Parsing of meta.txt lines and of the numbers in them.

#include "profiles/recognition/meta_text.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace rr {
namespace {

// Splits meta.txt into lines and each line at its first space, then uses the key to decide whether
// the rest is kept as text or read as integers. Text values stay unparsed here, and the loader
// later takes numbers out of them with leading_number(). Integer values go through integerList(),
// which calls leadingInteger() for each token. Malformed input raises no error: it becomes a zero,
// an empty list or a skipped line, and the loader has to check what it gets.
bool isTextKey(std::string_view key) {
    return key == "conf" || key.find("_use") != std::string_view::npos;
}

// The leading decimal integer of a token; 0 without digits; nullopt when it overflows.
std::optional<int64_t> leadingInteger(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    const size_t digits = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9')
        ++i;
    if (i == digits)
        return 0;
    // The digits are read unsigned and apart from the sign, so the magnitude 2^63 of the smallest
    // int64_t still fits.
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(token.data() + digits, token.data() + i, magnitude);
    (void)end;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (ec != std::errc() || magnitude > limit)
        return std::nullopt;
    // That magnitude has no positive int64_t counterpart to negate, so INT64_MIN is returned
    // directly.
    if (negative)
        return magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// Runs of spaces count as one separator. A rest of "x 944 128" gives {944, 128}, while "944 128"
// gives only {128}.
std::vector<int64_t> integerList(std::string_view rest) {
    // rest starts after the key's space; the first token is skipped.
    const size_t second = rest.find(' ');
    std::vector<int64_t> values;
    if (second == std::string_view::npos)
        return values;
    size_t i = second;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ')
            ++i;
        if (i >= rest.size())
            break;
        size_t end = rest.find(' ', i);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::optional<int64_t> value = leadingInteger(rest.substr(i, end - i));
        // One overflowing token discards the values already read, so a caller cannot mistake a
        // partial list for a complete one.
        if (!value)
            return {};
        values.push_back(*value);
        i = end;
    }
    return values;
}

} // namespace

double leading_number(std::string_view text) {
    size_t start = 0;
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-'))
        negative = text[start++] == '-';
    // from_chars would also take "inf", "nan" or a minus sign of its own; requiring a digit or a
    // point here turns those into 0.
    if (start >= text.size() || !((text[start] >= '0' && text[start] <= '9') || text[start] == '.'))
        return 0.0;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data() + start, text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    // The signed infinity lets callers recognise the case with a finite check, as the loader does
    // for weights and thresholds.
    if (ec == std::errc::result_out_of_range)
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

MetaEntries parse_meta(std::string_view text) {
    MetaEntries entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Files with CRLF line ends would otherwise carry the carriage return into the last value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        const std::string key(line.substr(0, space));
        const std::string_view rest = line.substr(space + 1);
        // Assignment through the map means that the last line wins when a key is repeated.
        if (isTextKey(key))
            entries.strings[key] = std::string(rest);
        else
            entries.ints[key] = integerList(rest);
    }
    return entries;
}

} // namespace rr
