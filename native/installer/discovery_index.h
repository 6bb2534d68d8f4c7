#pragma once
// The installer's own index of OBS installations it installed for (a JSON file in the user's
// local state folder standing in for a registry key per installation): an entry per installation
// folder, keyed by the SHA-256 of its root key, holding the folder as "Root", and the folders the
// installer made (see shared/maintenance/installation_traces.h).

#include "installer/host_paths.h"

#include <filesystem>
#include <vector>

namespace orvane_setup {

// The index file: env.indexFile, else $XDG_STATE_HOME (absolute) or ~/.local/state, joined with
// "orvane-setup/installations.json"; empty when no home folder is known.
std::filesystem::path indexPath(const Environment& env);

// Adds (or, with add clear, drops) the entry of the installation folder; an add also records the
// folders the install made (`created`) beside those recorded before. True when written, or when
// the dropped entry was not there; false otherwise. Never throws.
bool saveIndex(const Environment& env, const std::filesystem::path& obsFolder, bool add,
               const std::vector<std::filesystem::path>& created = {});

// Removes what an uninstall that was finished by a later run's recovery left outside the plug-in
// folder: the index, the emptied folders it records and the panel's cache. Never throws.
void removeFinishedUninstallTraces(const Environment& env);

// The "Root" values of the index, in key order; empty when the file is missing or unreadable.
std::vector<std::filesystem::path> indexRoots(const Environment& env);

} // namespace orvane_setup
