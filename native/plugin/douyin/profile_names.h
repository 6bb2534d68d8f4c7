#pragma once
// Names of imported and copied profiles: which preset names say nothing about the streamer, how a
// candidate is cleaned into a valid profile name, and a free name with a "(n)" suffix.

#include <functional>
#include <set>
#include <string>

namespace ov::line_a::roster {

// The name rule of the profile store: returns the accepted name or throws.
using NameRule = std::function<std::string(const std::string&)>;

// True for "当前生效…" and for "预设" followed by one or more ASCII digits and nothing else.
bool isGenericName(const std::string& name);

// candidate without control bytes and the characters / \ : * ? " < > |, trimmed, cut to at most
// 48 bytes on a character boundary; fallback (unchecked) when validName refuses the result.
std::string cleanName(const std::string& candidate, const std::string& fallback, const NameRule& validName);

// base when free, else the first free "base(n)" for n from 2 to 999 (base cut to keep the whole
// within 48 bytes on a character boundary); base again when all are taken.
std::string uniqueName(const std::set<std::string>& taken, const std::string& base);

} // namespace ov::line_a::roster
