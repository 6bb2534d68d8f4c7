#pragma once
// The two environment switches of the optional render diagnostics lines, each read once per
// process: OV_LINEB_FORCE_LOG (per-person fade statistics) and OV_TEST_DUMP (packed body values
// for test harnesses).

namespace orvane::render_lines {

// On when the text exists, is not empty and is not exactly "0".
bool forceLogSwitch(const char* text);
// 0 off (missing, or no "packed" in it); 2 when it contains "packed_f"; else 1.
int packedDumpModeOf(const char* text);

// The process's values, read on first use.
bool lineBForceLog();
int packedDumpMode();

} // namespace orvane::render_lines
