// Trimming of preset names and comparison of resource numbers.
#include "douyin/preset_text.h"

namespace ov::line_a::douyin::detail {

namespace {

// The last three are multi-byte UTF-8 sequences and are matched whole; removing single bytes could
// cut into another character.
constexpr std::string_view kBlanks[] = {" ", "\t", "\r", "\n", "\xE3\x80\x80", "\xC2\xA0", "\xEF\xBB\xBF"};

std::string_view withoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

} // namespace

std::string trim(std::string_view text) {
    // Passes repeat until one removes nothing, since a blank can uncover a kind tested earlier:
    // "\t x" loses the tab in the first pass and the space in the second.
    for (bool consumed = true; consumed;) {
        consumed = false;
        for (std::string_view blank : kBlanks)
            while (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                consumed = true;
            }
    }
    for (bool consumed = true; consumed && !text.empty();) {
        consumed = false;
        for (std::string_view blank : kBlanks)
            while (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                consumed = true;
            }
    }
    return std::string(text);
}

bool bigGreater(std::string_view a, std::string_view b) {
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    // Without leading zeros the longer number is the greater, and at equal length byte order is
    // numeric order. "0100" beats "99" by 3 digits to 2.
    if (a.size() != b.size())
        return a.size() > b.size();
    return a.compare(b) > 0;
}

} // namespace ov::line_a::douyin::detail
