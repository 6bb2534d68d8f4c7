#pragma once
// The helper-process guard: before an installation is written, retired or removed, none of its
// helper programs may run. The depth helper of a given root is ended; a running maintenance
// program of a given root refuses the change. Processes are found through /proc and held by
// pidfd, so a process id reused during the scan is never mistaken for the helper.

#include "shared/ledger/payload_targets.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane_win_security {

// The helpers' image names and their places inside an install root, the rows of the payload table.
inline constexpr std::string_view depthHelperName = "orvane-gauge";
inline constexpr std::string_view maintenanceName = "orvane-care";
inline constexpr std::string_view depthHelperPath = "data/face/orvane-gauge";
inline constexpr std::string_view maintenancePath = orvane_install::targets[orvane_install::maintenanceRow].path;
static_assert(orvane_install::targets[orvane_install::depthHelperRow].path == depthHelperPath, "the depth helper's payload row");
static_assert(maintenancePath.ends_with(maintenanceName), "the maintenance program's payload row");

// Returns once nothing of the roots runs any more; a process with excludedProcessId (the
// maintenance program itself) is ignored. Throws a runtime error with a user text otherwise.
void requireMaintenanceHelpersClosed(const std::vector<std::filesystem::path>& roots, uint32_t excludedProcessId);

} // namespace orvane_win_security
