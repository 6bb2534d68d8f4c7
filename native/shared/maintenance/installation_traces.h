#pragma once
// What an installation leaves outside its plug-in folder: the installer's index of the OBS
// installations it installed for (which also records the folders the installer made), the panel
// browser's cache, and the folders the installer made that hold nothing any more. A committed
// uninstall removes them all; the streamer's own data (profiles, enrolled faces, schemes) stays.

#include <filesystem>
#include <optional>
#include <vector>

namespace orvane_traces {

// The index: $XDG_STATE_HOME (absolute) or ~/.local/state, joined with
// "orvane-setup/installations.json"; empty when no home folder is known.
std::filesystem::path defaultIndexFile();

// The panel browser's cache folder in the user's configuration folder.
std::filesystem::path panelCacheFolder(const std::filesystem::path& configHome);

// The index key under which the folders the installer made are kept.
inline constexpr const char* kCreatedFoldersKey = "CreatedFolders";

// The index key under which the folders above the index's own folder are kept that the index's
// first save made (~/.local/state in a fresh home): they go with the index when left empty.
inline constexpr const char* kCreatedStateFoldersKey = "CreatedStateFolders";

// The folders above `folder` (the index's folder) that do not exist yet, nearest first.
std::vector<std::filesystem::path> missingFoldersAbove(const std::filesystem::path& folder);

// Removes the index (and its folder when empty), the folders it records as made by the installer
// inside configHome when they are empty (deepest first), the folders above the index's folder that
// its first save made when they are empty, and the panel's cache folder, these two when configHome
// is known.
// Never raises; returns what could not be removed.
std::vector<std::filesystem::path> removeInstallationTraces(const std::filesystem::path& indexFile,
                                                            const std::optional<std::filesystem::path>& configHome);

} // namespace orvane_traces
