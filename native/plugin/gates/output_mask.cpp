/*
 * Folds OBS frontend events into a bit mask as a pure function: the caller passes the mask it
 * holds and must store the result.
 */
#include "gates/output_mask.h"

#include <obs-frontend-api.h>

namespace ov::gate {

uint32_t nextOutputMask(uint32_t mask, int event) noexcept {
    // With mask 2, a streaming start gives 3 and the later stop gives 2 again, so recording is
    // untouched.
    switch (event) {
    case OBS_FRONTEND_EVENT_STREAMING_STARTING:
    case OBS_FRONTEND_EVENT_STREAMING_STARTED:
        return mask | kOutputStreaming;
    case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
        return mask & ~kOutputStreaming;
    case OBS_FRONTEND_EVENT_RECORDING_STARTING:
    case OBS_FRONTEND_EVENT_RECORDING_STARTED:
        return mask | kOutputRecording;
    case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
        return mask & ~kOutputRecording;
    case OBS_FRONTEND_EVENT_VIRTUALCAM_STARTED:
        return mask | kOutputVirtualCamera;
    case OBS_FRONTEND_EVENT_VIRTUALCAM_STOPPED:
        return mask & ~kOutputVirtualCamera;
    default:
        return mask;
    }
}

} // namespace ov::gate
