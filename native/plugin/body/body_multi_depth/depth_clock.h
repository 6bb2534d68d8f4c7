#pragma once
// The clock of the depth client's time limits (back-off, load time-out, stalled request, idle
// stop): the steady clock, replaceable by tests.

#include <cstdint>

namespace body_multi {

using DepthClock = std::int64_t (*)();

// Nanoseconds of the current clock.
std::int64_t depthNow();

// Replaces the clock; null restores the steady clock. For tests.
void setDepthClock(DepthClock clock);

} // namespace body_multi
