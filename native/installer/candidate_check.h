#pragma once
// The check of a chosen OBS host: what installing for it would meet in the standard folder and in
// the OBS installations that load it, turned into the buttons' state, the upgrade decision, the
// detailed status text and its one-line summary. Changes nothing on disk.

#include "installer/setup_state.h"

#include <cstddef>

namespace orvane_setup {

// Checks candidate `index` of the last discovery (window thread).
void selectCandidate(Setup& setup, size_t index);

} // namespace orvane_setup
