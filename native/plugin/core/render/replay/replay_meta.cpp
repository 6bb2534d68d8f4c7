/*
 * Turns the plain facts of a run into its JSON description. Numbers from outside are first brought
 * into range, so an odd source kind or a negative time part still gives usable text. The keys keep
 * the order in which they are assigned.
 */
#include "core/render/replay/replay_meta.h"

#include "diagnostics/source_kind.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orvane {

namespace {

// Indexed by source kind, so the 13 entries must stay in step with the clamp to 0..12; kinds 4 and
// 5 share one name.
constexpr std::array<const char*, 13> kChineseNames = {"未知",     "媒体源", "VLC视频源", "图片",       "采集设备",
                                                       "采集设备", "场景",   "分组",      "显示器采集", "窗口采集",
                                                       "游戏采集", "浏览器", "其他"};

// Without the floor at zero, -1 would print as 4294967295.
unsigned part(int value) {
    return static_cast<unsigned>(std::max(value, 0));
}

} // namespace

const char* sourceKindChinese(int32_t kind) {
    return kChineseNames[static_cast<size_t>(std::clamp(kind, 0, 12))];
}
const char* sourceKindCode(int32_t kind) {
    return face_diagnostics::sourceKindName(std::clamp(kind, 0, 12));
}

nlohmann::ordered_json replayMeta(const ReplayMetaFacts& f, const std::string& build) {
    const auto& t = f.started;
    char folderTime[80];
    // Hyphens stand between the time parts because Windows allows no colon in a folder name.
    std::snprintf(folderTime, sizeof folderTime, "%04u-%02u-%02u_%02u-%02u-%02u", part(t.year), part(t.month),
                  part(t.day), part(t.hour), part(t.minute), part(t.second));
    char started[80];
    std::snprintf(started, sizeof started, "%04u-%02u-%02u %02u:%02u:%02u", part(t.year), part(t.month), part(t.day),
                  part(t.hour), part(t.minute), part(t.second));
    char version[48];
    // For example, 0x1E000002 gives 30.0.2.
    std::snprintf(version, sizeof version, "%u.%u.%u", f.obsVersion >> 24, (f.obsVersion >> 16) & 0xFFu,
                  f.obsVersion & 0xFFFFu);
    const char* chinese = sourceKindChinese(f.sourceKind);

    nlohmann::ordered_json meta;
    meta["build"] = build;
    meta["folder"] = std::string(folderTime) + "_" + chinese;
    meta["started_local"] = started;
    meta["source_kind"] = chinese;
    meta["source_kind_code"] = sourceKindCode(f.sourceKind);
    meta["source_width"] = f.sourceWidth;
    meta["source_height"] = f.sourceHeight;
    meta["obs_version"] = version;
    // Only 1 counts as the GPU worker; every other non-zero state, negative ones included, is
    // reported as the CPU worker.
    meta["execution"] = f.gpuState == 1   ? "directml_gpu_worker"
                        : f.gpuState != 0 ? "local_cpu_worker"
                                          : "face_recognition_off";
    meta["platform"] = "windows_obs_plugin";
    return meta;
}

} // namespace orvane
