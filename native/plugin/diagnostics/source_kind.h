#pragma once
// The kind of source a filter sits on, as the face diagnostics and the replay self-test name it.

#include <cstdint>

namespace orvane::face_diagnostics {

// 0 null; 1 "ffmpeg_source", 2 "vlc_source", 3 "image_source", 4 "dshow_input",
// 5 "av_capture_input", 6 "scene", 7 "group", 8 "monitor_capture", 9 "window_capture",
// 10 "game_capture", 11 "browser_source"; 12 any other.
int32_t sourceKind(const char* typeId);

// The name of a kind code ("unknown" ... "other"); codes out of range are "other".
const char* sourceKindName(int32_t kind);

} // namespace orvane::face_diagnostics
