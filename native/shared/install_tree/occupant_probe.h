#pragma once
// What is known about a file that a replace, remove or flush could not get at: its mode, whether
// it can be opened exclusively, deleted and opened for writing, and which processes hold it. Only
// fixed words and numbers leave the probe: a process is named by a word of a fixed table.

#include "shared/install_tree/replace_retry.h"

#include <filesystem>
#include <string>

namespace orvane_win_security {

// Probes the file (stage: it is the staged file, not the target). Never throws: a check that fails
// leaves its field at the error or at all ones.
orvane_replace_retry::Probe probeFile(const std::filesystem::path& path, bool stage);

// Fills the probe's occupant fields from the processes that hold the file.
void probeOccupants(const std::filesystem::path& path, orvane_replace_retry::Probe& probe);

} // namespace orvane_win_security

namespace orvane_replace_retry {

// The fixed word of a program by its lower-case image file name, or "other".
const char* processWord(const std::string& lowerImageName);

} // namespace orvane_replace_retry
