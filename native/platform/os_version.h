#pragma once
// Stand-in for RtlGetVersion: which operating system this is, from the kernel (uname) and the
// distribution's os-release file. Nothing here names the machine or its user: the host name is
// never read.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform_os {

struct OsVersion {
    std::string name;          // os-release PRETTY_NAME, else NAME and VERSION; empty when unknown
    std::string id;            // os-release ID, for example "debian"
    std::string versionId;     // os-release VERSION_ID, for example "12"
    std::string kernelRelease; // uname release, for example "6.1.0-18-amd64"
    std::string kernelVersion; // uname version: the kernel's build line
    std::string machine;       // uname machine, for example "x86_64"
};

// The KEY=value assignments of an os-release text. Values may be quoted with double or single
// quotes; inside double quotes a backslash escapes $, ", \ and `. Comments, blank lines and lines
// that are not an assignment are skipped; a key given twice keeps its last value.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

// /etc/os-release, else /usr/lib/os-release (the two places the format names), and uname. A
// file that is missing, unreadable or larger than 64 KiB leaves the distribution fields empty.
OsVersion readOsVersion();
// The same with the os-release file given (tests).
OsVersion readOsVersion(const std::filesystem::path& osRelease);

} // namespace platform_os
