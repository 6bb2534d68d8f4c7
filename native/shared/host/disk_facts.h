#pragma once
// The facts of an OBS installation as stored on disk, for the installer's and the maintenance
// program's target checks: the program "bin/obs" and the two libraries in
// "lib/x86_64-linux-gnu/" under the installation folder (such as "/usr"), each opened without
// following a link, checked as an ELF image of its role, and versioned by the package database.

#include "shared/host/host_facts.h"
#include "shared/host/package_record.h"

#include <filesystem>

namespace orvane_host {

// The three files' paths under an installation folder, in role order.
std::filesystem::path roleEntry(const std::filesystem::path& folder, Role role);

// Throws std::runtime_error on any refusal.
HostFacts diskFacts(const std::filesystem::path& folder,
                    const std::filesystem::path& packageDatabase = kSystemPackageDatabase);

} // namespace orvane_host
