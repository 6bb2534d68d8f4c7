#pragma once
// The update gate's process-wide frame as its worker and window see it: the one-time release of
// the block, the interruptible pause, the log line, the facts kept from module load, and the
// parts a test host replaces (trust, state folder, manifest address, window).

#include "gates/update_manifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ov::gate {

// Ends the block and remembers that this OBS run was released; logs "released: <reason>" once.
void release(const char* reason) noexcept;
// Waits until the time passed (true) or the gate stops (false).
bool pause(std::chrono::milliseconds duration);
// One OBS log line "[Norlite update] <text>".
void note(const std::string& text) noexcept;
bool stopping() noexcept;
bool releasedForSession() noexcept;
// Set by the update window once it shows.
void setBlocked(bool value) noexcept;

struct LoadFacts {
    bool previousUnclean = false;
    std::string attemptedVersion;
};
LoadFacts loadFacts();

// What the gate uses from its surroundings; a test host replaces them before module load.
struct GateEnvironment {
    std::function<Trust()> trust = productTrust;
    std::function<std::filesystem::path()> stateFolder;
    std::string manifestUrl; // the release host's manifest address
    std::string caFile;      // empty: the system's authorities
    long port = 443;
    // Runs the update window for an enforced update and holds the effect back while it shows;
    // returns when the window is gone. Without a window nothing is held back.
    std::function<void(const Manifest&)> window;
    // Outputs OBS reports active at finished loading (bits as in the output mask).
    std::function<uint32_t()> activeOutputs;
    // The process table the decision and the window scan for another OBS and live tools.
    std::filesystem::path processFolder = "/proc";
};
GateEnvironment& environment();

// The worker's body: fetch, verify, wait for the decision time, decide, enforce.
void runWorker(std::chrono::steady_clock::time_point t0) noexcept;

} // namespace ov::gate
