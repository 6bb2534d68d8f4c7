#pragma once
// The version of an OBS program file as the system's package database records it: the file's
// bytes must match the digest the installed package listed for that path, and the package's
// upstream version becomes the file's version. Files the database does not vouch for are refused.

#include "shared/host/host_facts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_host {

// The package database of this system.
inline constexpr const char* kSystemPackageDatabase = "/var/lib/dpkg";

// The Debian package that installs the role's file: "obs-studio" or "libobs0".
const char* rolePackage(Role role);

// The upstream part of a Debian version ("1:29.0.2+dfsg-1+b1" gives 29.0.2.0): three or four
// numeric groups, optionally followed by a repack suffix starting with "+"; throws the reader's
// refusal otherwise (a pre-release such as "29.0.2~rc1" is not 29.0.2).
Version4 upstreamVersion(const std::string& debianVersion);

// Throws std::runtime_error with the reader's general refusal text when the package is not
// installed, does not list the file, or listed other bytes for it.
Version4 packagedVersion(const std::filesystem::path& database, const std::string& package,
                         const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

} // namespace orvane_host
