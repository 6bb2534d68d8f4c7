// The depth client's configuration, its clock and its log sink.

#include "body/body_multi_depth/depth_config.h"
#include "body/body_multi_depth/depth_client.h"
#include "body/body_multi_depth/depth_clock.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace body_multi {

namespace {

// Holds the process-wide settings, the log sink and the replaceable clock. One mutex guards the
// settings and the sink, while the clock is an atomic pointer, so reading the time takes no lock.
// The values live in function-local statics, created on first use, so the order in which source
// files are initialised does not matter.
std::mutex& configMutex() {
    static std::mutex mutex;
    return mutex;
}

struct StoredConfig {
    depth_detail::DepthConfig config;
    DepthLogSink log = nullptr;
};

StoredConfig& stored() {
    static StoredConfig value;
    return value;
}

std::atomic<DepthClock>& clockSlot() {
    static std::atomic<DepthClock> slot{nullptr};
    return slot;
}

constexpr const char* kProgramName = "orvane-gauge";

} // namespace

std::int64_t depthNow() {
    // The pointer is loaded once and that copy is called, so a reset to null in between cannot
    // lead to a null call.
    if (const DepthClock clock = clockSlot().load(std::memory_order_acquire))
        return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setDepthClock(DepthClock clock) {
    clockSlot().store(clock, std::memory_order_release);
}

void depthConfigure(const std::string& folder, const std::string& exe, DepthLogSink log, const std::string& runtime) {
    const std::lock_guard lock(configMutex());
    StoredConfig& value = stored();
    // The first call wins even if its folder is empty. Until then snapshots carry a false flag,
    // which makes a helper start switch depth off.
    if (value.config.set)
        return;
    value.config.set = true;
    value.config.folder = depth_detail::absoluteFolder(folder);
    // The folder "/opt/d" gives "/opt/d/orvane-gauge"; a program passed in is kept as given, even
    // when relative.
    value.config.exe = exe.empty() ? (std::filesystem::path(value.config.folder) / kProgramName).string() : exe;
    value.config.runtime = runtime;
    value.log = log;
}

bool depthEnabled() {
    return true;
}

namespace depth_detail {

DepthConfig configSnapshot() {
    const std::lock_guard lock(configMutex());
    return stored().config;
}

std::string absoluteFolder(const std::string& folder) {
    if (folder.empty())
        return folder;
    const std::filesystem::path given(folder);
    if (given.is_absolute())
        return folder;
    // With an error code the library reports failure here instead of throwing, and the folder is
    // returned unchanged.
    std::error_code error;
    std::filesystem::path made = std::filesystem::absolute(given, error);
    if (error)
        return folder;
    made = made.lexically_normal();
    // In "/work", "models/" becomes "/work/models/", whose last component is empty, so its parent
    // "/work/models" is taken. The first test leaves a bare root as it is.
    if (made.has_relative_path() && made.filename().empty())
        made = made.parent_path();
    return made.empty() ? folder : made.string();
}

void depthLog(const char* format, ...) {
    DepthLogSink sink = nullptr;
    {
        // The sink is copied under the lock and called after it is released, so a slow sink does
        // not block access to the configuration.
        const std::lock_guard lock(configMutex());
        sink = stored().log;
    }
    if (sink == nullptr)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink(line);
}

} // namespace depth_detail

} // namespace body_multi
