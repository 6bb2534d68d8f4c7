#pragma once
// The modes of an installation's files, listed and held against a table of the test's own: every
// folder 0755; the scheme key 0600 (its owner alone reads it); the programs (the module, the panel's
// browser, the maintenance and update programs, the depth helper and the runtime library it loads)
// 0755; every other file 0644. A copy in a backup folder ("orvane-color-backup-…/original/<path>")
// has the mode of the file at <path>; the maintenance program's own copy there is a program; the
// backup's records are data.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// Every entry below root as "<relative path> <octal mode>", folders ending in "/", sorted.
std::vector<std::string> modeListing(const std::filesystem::path& root);

// The same entries with the modes the table gives them.
std::vector<std::string> expectedModeListing(const std::filesystem::path& root);

// The entries below root whose bytes are `secret` and which anybody but their owner may read.
std::vector<std::string> secretsReadableByOthers(const std::filesystem::path& root, const std::string& secret);

} // namespace orvane::test
