#pragma once
// The diagnostics of one filter's session gathered for the report: the render binding and the
// face pipeline values read from the session's atomics (the session lock only tried, never
// waited for), and the whole runtime diagnostics report text.

#include "diagnostics/face_pipeline.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {
class Session;
}

namespace orvane::render_diagnostics {
// The render diagnostics object; tries the session mutex once ("busy_retry_export" when held).
nlohmann::json snapshot(Session& session);
} // namespace orvane::render_diagnostics

namespace orvane::face_diagnostics {
// The render callback's face values of a session, each read once without a lock.
FaceValues valuesOf(const Session& session);
// The face pipeline object of a session at nowMs (steady-clock milliseconds).
nlohmann::json snapshot(const Session& session, uint64_t nowMs);
} // namespace orvane::face_diagnostics

namespace orvane_diagnostic {
// The report text for a filter's session (may be empty); nativeWindow is added as
// "native_window" unless null. Throws what the builders throw (allocation, invalid UTF-8).
std::string runtimeReport(const std::shared_ptr<orvane::Session>& session, nlohmann::json nativeWindow = nullptr);
} // namespace orvane_diagnostic
