#pragma once
// The packed body warp values for test harnesses (OV_TEST_DUMP): a "[orvane slim_e packed]" line
// at most every 500 ms across every filter of the process, and in the per-frame mode a
// "[orvane slim_e packed_f]" line every frame. Graphics thread; the last line's time is shared by
// the process's filters without a lock (two filters may both write in the same 500 ms).

#include "core/render/lines/line_text.h"
#include "face/face_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace orvane::render_lines {

struct PackedDumpLines {
    std::optional<LineText> packed;   // the 500 ms line
    std::optional<LineText> perFrame; // the per-frame line (mode 2)
};

class PackedDump {
public:
    // The lines of one frame's 23 packed values (four components each, in upload order); mode as
    // packedDumpMode() (0 writes nothing). frame: the drawn frame's number; bodyTime: the body time.
    PackedDumpLines lines(int mode, const std::array<std::array<float, 4>, 23>& values, std::uint64_t frame,
                          SteadyTime bodyTime, SteadyTime now);

private:
    std::atomic<std::int64_t> lastLineNs_{0}; // steady-clock nanoseconds of the last 500 ms line
};

// The process's dump.
PackedDump& processPackedDump();

} // namespace orvane::render_lines
