#pragma once
// What the update program says: it performs no update in this version and reports, in one error
// box, that updates come from the full installer.

#include <string>

namespace orvane_update {

inline constexpr const char* helperTitle = "Norlite · Orvane · 安全更新";

// The box text for a failure message.
std::string reportText(const std::string& failure);

} // namespace orvane_update
