#pragma once
// The OBS installations that load the standard plug-in folder, and the check that no program of
// the installation, or of an earlier one, runs while it changes.

#include "installer/setup_state.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane_setup {

struct StandardHost {
    std::filesystem::path root; // the OBS installation folder
    uint32_t index = 0;         // position in the discovery list
    bool selected = false;
};

// The chosen host and every other candidate without a portable marker (an untested one too: it
// loads the standard folder and keeps its picture unchanged); rebuilds `otherHostNotes` with one
// line per other host that is untested or portable. Throws when the
// chosen host carries a portable marker or is not among the last discovery's candidates.
std::vector<StandardHost> standardHosts(Setup& setup, const std::filesystem::path& chosenRoot);

// Returns only when no OBS, no helper of the root and no maintenance or update program of this or
// an earlier installation runs.
void requireInstallProcessesClosed(const Setup& setup, const std::vector<StandardHost>& hosts,
                                   const std::filesystem::path& root);

} // namespace orvane_setup
