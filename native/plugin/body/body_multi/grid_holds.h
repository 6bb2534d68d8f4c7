#pragma once
// Steadying the roster's grids from frame to frame: pairwise contact grids outlive a missing frame
// for 0.1 s, probability grids fall at most to 0.985 of the last, and owned masks follow the new
// mask with factor 0.2. Holds are shared grids; new values always go into new grids.

#include "body/body_multi/out_frame.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>

namespace body_multi {

using TimedGrids = std::map<std::int32_t, std::pair<double, GridRef>>;
using TimedPairGrids = std::map<FrontKey, std::pair<double, GridRef>>;

// Merges `pairHold` into this frame's `pairMasks` (the frame's people are `ids`) and stores the
// result as the new hold.
void holdPairs(double t, std::span<const std::int32_t> ids, PairGrids& pairMasks, TimedPairGrids& pairHold);

// Steadies the frame's `probs` and `masks` against their holds, then stores them as the holds.
void holdOutputGrids(double t, GridById& probs, GridById& masks, TimedGrids& probHold, TimedGrids& maskHold);

} // namespace body_multi
