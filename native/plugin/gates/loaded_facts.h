#pragma once
// The facts of the OBS images loaded in this process: the program (the process's executable),
// the core library that holds obs_source_get_name and the front-end library that holds
// obs_frontend_get_scenes, each checked as an ELF image of its role, with the version the
// running libobs reports.

#include "shared/host/host_facts.h"

#include <filesystem>

namespace orvane_host {

// Throws std::runtime_error on any refusal.
HostFacts loadedFacts();

// The same, with the program image read from the given file in place of this process's
// executable: for test hosts that run libobs inside a test program.
HostFacts loadedFactsWithProgram(const std::filesystem::path& program);

} // namespace orvane_host
