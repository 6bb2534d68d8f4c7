#pragma once
// The update worker's loops around the update window: the required-update and confirm screens,
// the download with its progress and cancel, the installer start, and the result screens. The
// block on the effect is set once the window shows and released on every way out.

#include "gates/update_download.h"
#include "gates/update_manifest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ov::gate {

// The gate as the window's loops see it; a test replaces any of them.
struct WindowHooks {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now;
    std::function<bool(std::chrono::milliseconds)> pause; // false: the gate stops
    std::function<bool()> stopping;
    std::function<bool()> releasedForSession;
    std::function<void(const char*)> release;
    std::function<void(bool)> setBlocked;
    std::function<void(const std::string&)> note;
    std::function<uint32_t()> outputs;
    std::function<bool()> liveToolRunning; // a fresh process scan
    std::function<void(const Manifest&, const std::function<bool(int64_t)>&)> download;
    std::function<LaunchOutcome(const Manifest&)> verifyAndLaunch;
};

// The running gate's own hooks.
WindowHooks gateWindowHooks();

// Runs the window for an enforced update; returns when it is gone.
void runWindow(const Manifest& manifest, const WindowHooks& hooks);
inline void runWindow(const Manifest& manifest) {
    runWindow(manifest, gateWindowHooks());
}

} // namespace ov::gate
