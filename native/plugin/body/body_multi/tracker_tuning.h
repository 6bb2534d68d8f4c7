#pragma once
// How the roster tunes each person's body tracker for the frame: steadier points, no dead band,
// a slower activity and fade in multi-person mode (per the process-wide options), the tracker's
// own single-person settings otherwise; and the short speed history the parameter stage reads.

#include "body/body_multi/person_tracker.h"

#include <optional>
#include <vector>

namespace body_multi {

// Re-applied every frame before the tracker's update.
void tuneForRoster(body_shape::Tracker& tracker, bool multi, const PluginTracker::Options& options);

// Appends the tracker's speed to `history` (keeping the last two), minus 0.118 scales per second
// of the gap since the person was last seen when the anti-jitter rules are on.
void recordSpeed(std::vector<double>& history, double speed, std::optional<double> lastSeen, double t);

} // namespace body_multi
