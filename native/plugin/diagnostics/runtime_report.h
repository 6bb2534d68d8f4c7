#pragma once
// The runtime diagnostics report: one JSON document describing one filter, the OBS host and the
// machine in fixed words and numbers only (no path, no user or device name, no picture). These
// builders assemble it from records the caller gathered; the filter core gathers them from a
// session (core/session/session_report.h).

#include "diagnostics/perf_diagnostics.h"
#include "diagnostics/providers.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_diagnostic {

inline constexpr const char* buildName = "4.9.10-release-20261213-r01";
inline constexpr const char* edition = "BEAUTY_FRAME_V489";
inline constexpr uint64_t kSampleLimit = orvane::PerfDiagnostics::kRing;

// The host check's verdict as the report reads it.
struct HostFacts {
    bool checked = false;
    bool renderAllowed = false;
    std::string reason;                // the check's reason code
    std::array<uint32_t, 3> version{}; // major, minor, patch
};

// The four sections only a live session has.
struct LiveSections {
    nlohmann::json faceBeauty;
    nlohmann::json renderDiagnostics;
    nlohmann::json faceTiming;
    nlohmann::json renderContext;
};

// The empty performance snapshot of a session that is not live: busy, sequence 0, path 0, zeros.
orvane::PerfSnapshot emptyPerfSnapshot();

// The header: every top-level key but the sections.
nlohmann::json report(bool sessionAvailable, const orvane::PerfSnapshot& perf);
// The "host" object.
nlohmann::json host(bool checked, bool allowed, std::string_view reason, const std::array<uint32_t, 3>& version);
// The "system" object of one set of machine facts.
nlohmann::json systemSection(const SystemFacts& facts);
// The header plus "host" and "system" (from the installed facts provider, or the defaults).
nlohmann::json commonReport(bool sessionAvailable, const orvane::PerfSnapshot& perf, const HostFacts& verdict);

// Adds the live sections (when given) and the caller's native-window value (when not null) to a
// common object and writes it: two-space indentation, UTF-8 kept, no final line break. Throws on
// invalid UTF-8.
std::string finishReport(nlohmann::json common, std::optional<LiveSections> live, nlohmann::json nativeWindow);

} // namespace orvane_diagnostic
