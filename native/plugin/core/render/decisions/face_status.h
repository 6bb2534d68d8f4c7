#pragma once
// What the render road publishes about the face pipeline for the panel and the diagnostics: whether
// this frame's face result belongs to the current face input, whether it may be drawn, its status
// code and error, and the result's counters. Computed as a plain record from the frame's facts;
// storing it into the Session is a separate step. Pure: no allocation, no libobs.

#include "face/face_records.h"

#include <cstdint>

namespace orvane {

// The frame's facts the publication depends on.
struct FaceStatusFacts {
    const FaceResult* result = nullptr; // this frame's face result, or none
    bool faceAnalysis = false;
    bool faceBeauty = false;
    bool inputFailed = false; // the last face read-back or staging failed
    uint64_t generation = 0;  // the face pipeline's current generation
    uint32_t inputWidth = 0;  // size of the last face input handed to the worker
    uint32_t inputHeight = 0;
    SteadyTime now{};
    int32_t executionBefore = 0; // the execution state published for the frame before
};

// The result belongs to the current face input: same generation and input size, and published for
// a capture time not later than now and at most 2 s before it.
bool faceResultMatches(const FaceResult& result, uint64_t generation, uint32_t width, uint32_t height, SteadyTime now);

struct FaceStatus {
    bool hasResult = false;
    bool matches = false;
    bool usable = false; // face beauty is on and the result is fresh for the input
    int32_t statusCode = 0;
    int32_t error = 0; // 0 none, 1 component load failed, 2 other, 4 input failed
    int32_t faceCount = 0;
    bool skinToneGuard = false;
    // Published whether or not the result matches (zero without one).
    uint32_t detectorPasses = 0;
    double inferenceMs = 0;
    // Where the face worker runs (0 not running, 1 GPU, 2 CPU, 3 CPU after a GPU error): the
    // result's; between results while the analysis runs (cleared on a change, not yet replaced) the
    // state published before, so the panel's line does not blink with every gap.
    int32_t gpuState = 0;
    uint64_t semanticRejectedPixels = 0;
    double maskAgeMs = 0;
    // The result's counters when it matches, else zero.
    uint32_t detectedCount = 0, rejectedCount = 0, limitedCount = 0, meshAttempts = 0;
    double bestMeshPresence = 0, minAcceptedMeshPresence = 0;
    uint32_t smallRejected = 0, presenceRejected = 0, geometryRejected = 0, semanticFacesRejected = 0;
    uint64_t activeSkinPixels = 0, surroundingSkinPixels = 0, bodySkinPixels = 0;
    uint64_t identicalInputRevalidations = 0;
    double revalidationMs = 0;
    bool inputRevalidated = false, roiTracked = false;
    uint32_t orientationQuarterTurns = 0, orientationProbes = 0;
    double inferenceInputAgeMs = 0;
    double skinHueDegrees = -1; // the skin hue of a matching detected result, else -1
};

FaceStatus faceStatus(const FaceStatusFacts& facts);

} // namespace orvane
