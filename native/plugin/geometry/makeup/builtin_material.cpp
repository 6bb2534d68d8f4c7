// The process-wide makeup material: the built-in bytes parsed once, on first use from any thread; a
// material that does not parse is logged once and leaves makeup off.
#include "geometry/makeup/material.h"
#include "geometry/smooth_face_worker.h"

namespace makeup {

const Data& data() {
    static const Data material = [] {
        Data parsed;
        if (!parse(kData, kDataSize, parsed))
            orvane::geometry::log("makeup: the built-in material did not parse; makeup is off");
        return parsed;
    }();
    return material;
}

} // namespace makeup
