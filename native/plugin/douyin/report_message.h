#pragma once
// The message the web panel pushes to its page after an import: type "profile.douyin.report" with
// the report's counts, summary and one record per file.

#include "douyin/roster_import.h"

#include <nlohmann/json.hpp>

namespace ov::line_a::roster {

// {"protocol": 1, "type": "profile.douyin.report", "value": {"ok", "created", "failedFiles",
// "summary", "files": [{"file", "ok", "error", "created" (names), "skipped", "notes"}]}}; every
// text valid UTF-8.
nlohmann::ordered_json reportMessage(const ImportReport& report);

} // namespace ov::line_a::roster
