/*
 * Counts frames between lines and, when the caller finds due() true, write() merges them with the
 * glue thread's times into one line and starts a new interval.
 */
#include "core/render/lines/multi_stats.h"

#include "core/render/lines/render_lines.h"
#include "core/render/lines/sample_stats.h"

#include <chrono>

namespace orvane::render_lines {

void MultiStats::countFrame(bool drawn) {
    ++frames_;
    drawn_ += drawn ? 1u : 0u;
}

bool MultiStats::due(SteadyTime now) const {
    return now - lastLine_ >= std::chrono::seconds(1);
}

LineText MultiStats::write(const MultiFrame& f, SteadyTime now, GlueTimes& times) {
    lastLine_ = now;
    BodyMultiLine v;
    v.people = f.people;
    // Counts render samples, not the field frames in frames_, so the two can differ.
    v.frames = times.renderMs.size();
    v.renderMed = halfMedian(times.renderMs);
    v.renderMax = largest(times.renderMs);
    v.composeMed = halfMedian(times.composeMs);
    v.composeMax = largest(times.composeMs);
    v.gridWidth = f.gridWidth;
    v.gridHeight = f.gridHeight;
    v.weight = f.weight;
    v.drawn = drawn_;
    v.counted = frames_;
    v.tooMany = f.tooMany;
    v.errors = times.errors;
    v.worker = f.worker;
    const LineText line = formatBodyMultiLine(v);
    // Cleared only after formatting; clear() keeps the capacity for the next interval's samples.
    times.renderMs.clear();
    times.composeMs.clear();
    times.errors = 0;
    frames_ = 0;
    drawn_ = 0;
    return line;
}

} // namespace orvane::render_lines
