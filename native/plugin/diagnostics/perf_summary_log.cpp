/*
 * Formats one log line for each stage with samples. Every summary call takes the recorder's lock
 * anew, so lines may reflect slightly different moments if recording continues.
 */
#include "diagnostics/perf_summary_log.h"

#include <array>
#include <cstdio>

namespace orvane {

std::vector<std::string> perfSummaryLines(const PerfDiagnostics& perf) {
    // Indexed by PerfStage value, so the order must follow that enum.
    static constexpr std::array<const char*, kPerfStages> kLogNames = {"apply-lock-wait", "update-lock-wait", "update",
                                                                       "uniform-publication-to-first-render"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < kPerfStages; ++i) {
        const PerfStageSummary s = perf.summary(static_cast<PerfStage>(i));
        if (s.samples == 0)
            continue;
        char line[256];
        // snprintf cuts an overlong line to the buffer and still terminates it.
        std::snprintf(line, sizeof line, "[orvane V4.2 UI] %s n=%zu total=%llu p50=%.3f p95=%.3f max=%.3f ms",
                      kLogNames[i], static_cast<size_t>(s.samples), static_cast<unsigned long long>(s.total), s.p50,
                      s.p95, s.max);
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace orvane
