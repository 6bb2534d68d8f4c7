#pragma once
// The installer download of the update gate: resumable transfer into a ".part" file with retries,
// the size and SHA-256 check on the very descriptor that is then started, the attempt record, and
// the start itself through a launcher. Downloaded code never runs unchecked.

#include "gates/https_stream.h"
#include "gates/update_manifest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace ov::gate {

// 1 restart (a full 200 reply), 0 resume (the exact expected 206), 2 unavailable.
inline constexpr int kResume = 0;
inline constexpr int kRestart = 1;
inline constexpr int kUnavailable = 2;
int rangeReply(long status, const std::string& contentRange, int64_t start, int64_t size);

// "Norlite-color-" + version + ".exe"; the version has passed versionParts (digits and dots).
std::string installerName(const std::string& version);

struct DownloadSettings {
    std::filesystem::path folder;          // the gate's state folder
    account::HttpsStreamOptions transport; // start is set per attempt
    // Waits between attempts; false when the gate stops meanwhile.
    std::function<bool(std::chrono::milliseconds)> pause;
};

// Makes the final file exist with the manifest's size, or throws std::runtime_error with the
// user text ("cancelled" when progress asked to stop). progress gets the bytes received so far,
// or -1 before a retry; false stops.
void download(const Manifest& manifest, const DownloadSettings& settings, const std::function<bool(int64_t)>& progress);

// Starts the installer from the open, verified descriptor; 0 when started, else an error number
// (kLaunchCancelled when the user declined).
using InstallerLauncher = std::function<int(int fd, const std::filesystem::path& file)>;
inline constexpr int kLaunchCancelled = 1223;
// The launcher of this system: the verified descriptor executed with no arguments.
InstallerLauncher descriptorLauncher();

struct LaunchOutcome {
    bool opened = false;
    std::string failureText; // when not opened
};

// Checks size and SHA-256 of the final file on one descriptor, records the attempt, and hands
// the same descriptor to the launcher. A file that fails the check is deleted. Throws the user
// texts of the download phase.
LaunchOutcome verifyAndLaunch(const Manifest& manifest, const std::filesystem::path& folder,
                              const InstallerLauncher& launcher);

// SHA-256 from the descriptor's offset 0 to its end, 64 lowercase hexadecimal digits.
std::string sha256OfDescriptor(int fd);

} // namespace ov::gate
