#pragma once
// Stand-in for the shell's known-folder lookup: the current user's application-data folder is
// $XDG_CONFIG_HOME, or ~/.config when that is unset, empty or not absolute.

#include <filesystem>
#include <optional>

namespace platform_folders {

// The folder, created (owner-only) when missing. Empty when no home folder is known or the
// folder cannot be made.
std::optional<std::filesystem::path> userAppData();

} // namespace platform_folders
