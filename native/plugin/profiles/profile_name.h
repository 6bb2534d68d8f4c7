#pragma once
// The rule every streamer-profile name follows (panel, store, backups, Douyin import) and the
// UTC time-stamp text of profile data.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::anchor {

inline constexpr size_t kNameMaxBytes = 48;

// The name trimmed of ASCII white space; throws std::invalid_argument with the reason when it is
// empty, holds control, invisible or forbidden characters, is not UTF-8 or is longer than 48 bytes.
std::string validName(std::string_view name);

// The current time as "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string utcNow();

// The longest prefix of UTF-8 text of at most maxBytes bytes that does not cut a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

} // namespace orvane::anchor
