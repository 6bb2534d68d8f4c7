#pragma once
// Facts about the filter's frames that the render road records as it goes, for the panels, the
// render notice, diagnostics and tests. Written only by render (OBS's graphics thread), read from
// any thread without a lock; each value is independent of the others.

#include <atomic>
#include <cstdint>

namespace orvane {

struct RenderDiagnostics {
    // Last render outcome: 0 not observed, 1 passthrough, 2 graded_submitted, 3 input_begin_failed,
    // 4 lut_fallback, 5 exception_fallback, 6 blocked_passthrough.
    std::atomic<int32_t> state{0};
    std::atomic<uint32_t> sourceWidth{0}; // the filtered source's base size at the last frame
    std::atomic<uint32_t> sourceHeight{0};
    std::atomic<uint32_t> obsVersion{0}; // obs_get_version() seen by render
    std::atomic<bool> faceRectInitialized{false};
    std::atomic<bool> lutReady{false}; // the studio lookup table was uploaded this frame
    std::atomic<uint64_t> drawSubmissions{0};
    std::atomic<bool> beautyEnabled{false}; // face beauty was wanted at the last frame
    std::atomic<bool> workerBusy{false};
    std::atomic<uint64_t> renderSeenAtMs{0}; // steady milliseconds of the last frame
    std::atomic<int32_t> gpuState{0};        // face pipeline's GPU state for the render notice
};

} // namespace orvane
