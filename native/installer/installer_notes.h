#pragma once
// The installer's notices in plain Chinese: why an OBS host cannot be used, which other hosts
// exist and what to do next. Each function returns a whole text built from fixed words and its
// arguments, with no side effects; an empty text means there is nothing to show.

#include <cstdint>
#include <filesystem>
#include <string>

namespace installer_notes {

// A version as the windows show it: a four-part version whose last part is 0 loses that part
// ("29.0.2.0" shows as "29.0.2", as the package system names it); any other text is kept.
std::string shownVersion(const std::string& version);

// How the results name an installation found before this run, set aside or put back: "旧版Orvane
// V<version>" only when the version is older than `release`, "原来的Orvane V<version>" for the
// same or a later one, "原来的Orvane" when the version is unknown.
std::string earlierInstallName(const std::string& version, const std::string& release);

// The refusal of a host whose exact version is not tested (consistent program files) or whose
// program files do not form one official build.
std::string hostVersionNotice(bool identityConsistent, const std::string& version, const std::string& testedList);
// A note for an OBS whose main program is not an x86-64 image, by the program's ELF machine
// number: 183 (ARM64) and 3 (32-bit x86) get a text, any other machine an empty one.
std::string archNotice(uint16_t machine, const std::filesystem::path& root);
// A portable OBS found beside the selected one.
std::string portableHostNote(const std::filesystem::path& root);
// Another OBS whose version is not tested (the version may be empty).
std::string otherHostNote(const std::filesystem::path& root, const std::string& version);
// One install serves every host found.
std::string multiHostNote(uint64_t hosts);
// A warning about a missing or old C++ runtime library; empty from version 14.40 on.
std::string vcRuntimeNotice(bool present, uint32_t major, uint32_t minor, const std::string& version);

// The refusal of an installation in which a symbolic link stands in place of one of its own files
// or folders, with what to do about it: the ownership inspection's failure text (which names the
// link) and the repair. Empty when the text names no link.
std::string linkInsideInstallation(const std::string& inspectionFailure);

// What to do when the system's link protection is not in force, by the settings read
// (symlinks, hardlinks: whether each is on): the installer then renames no folder of the
// standard plug-in folder and no old module.
std::string linkProtectionAdvice(bool symlinks, bool hardlinks);

} // namespace installer_notes
