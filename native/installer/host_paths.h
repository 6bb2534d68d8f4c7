#pragma once
// The installer's checks of an OBS installation folder: is the program path a local, link-free
// place of the expected layout; are the program and its core library 64-bit x86-64 images; which
// version does the package database vouch for; is the host one of the admitted builds; and where
// is the installation's root. Also the installer's error type and the texts of host notices.
//
// On this system an OBS installation folder holds "bin/obs" and, in "lib/x86_64-linux-gnu",
// "libobs.so.0" and "libobs-frontend-api.so.0" (Debian's system OBS has the folder "/usr").

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane_setup {

// Where the installer looks on this machine; tests point these into temporary folders.
struct Environment {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path packageDatabase = "/var/lib/dpkg";
    // OBS installation folders worth probing besides the running processes and the index.
    std::vector<std::filesystem::path> systemFolders = {"/usr", "/usr/local", "/opt/obs-studio"};
    // The discovery index; empty: $XDG_STATE_HOME (or ~/.local/state)/orvane-setup/installations.json.
    std::filesystem::path indexFile;
};

// The installer's failure with a complete user text.
class WinError : public std::runtime_error {
public:
    explicit WinError(const std::string& text) : std::runtime_error(text) {}
};

// The system's text for an error number followed by "（错误码 N）".
std::string errorText(int code);

struct FileVersion {
    uint32_t major = 0, minor = 0, patch = 0, build = 0;
    std::string text; // "major.minor.patch.build"
};

// The program path of an installation folder.
std::filesystem::path programOf(const std::filesystem::path& root);

// True when the path's file name equals the name, ignoring ASCII case.
bool sameName(const std::filesystem::path& path, const std::string& name);

// The version the package database records for the program, after checking that the program is
// OBS's x86-64 program image.
FileVersion validateVersion(const std::filesystem::path& program, const Environment& env);

// Returns the installation folder of the program "<root>/bin/obs". Strict also requires the three
// program files to be an admitted, consistent OBS build.
std::filesystem::path validateTarget(const std::filesystem::path& program, bool strict, const Environment& env);

struct ProbedHost {
    std::filesystem::path root;
    std::string version;
    bool admitted = false;
    std::string note;
};

// A hint (a program path, or a folder believed to be an installation folder) checked: the
// non-strict failures pass to the caller; a strict failure only clears `admitted`.
ProbedHost probeHint(const std::filesystem::path& hint, const Environment& env);

namespace notes {
// Whether a command line (arguments separated by blanks or tabs, double quotes grouping) holds
// "-p" or "--portable" in an argument without quotes, ignoring ASCII case.
bool portableObsArguments(const std::string& commandLine);
// The same for arguments already split (a /proc command line).
bool portableObsArguments(const std::vector<std::string>& arguments);
} // namespace notes

} // namespace orvane_setup
