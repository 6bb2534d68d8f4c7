#pragma once
// The filter's colour state as the panels read it: the scheme view of the settings (values, slot
// occupancy, face refinement) followed by the extra grade block.

#include "studio/scheme.h"
#include "studio/studio_extra.h"

namespace orvane {

struct StudioSnapshot {
    Scheme scheme;
    StudioExtra extra;
};

} // namespace orvane
