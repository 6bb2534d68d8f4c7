#pragma once
// What runs beside OBS, for the update decision: another OBS program, a known live-streaming tool,
// or a process list that could not be read completely.

#include "gates/update_manifest.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace ov::gate {

// The executable's file name equals a known live-streaming tool's, ignoring ASCII case.
bool isLiveProcess(const std::string& name);

// Sets otherObs, liveSoftware and unknownState of the facts from the processes under procRoot
// (never clears them).
void scanProcesses(Facts& facts, pid_t ownPid = ::getpid(), const std::filesystem::path& procRoot = "/proc");

} // namespace ov::gate
