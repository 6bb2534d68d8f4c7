#pragma once
// The filter's colour state as the panels read it: the scheme view of the settings (values, slot
// occupancy, face refinement) followed by the extra grade block.

#include "studio/schemes/scheme.h"
#include "studio/settings/studio_extra.h"

namespace orvane {

struct StudioSnapshot {
    Scheme scheme;
    StudioExtra extra;
};

} // namespace orvane
