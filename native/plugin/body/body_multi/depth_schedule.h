#pragma once
// When the roster asks the depth helper for a map: at most every sixth frame while maps keep
// coming, each collected three frames after it was sent; a failed exchange asks again at once.

#include <cstdint>

namespace body_multi {

struct DepthSchedule {
    bool pending = false; // a request is in flight
    bool ready = false;   // a collected map may be used
    std::int64_t due = 0;
    std::int64_t last = -1'000'000'000;

    struct Step {
        bool usable = false;  // depth may be sampled this frame
        bool collect = false; // the request sent three frames ago is due now
        bool send = false;    // send this frame (after sampling)
    };

    // The decisions of frame f (a frame with two or more people).
    Step begin(std::int64_t f);
    // The exchange of this frame's request returned `accepted`; a refusal starts over.
    void exchanged(bool accepted);
};

} // namespace body_multi
