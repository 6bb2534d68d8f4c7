#pragma once
// Strict JSON reading shared by every format of the system: a member name repeated within one
// object (at any depth) is refused, and so is nesting deeper than the caller allows. Syntax
// errors are nlohmann's own parse errors; each format maps both kinds to its own messages.

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_json {

enum class StrictFailure { TooDeep, DuplicateKey };

class StrictError : public std::runtime_error {
public:
    StrictError(StrictFailure kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    StrictFailure kind() const noexcept { return kind_; }

private:
    StrictFailure kind_;
};

namespace detail {

// The parse callback of both readers: refuses nesting deeper than maxEnclosing at once, and for a
// member name repeated within one object either throws (repeated == nullptr) or notes it.
template <class Json>
auto strictCallback(int maxEnclosing, std::vector<std::set<std::string>>& keys, bool* repeated) {
    return [maxEnclosing, &keys, repeated](int depth, nlohmann::json::parse_event_t event, Json& parsed) -> bool {
        if (depth > maxEnclosing)
            throw StrictError(StrictFailure::TooDeep, "nesting too deep");
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
            keys.emplace_back();
            break;
        case Event::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case Event::key:
            if (!keys.empty() && !keys.back().insert(parsed.template get<std::string>()).second) {
                if (!repeated)
                    throw StrictError(StrictFailure::DuplicateKey, "duplicate key");
                *repeated = true;
            }
            break;
        default:
            break;
        }
        return true;
    };
}

} // namespace detail

enum class RepeatedKeys { Refuse, KeepLast };

// Parses text as one JSON value (no comments, nothing but white space after it). maxEnclosing is
// the largest number of arrays or objects that may enclose any element: a member of the
// top-level object is enclosed by 1. Throws StrictError for a refused repeated key or deeper
// nesting, nlohmann::json::exception for anything the parser itself refuses. With KeepLast a
// repeated member name is allowed and its last value kept.
template <class Json = nlohmann::json>
Json parseStrict(std::string_view text, int maxEnclosing, RepeatedKeys repeated = RepeatedKeys::Refuse) {
    std::vector<std::set<std::string>> keys;
    bool noted = false;
    return Json::parse(
        text.begin(), text.end(),
        detail::strictCallback<Json>(maxEnclosing, keys, repeated == RepeatedKeys::KeepLast ? &noted : nullptr),
        /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

// A value read by parseStrictNoting and whether some object repeated a member name.
template <class Json = nlohmann::json>
struct NotedParse {
    Json value;
    bool repeatedKey = false;
};

// As parseStrict, except that a repeated member name does not end the parse: it is noted in the
// result, so that deeper nesting and syntax errors later in the text still decide first.
template <class Json = nlohmann::json>
NotedParse<Json> parseStrictNoting(std::string_view text, int maxEnclosing) {
    std::vector<std::set<std::string>> keys;
    NotedParse<Json> result;
    result.value =
        Json::parse(text.begin(), text.end(), detail::strictCallback<Json>(maxEnclosing, keys, &result.repeatedKey),
                    /*allow_exceptions=*/true, /*ignore_comments=*/false);
    return result;
}

} // namespace orvane_json
