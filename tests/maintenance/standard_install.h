#pragma once
// Fixtures of the maintenance program's tests: a recorded installation of the stand-in payload in a
// temporary standard plug-in folder, and a process named "obs" for the length of a scope.

#include "scratch_folder.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace orvane::test {

struct StandardInstall {
    ScratchFolder scratch;
    std::filesystem::path root;

    StandardInstall(); // points XDG_CONFIG_HOME into the scratch folder
    ~StandardInstall();
    StandardInstall(const StandardInstall&) = delete;
    StandardInstall& operator=(const StandardInstall&) = delete;
};

struct StandInObs {
    ScratchFolder scratch;
    pid_t pid = -1;

    StandInObs(); // returns once the OBS check sees it
    ~StandInObs();
    StandInObs(const StandInObs&) = delete;
    StandInObs& operator=(const StandInObs&) = delete;
};

} // namespace orvane::test
