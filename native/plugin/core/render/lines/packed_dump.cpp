/*
 * Decides which packed lines a frame owes and formats the values once for both. Filters sharing
 * one instance share its time stamp, so a line from one postpones the next 500 ms line of the
 * others.
 */
#include "core/render/lines/packed_dump.h"

#include "core/render/lines/render_lines.h"

#include <chrono>

namespace orvane::render_lines {

namespace {

std::int64_t nanos(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

PackedDumpLines PackedDump::lines(int mode, const std::array<std::array<float, 4>, 23>& values, std::uint64_t frame,
                                  SteadyTime bodyTime, SteadyTime now) {
    PackedDumpLines out;
    if (mode == 0)
        return out;
    const std::int64_t nowNs = nanos(now);
    const bool due = nowNs - lastLineNs_.load(std::memory_order_relaxed) >= 500'000'000;
    // Mode 2 goes on even when the timed line is not due, as it owes a line per frame.
    if (!due && mode != 2)
        return out;
    float flat[92];
    // Row by row: component 1 of value 2 lands at index 2 * 4 + 1 = 9.
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c)
            flat[i * 4 + c] = values[i][c];
    const LineText text = packedBodyValues(flat);
    if (due) {
        // Moved only by the timed line; per-frame lines would otherwise keep pushing it back.
        lastLineNs_.store(nowNs, std::memory_order_relaxed);
        out.packed = formatPackedLine(text.view());
    }
    if (mode == 2)
        out.perFrame =
            formatPackedFrameLine(static_cast<unsigned long long>(frame),
                                  std::chrono::duration<double>(bodyTime.time_since_epoch()).count(), text.view());
    return out;
}

PackedDump& processPackedDump() {
    static PackedDump dump;
    return dump;
}

} // namespace orvane::render_lines
