#pragma once
// Strict JSON reading shared by every format of the system: nesting deeper than the caller allows
// is refused, and so, by default, is a member name repeated within one object (at any depth);
// formats that keep the last of repeated members say so. Syntax errors are nlohmann's own parse
// errors; each format maps every kind to its own messages.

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

enum class RepeatedKeys { Refuse, KeepLast };

// Parses text as one JSON value (no comments, nothing but white space after it). maxEnclosing is
// the largest number of arrays or objects that may enclose any element: a member of the
// top-level object is enclosed by 1. Throws StrictError for a refused repeated key or deeper
// nesting, nlohmann::json::exception for anything the parser itself refuses.
template <class Json = nlohmann::json>
Json parseStrict(std::string_view text, int maxEnclosing, RepeatedKeys repeated = RepeatedKeys::Refuse) {
    std::vector<std::set<std::string>> keys;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) -> bool {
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
            if (repeated == RepeatedKeys::Refuse && !keys.empty() && !keys.back().insert(parsed.template get<std::string>()).second)
                throw StrictError(StrictFailure::DuplicateKey, "duplicate key");
            break;
        default:
            break;
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

} // namespace orvane_json
