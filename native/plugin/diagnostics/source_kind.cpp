/*
 * Maps a source's type id to a small code and a code to a word, through two tables that must stay
 * in step: kNames is shifted by one because 0 stands for null.
 */
#include "diagnostics/source_kind.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane::face_diagnostics {

namespace {

constexpr std::array<const char*, 11> kTypeIds = {
    "ffmpeg_source", "vlc_source",      "image_source",   "dshow_input",  "av_capture_input", "scene",
    "group",         "monitor_capture", "window_capture", "game_capture", "browser_source"};

constexpr std::array<const char*, 13> kNames = {
    "unknown",        "media",   "vlc",   "image",           "capture_device",
    "capture_device", "scene",   "group", "display_capture", "window_capture",
    "game_capture",   "browser", "other"};

} // namespace

int32_t sourceKind(const char* typeId) {
    if (!typeId)
        return 0;
    // "av_capture_input" is at index 4, so it gives 5, which kNames turns into "capture_device",
    // the same word as for 4.
    for (size_t i = 0; i < kTypeIds.size(); ++i)
        if (std::strcmp(typeId, kTypeIds[i]) == 0)
            return static_cast<int32_t>(i + 1);
    return 12;
}

const char* sourceKindName(int32_t kind) {
    return kind < 0 || kind > 12 ? kNames[12] : kNames[static_cast<size_t>(kind)];
}

} // namespace orvane::face_diagnostics
