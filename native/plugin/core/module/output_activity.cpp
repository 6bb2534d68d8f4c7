/*
 * Keeps a lock-free bit mask of active outputs, stepped by each frontend event and merged once
 * with the state OBS reports when loading finishes. Until that merge, codes() answers unknown.
 */
#include "core/module/output_activity.h"

#include "gates/output_mask.h"

#include <obs-frontend-api.h>

namespace orvane {

uint32_t OutputActivity::nextMask(uint32_t mask, int event) noexcept {
    return ov::gate::nextOutputMask(mask, event);
}

void OutputActivity::update(int event) {
    if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING && !primed_.load()) {
        uint32_t now = 0;
        if (obs_frontend_streaming_active())
            now |= kStreaming;
        if (obs_frontend_recording_active())
            now |= kRecording;
        if (obs_frontend_virtualcam_active())
            now |= kVirtualCamera;
        // Merged with OR so that bits set by earlier events survive.
        mask_.fetch_or(now);
        // Set after the mask, so a reader that sees primed also sees the merged bits.
        primed_.store(true);
        return;
    }
    uint32_t mask = mask_.load();
    // A failed exchange reloads mask, so the next state is recomputed from the current value.
    while (!mask_.compare_exchange_weak(mask, nextMask(mask, event))) {
    }
}

std::array<uint32_t, 3> OutputActivity::codes() const noexcept {
    if (!primed_.load())
        return {2, 2, 2};
    const uint32_t mask = mask_.load();
    return {(mask & kStreaming) ? 1u : 0u, (mask & kRecording) ? 1u : 0u, (mask & kVirtualCamera) ? 1u : 0u};
}

OutputActivity& outputActivity() {
    static OutputActivity tracker;
    return tracker;
}

} // namespace orvane
