/*
 * Parses the switch text in pure functions and keeps each process value in a function-local
 * static, so changing the environment after the first read has no effect.
 */
#include "core/render/lines/line_switches.h"

#include <cstdlib>
#include <cstring>

namespace orvane::render_lines {

bool forceLogSwitch(const char* text) {
    return text && *text && std::strcmp(text, "0") != 0;
}

int packedDumpModeOf(const char* text) {
    if (!text || !std::strstr(text, "packed"))
        return 0;
    // "packed_f" also contains "packed", so the longer word decides here.
    return std::strstr(text, "packed_f") ? 2 : 1;
}

bool lineBForceLog() {
    static const bool on = forceLogSwitch(std::getenv("OV_LINEB_FORCE_LOG"));
    return on;
}

int packedDumpMode() {
    static const int mode = packedDumpModeOf(std::getenv("OV_TEST_DUMP"));
    return mode;
}

} // namespace orvane::render_lines
