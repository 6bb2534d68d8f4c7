// Installs the screenshot-enrolment services at module load and joins its threads at unload.
#include "core/module/screenshot_services.h"

#include "core/filter/features.h"
#include "core/filter/filter.h"
#include "profiles/shots/shot_batch.h"
#include "profiles/shots/shot_services.h"

#include <obs-module.h>

#include <chrono>
#include <string>

namespace orvane {

// Hands the enrolment code its feature query, runtime library and log sink, so that code reaches
// the module only through these hooks.
void installScreenshotServices() {
    anchor::setShotFeatureQuery([](std::string_view name) { return ov::base::featureEnabled(name); });
    anchor::setShotRuntimeLibrary(onnxRuntimeLibrary());
    anchor::setShotLogSink([](anchor::ShotLogLevel level, std::string_view line) {
        // A string_view need not end in a null, hence the explicit length.
        blog(level == anchor::ShotLogLevel::Warning ? LOG_WARNING : LOG_INFO, "%.*s", static_cast<int>(line.size()),
             line.data());
    });
}

void stopScreenshotWorkers() {
    const auto begin = std::chrono::steady_clock::now();
    const size_t joined = anchor::shots::Workers::instance().shutdown();
    const auto ms = static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    // Silent when no worker was joined; exactly 3000 ms still logs as information, 3001 as a
    // warning.
    if (joined > 0)
        blog(ms > 3000 ? LOG_WARNING : LOG_INFO, "[Norlite anchor shots] joined %d import worker(s) in %llu ms",
             static_cast<int>(joined), ms);
    // Cleared only after the join, so workers can log until they finish.
    anchor::setShotLogSink(nullptr);
}

} // namespace orvane
