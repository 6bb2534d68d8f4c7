#pragma once
// What the render road records about the face pipeline for the panels, the diagnostics report and
// tests: the face status it published last, the counters of the face result behind it, and the
// pipeline's own counts and timings. Written only by render (OBS's graphics thread), read from any
// thread without a lock; each value is independent of the others.

#include <atomic>
#include <cstdint>

namespace orvane {

struct FaceDiagnostics {
    // Status code 0..8 of the face observation, face count and error (0 none, 1 component load
    // failed, 2 analysis failed, 3 face textures failed, 4 input failed).
    std::atomic<int32_t> statusCode{0};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> error{0};
    // The counters of the face result, when it belongs to the current input.
    std::atomic<uint32_t> detectedCount{0}, rejectedCount{0}, limitedCount{0}, detectorPasses{0}, meshAttempts{0};
    std::atomic<double> bestMeshPresence{0}, minAcceptedMeshPresence{0};
    std::atomic<uint32_t> smallRejected{0}, presenceRejected{0}, geometryRejected{0}, semanticFacesRejected{0};
    std::atomic<uint64_t> activeSkinPixels{0}, surroundingSkinPixels{0}, bodySkinPixels{0}, zoneSkinPixels{0};
    std::atomic<uint64_t> identicalInputRevalidations{0}, semanticRejectedPixels{0};
    std::atomic<bool> inputRevalidated{false}, roiTracked{false}, skinToneGuard{false};
    std::atomic<uint32_t> orientationQuarterTurns{0}, orientationProbes{0}, toneFaces{0};
    std::atomic<double> skinHueDegrees{-1};
    // Timings in milliseconds.
    std::atomic<double> inferenceMs{0}, inferencePeakMs{0}, captureMs{0}, capturePeakMs{0}, maskAgeMs{0},
        inferenceInputAgeMs{0}, revalidationMs{0};
    // The pipeline's own counts.
    std::atomic<uint64_t> stagedAtMs{0}; // steady ms of the last face input staged; 0 after a reset
    std::atomic<uint64_t> captures{0};   // inputs handed to the face worker
    std::atomic<uint64_t> appliedFrames{0}, staleFrames{0}, fadedFrames{0};
    // The fade weight (0..1) of the face result the last frame was drawn with; 0 when no face was drawn.
    std::atomic<double> drawnWeight{0};
    std::atomic<uint64_t> motionCompensatedFrames{0};
    std::atomic<double> motionShiftPx{0};
    std::atomic<int32_t> sourceKind{0};
    // Live solo/group state: 0 group, 1 no fresh status, 2 no face, 3 solo, 4 not sure, 5 group latched.
    std::atomic<int32_t> liveState{0};
    std::atomic<uint64_t> liveStateAtMs{0};
};

} // namespace orvane
