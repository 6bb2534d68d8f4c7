#pragma once
// The helper-process guard: before an installation is written, retired or removed, none of its
// helper programs may run. The depth helper of a given root is ended; a running maintenance
// program of a given root refuses the change. Processes are found through /proc and held by
// pidfd, so a process id reused during the scan is never mistaken for the helper.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane_win_security {

// The helpers' image names and their places inside an install root.
inline constexpr std::string_view depthHelperName = "orvane-gauge";
inline constexpr std::string_view maintenanceName = "orvane-care";
inline constexpr std::string_view depthHelperPath = "data/face/orvane-gauge";
inline constexpr std::string_view maintenancePath = "data/orvane-care";

// Returns once nothing of the roots runs any more; a process with excludedProcessId (the
// maintenance program itself) is ignored. Throws a runtime error with a user text otherwise.
void requireMaintenanceHelpersClosed(const std::vector<std::filesystem::path>& roots, uint32_t excludedProcessId);

} // namespace orvane_win_security
