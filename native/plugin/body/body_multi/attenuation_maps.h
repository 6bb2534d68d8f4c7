#pragma once
// The contact attenuation maps of one roster frame: each person's map against the others, softened
// next to people who are fading in or out, limited in how fast it may change from frame to frame,
// and relaxed back towards free once the person is left alone.

#include "body/body_multi/out_frame.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>

namespace body_multi {

// One entry of the frame's final list (live people, then phantoms).
struct KMapPerson {
    std::int32_t id = 0;
    double scale = 1.0; // body scale in analysis pixels
    double gate = 1.0;  // presence gate 0..1
    bool hidden = false;
};

using KMapHold = std::map<std::int32_t, std::pair<double, KMap>>; // id -> (time, last map)

// One held value against the new one, dt seconds later: a fall of at most dt/0.3, a rise of 2 % of
// the rise plus 0.001, and never more than dt/3.
double limitContact(double held, double next, double dt);

// Writes `frame.kmaps` for `people` at time `t` from the frame's probability, owned and contact
// grids, the pairwise contact grids and the merged relations. `hold` keeps each person's last
// map; `relax` the time a lone person's map began to relax (at most one entry). Grids of one frame
// must share one size (std::invalid_argument otherwise).
void attenuationMaps(double t, std::span<const KMapPerson> people, const FrontMap& relations,
                     const PairGrids& pairMasks, OutFrame& frame, KMapHold& hold,
                     std::map<std::int32_t, double>& relax);

} // namespace body_multi
