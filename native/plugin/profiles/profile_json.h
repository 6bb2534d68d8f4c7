#pragma once
// The JSON form shared by the profile and options files and the backup manifest: texts are read
// with a nesting bound (a repeated member keeps its last value) and written as nlohmann writes
// them, members in ascending key order, invalid UTF-8 refused by the library.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::anchor {

// No format of the store nests deeper than this; anything deeper is refused unread.
inline constexpr int kProfileJsonMaxEnclosing = 8;

// Throws nlohmann::json::exception or orvane_json::StrictError; callers turn both into their
// own message.
nlohmann::json readProfileJson(std::string_view text);

// Indented by one space per level (the profile and options files).
std::string writeIndented(const nlohmann::json& value);
// Without any white space (the backup manifest).
std::string writeCompact(const nlohmann::json& value);

// A JSON integer (written without fraction or exponent) as a 64-bit value; unsigned values above
// the signed range saturate. False for anything else, 1.0 included.
bool integerOf(const nlohmann::json& value, int64_t& out);

} // namespace orvane::anchor
