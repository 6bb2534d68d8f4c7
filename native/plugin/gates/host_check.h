#pragma once
// The OBS host compatibility verdict that gates the effect: checked once at module load from the
// OBS images loaded in this process; the filter passes the picture through unchanged unless the
// host is an admitted, consistent OBS build.

#include "shared/host/host_verdict.h"

#include <filesystem>
#include <string>

namespace orvane_host {

// Checks this OBS process and stores the verdict; returns whether rendering is allowed. Never
// throws.
bool start() noexcept;
// Marks the host state stopped: rendering off, verdict "not_checked". Never throws.
void stop() noexcept;
// One lock-free read, on every frame.
bool renderAllowed() noexcept;
HostVerdict verdict() noexcept;

// Test hosts run libobs inside a test program: they name the OBS executable whose file stands in
// for this process's own. Empty (the default) checks the process's executable, unless the
// environment variable ORVANE_TEST_HOST_PROGRAM names one (the headless demo host loads the built
// module into its own program that way). The named file gets every check the executable would, and
// the libobs images actually loaded are checked as always.
void setProgramImageForTestHost(const std::filesystem::path& program);
inline constexpr const char* kTestHostProgramVariable = "ORVANE_TEST_HOST_PROGRAM";

} // namespace orvane_host
