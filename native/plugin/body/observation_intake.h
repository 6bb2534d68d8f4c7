#pragma once
// How render takes the single-person body worker's observations: every one it has not taken yet
// that was made from a frame no later than the one it draws, oldest first. The worker is often a
// frame ahead of the drawn frame; its newer observations wait in the worker until that frame is
// drawn, so none that fits a drawn frame is passed over.

#include "body/body_worker.h"

#include <cstdint>
#include <memory>

namespace body_shape {

// Hands `take` each such observation in turn; `accepted` follows the last one taken (null before
// the first). Returns how many were taken.
template <typename Take>
int takeObservations(const Worker& worker, std::shared_ptr<const Observation>& accepted, std::uint64_t drawn,
                     Take&& take) {
    int taken = 0;
    while (std::shared_ptr<const Observation> o = worker.next(accepted.get(), drawn)) {
        accepted = o;
        take(*o);
        ++taken;
    }
    return taken;
}

} // namespace body_shape
