#pragma once
// Which settings follow a streamer from stream to stream, split into four switch scopes
// (beauty, face, makeup, body); every other setting is part of the colour grade and stays with
// the filter.

#include "studio/settings/schema.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::anchor {

// Switch scope bits.
inline constexpr uint32_t kScopeBeauty = 1;
inline constexpr uint32_t kScopeFace = 2;
inline constexpr uint32_t kScopeMakeup = 4;
inline constexpr uint32_t kScopeBody = 8;
inline constexpr uint32_t kAllScopes = 15;

// Scope names indexed by bit number.
inline constexpr const char* kScopeNames[] = {"beauty", "face", "makeup", "body"};

// The key's single scope bit (1, 2, 4 or 8), or 0 when it does not follow a person.
uint32_t scopeOfKey(std::string_view key);

// The schema keys, in schema order, whose scope bit is in mask.
std::vector<std::string> personKeys(uint32_t mask);

// The name of one scope bit; "" for 0, several bits or bits above 8.
std::string scopeName(uint32_t bit);

// The names of the set bits 1, 2, 4, 8, in that order.
std::vector<std::string> scopeNames(uint32_t mask);

// The OR of the named scopes; throws std::invalid_argument "未知的切换范围：<name>".
uint32_t scopeFromNames(const std::vector<std::string>& names);

// The schema entry of key, or null.
const orvane::SettingSpec* specOf(std::string_view key);

} // namespace orvane::anchor
