#pragma once
// The panel window's glass (transparency) level, kept in one small file beside the customer
// folder: exactly "OVGLASS1\n<percent>\n". Saved through a temporary sibling that replaces the
// file in one step; a missing or malformed file means the default.

#include <filesystem>
#include <string>

namespace orvane {

inline constexpr int kDefaultGlassPercent = 38;
inline constexpr const char* kGlassPreferenceName = "工作台外观.pref";

// The preference text of percent clamped to 0..100.
std::string serializeGlassPreference(int percent);

// Saves percent in customer's parent folder. Throws std::runtime_error with the user text of the
// step that failed; before the replace nothing on disk changes (the temporary file is removed).
void saveGlassPreference(const std::filesystem::path& customer, int percent);
// The saved percent, or the default when the file is missing, a link or not in the exact form.
int loadGlassPreference(const std::filesystem::path& customer) noexcept;

} // namespace orvane
