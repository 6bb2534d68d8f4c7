// Naming of imported and copied profiles.
#include "douyin/profile_names.h"

#include "douyin/preset_text.h"

#include <string_view>

namespace ov::line_a::roster {

namespace {

constexpr size_t kLongestName = 48; // bytes

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool dropped(char byte) {
    // Unsigned, because the bytes of multi-byte characters would be negative in a signed char and
    // count as below 0x20.
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7F || std::string_view(R"(/\:*?"<>|)").find(byte) != std::string_view::npos;
}

// text cut to at most limit bytes without splitting a character.
std::string cutAt(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text;
    // text[length] is the first byte cut off; while it is a continuation byte, the cut would split
    // a character and moves back. At limit 44, a text of three-byte characters is cut to 42 bytes.
    size_t length = limit;
    while (length > 0 && isContinuation(text[length]))
        --length;
    return text.substr(0, length);
}

} // namespace

bool isGenericName(const std::string& name) {
    const std::string_view view = name;
    if (view.starts_with("当前生效"))
        return true;
    constexpr std::string_view preset = "预设";
    if (!view.starts_with(preset) || view.size() == preset.size())
        return false;
    for (char c : view.substr(preset.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string cleanName(const std::string& candidate, const std::string& fallback, const NameRule& validName) {
    std::string kept;
    for (char byte : candidate)
        if (!dropped(byte))
            kept += byte;
    std::string name = douyin::detail::trim(kept);
    // Trimmed again because the cut can leave a blank at the end.
    if (name.size() > kLongestName)
        name = douyin::detail::trim(cutAt(name, kLongestName));
    try {
        // The rule's return value is used, not name, since the rule may trim further.
        return validName(name);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string uniqueName(const std::set<std::string>& taken, const std::string& base) {
    if (!taken.contains(base))
        return base;
    for (int n = 2; n <= 999; ++n) {
        // Appended piece by piece: GCC 12 at -O3 misreads "(" + a temporary as an overlapping copy.
        std::string suffix = "(";
        suffix += std::to_string(n);
        suffix += ')';
        // base is cut to make room before the suffix is added, so the number that makes the name
        // unique survives: "(10)" leaves 44 bytes for base.
        const std::string candidate = cutAt(base, kLongestName - suffix.size()) + suffix;
        if (!taken.contains(candidate))
            return candidate;
    }
    return base;
}

} // namespace ov::line_a::roster
