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

// The same folder's path, only looked up: nothing is created. Empty when no home folder is known.
// OBS keeps its per-user configuration and plug-ins below it, so this is also the stand-in for the
// machine-wide program-data folder that holds OBS's shared plug-ins.
std::optional<std::filesystem::path> userConfigHome();

// The documents folder: $XDG_DOCUMENTS_DIR when absolute, else the XDG_DOCUMENTS_DIR line of
// user-dirs.dirs in the configuration folder, else ~/Documents. Not created. Empty when no home
// folder is known.
std::optional<std::filesystem::path> userDocuments();

// The desktop folder, looked up like the documents folder: $XDG_DESKTOP_DIR, the XDG_DESKTOP_DIR
// line of user-dirs.dirs, else ~/Desktop. Not created. Empty when no home folder is known.
std::optional<std::filesystem::path> userDesktop();

// Where a program saves a result on the desktop: the desktop folder when it exists; a desktop
// folder that is configured ($XDG_DESKTOP_DIR or user-dirs.dirs) but missing is created first;
// otherwise (no desktop configured and no ~/Desktop, or one that cannot be made) the home folder.
// Empty when there is no home folder either.
std::optional<std::filesystem::path> userDesktopForSaving();

// Where a file dialog that asks for the desktop opens: the desktop folder when it exists, else the
// home folder. Empty when no home folder is known.
std::optional<std::filesystem::path> userDesktopOrHome();

} // namespace platform_folders
