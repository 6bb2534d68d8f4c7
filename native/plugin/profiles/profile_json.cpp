/*
 * Wraps the JSON library so that the callers share one set of parse limits, output styles and
 * integer rules.
 */
#include "profiles/profile_json.h"

#include "shared/json/strict_json.h"

#include <limits>

namespace orvane::anchor {

using nlohmann::json;

json readProfileJson(std::string_view text) {
    return orvane_json::parseStrict(text, kProfileJsonMaxEnclosing, orvane_json::RepeatedKeys::KeepLast);
}

std::string writeIndented(const json& value) {
    return value.dump(1, ' ', false, json::error_handler_t::strict);
}

std::string writeCompact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

bool integerOf(const json& value, int64_t& out) {
    // Must come before the next test, which is true for unsigned numbers too: 18446744073709551615
    // would turn negative there, but here becomes 9223372036854775807.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        out = number > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                     : int64_t(number);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return true;
    }
    return false;
}

} // namespace orvane::anchor
