#pragma once
// A finished run's measurements as its Export: the metrics document, the worst-frame comparison
// panels and the summary text (also as a file). It passes no verdict, only measurements.

#include "diagnostics/replay/analysis.h"
#include "diagnostics/replay/replay_records.h"

#include <nlohmann/json.hpp>

namespace orvane::replay {

// Throws the JSON library's type error for a meta that is not an object or a "folder" that is
// not a string. elapsedSeconds is the run's steady-clock length so far.
Export buildExport(const Analysis& analysis, double plannedSeconds, const nlohmann::json& meta, double elapsedSeconds);

} // namespace orvane::replay
