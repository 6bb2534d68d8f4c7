#pragma once
// The statistics objects of the metrics document and the Chinese summary text of a finished run,
// formatted independently of the process locale.

#include "diagnostics/replay/analysis.h"
#include "diagnostics/replay/replay_records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::replay {

// {"samples", "p50", "p95", "max"}: for series where large values are bad.
nlohmann::json high(const Values& values);
// {"samples", "p50", "p05", "min", "mean"}: for series where small values are bad.
nlohmann::json low(const Values& values);
nlohmann::json misalignment(const Misalignment& record);

// x printed in fixed notation with the given decimals ("%.*f" in the C locale), without the
// sign of a value that rounds to zero.
std::string fixed(double x, int decimals);

// The summary text from the finished document, the worst-frame lines and the run's counters.
std::string summary(const nlohmann::json& document, const std::vector<std::string>& lines, const Counters& counters);

} // namespace orvane::replay
