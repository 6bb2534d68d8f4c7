#pragma once
// Stand-in for the shell's known-folder lookup: the current user's application-data folder is
// $XDG_CONFIG_HOME, or ~/.config when that is unset, empty or not absolute; the documents folder
// is the XDG documents folder.

#include <filesystem>
#include <optional>

namespace platform_folders {

// The folder, created (owner-only) when missing. Empty when no home folder is known or the
// folder cannot be made.
std::optional<std::filesystem::path> userAppData();

// The documents folder: $XDG_DOCUMENTS_DIR when absolute, else the XDG_DOCUMENTS_DIR line of
// user-dirs.dirs in the configuration folder, else ~/Documents. Not created. Empty when no home
// folder is known.
std::optional<std::filesystem::path> userDocuments();

} // namespace platform_folders
