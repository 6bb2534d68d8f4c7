#pragma once
// The runtime diagnostics report of one filter. Until the full report (face pipeline, timing
// rings, machine facts) is built it carries the build, the machine facts provider's record and the
// filter's own state: status and performance summaries only, no personal paths and no picture.

#include <nlohmann/json.hpp>

#include <cstdint>

#include <string>

namespace orvane {
class PerfDiagnostics;
}

namespace orvane_diagnostic {

// What the report says of one filter, copied by its owner.
struct FilterFacts {
    bool valid = false;
    int32_t renderState = 0;
    bool liveSolo = false;
    int32_t replayState = 0;
    const orvane::PerfDiagnostics* perf = nullptr; // never null in a filter's facts
    const void* noticeKey = nullptr;               // what the render-notice provider is asked about
};

// The plug-in's build name.
std::string buildName();

// The whole report as UTF-8 JSON text.
std::string runtimeReport(const FilterFacts* filter, const nlohmann::json& extra = nullptr);

} // namespace orvane_diagnostic
