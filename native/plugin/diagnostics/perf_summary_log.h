#pragma once
// The log lines a colour panel writes about its filter's settings road when it is torn down: one
// line per stage that has samples, waiting for the recorder's lock.

#include "diagnostics/perf_diagnostics.h"

#include <string>
#include <vector>

namespace orvane {

// "[orvane V4.2 UI] <stage> n=<window> total=<ever> p50=<ms> p95=<ms> max=<ms> ms" per stage with
// samples, stages named "apply-lock-wait", "update-lock-wait", "update" and
// "uniform-publication-to-first-render".
std::vector<std::string> perfSummaryLines(const PerfDiagnostics& perf);

} // namespace orvane
