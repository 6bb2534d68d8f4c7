#pragma once
// The runtime diagnostics report of one filter. Until the full report (face pipeline, timing
// rings, machine facts) is built it carries the build, the machine facts provider's record and the
// filter's own state: status and performance summaries only, no personal paths and no picture.

#include <nlohmann/json.hpp>

#include <string>

namespace orvane {
class Session;
}

namespace orvane_diagnostic {

// The plug-in's build name.
std::string buildName();

// The whole report as UTF-8 JSON text.
std::string runtimeReport(orvane::Session* session, const nlohmann::json& extra = nullptr);

} // namespace orvane_diagnostic
