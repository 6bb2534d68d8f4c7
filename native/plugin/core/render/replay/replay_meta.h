#pragma once
// The meta record of a replay self-test run: which build, when, and what source it ran on.

#include "shared/diagnostics/report_file_name.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace orvane {

struct ReplayMetaFacts {
    orvane_diagnostic::LocalTime started;
    int32_t sourceKind = 0; // clamped to 0..12
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    uint32_t obsVersion = 0; // major << 24 | minor << 16 | patch
    int32_t gpuState = 0;
};

// The source kind's Chinese name and its code ("未知" / "unknown" ... "其他" / "other").
const char* sourceKindChinese(int32_t kind);
const char* sourceKindCode(int32_t kind);

// Keys in order: build, folder, started_local, source_kind, source_kind_code, source_width,
// source_height, obs_version, execution, platform.
nlohmann::ordered_json replayMeta(const ReplayMetaFacts& facts, const std::string& build);

} // namespace orvane
