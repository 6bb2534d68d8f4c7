// The installed feature query and log sink of screenshot enrolment.
#include "profiles/shots/shot_services.h"

#include <mutex>

namespace orvane::anchor {

namespace {

// One mutex guards the three services, so each is swapped or copied whole while other threads use
// it.
struct Installed {
    std::mutex mutex;
    std::function<bool(std::string_view)> query;
    std::function<void(ShotLogLevel, std::string_view)> sink;
    std::filesystem::path runtimeLibrary;
};

// Constructed on first use, which the language makes thread-safe, so a setter does not depend on
// the initialisation order of other globals.
Installed& installed() {
    static Installed services;
    return services;
}

} // namespace

void setShotFeatureQuery(std::function<bool(std::string_view)> query) {
    std::lock_guard lock(installed().mutex);
    installed().query = std::move(query);
}

bool shotFeatureOn(std::string_view name) {
    std::function<bool(std::string_view)> query;
    {
        std::lock_guard lock(installed().mutex);
        // Copied under the lock and called after it: a query that itself calls into these
        // functions would otherwise lock the same non-recursive mutex twice.
        query = installed().query;
    }
    return query ? query(name) : true;
}

void setShotRuntimeLibrary(const std::filesystem::path& library) {
    std::lock_guard lock(installed().mutex);
    installed().runtimeLibrary = library;
}

std::filesystem::path shotRuntimeLibrary() {
    std::lock_guard lock(installed().mutex);
    return installed().runtimeLibrary;
}

void setShotLogSink(std::function<void(ShotLogLevel, std::string_view)> sink) {
    std::lock_guard lock(installed().mutex);
    installed().sink = std::move(sink);
}

void shotLog(ShotLogLevel level, std::string_view line) {
    std::function<void(ShotLogLevel, std::string_view)> sink;
    {
        std::lock_guard lock(installed().mutex);
        sink = installed().sink;
    }
    // The call runs on a copy, so a sink replaced meanwhile may still receive this line; what it
    // captures must outlive such a late call.
    if (sink)
        sink(level, line);
}

} // namespace orvane::anchor
