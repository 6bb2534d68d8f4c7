/*
 * Condenses the latest face result and the current input facts into one status record for
 * reporting. Two tests drive it: matching, meaning the same input and recent enough, and usable,
 * which also needs face beauty on and a fresh result. Fields whose test fails keep their defaults
 * or read zero.
 */
#include "core/render/decisions/face_status.h"

#include "diagnostics/face_observation.h"
#include "face/face_runtime.h"
#include "face/freshness.h"

#include <chrono>

namespace orvane {

namespace {

// Inclusive: a result exactly 2 s old still matches.
constexpr auto kMatchAge = std::chrono::seconds(2);

// Truncates to whole milliseconds, so 1.9 ms reads as 1.
double msSince(SteadyTime then, SteadyTime now) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

// A failed input outranks an error in the result, and only while face analysis is on; otherwise an
// empty error text means 0.
int32_t errorCode(const FaceStatusFacts& facts) {
    if (facts.faceAnalysis && facts.inputFailed)
        return 4;
    if (!facts.result || facts.result->error.empty())
        return 0;
    return facts.result->error == "face_component_load_failed" ? 1 : 2;
}

// Called only for a matching result, so counters of another input size or generation are not shown
// as current.
void copyCounters(const FaceResult& r, SteadyTime now, FaceStatus& s) {
    s.detectedCount = r.detectedCount;
    s.rejectedCount = r.rejectedCount;
    s.limitedCount = r.limitedCount;
    s.meshAttempts = r.meshAttempts;
    s.bestMeshPresence = r.bestMeshPresence;
    s.minAcceptedMeshPresence = r.minAcceptedMeshPresence;
    s.smallRejected = r.smallRejected;
    s.presenceRejected = r.presenceRejected;
    s.geometryRejected = r.geometryRejected;
    s.semanticFacesRejected = r.semanticFacesRejected;
    s.activeSkinPixels = r.activeSkinPixels;
    s.surroundingSkinPixels = r.surroundingSkinPixels;
    s.bodySkinPixels = r.bodySkinPixels;
    s.identicalInputRevalidations = r.revalidations;
    s.revalidationMs = r.revalidationMs;
    s.inputRevalidated = r.revalidated;
    s.roiTracked = r.roiTracked;
    s.orientationQuarterTurns = r.quarterTurns;
    s.orientationProbes = r.probes;
    s.inferenceInputAgeMs = msSince(r.sourceTime, now);
    // A hue of -1 marks that no face was detected, since 0 is a valid angle.
    s.skinHueDegrees = r.status == "detected" ? static_cast<double>(r.skinHue) : -1.0;
}

// 0 the worker is not running, 1 on the GPU, 2 on the CPU, 3 on the CPU after a GPU error.
int32_t executionState(const FaceResult& r) {
    if (r.status == "unavailable")
        return 0;
    if (r.onGpu)
        return 1;
    return faceGpuFailed() ? 3 : 2;
}

} // namespace

bool faceResultMatches(const FaceResult& result, uint64_t generation, uint32_t width, uint32_t height, SteadyTime now) {
    // The time order is checked first because a capture later than now would give a negative age
    // and pass the limit.
    return result.generation == generation && result.width == width && result.height == height && result.time <= now &&
           now - result.time <= kMatchAge;
}

FaceStatus faceStatus(const FaceStatusFacts& facts) {
    FaceStatus s;
    const FaceResult* r = facts.result;
    s.hasResult = r != nullptr;
    s.matches = r && faceResultMatches(*r, facts.generation, facts.inputWidth, facts.inputHeight, facts.now);
    s.usable =
        r && facts.faceBeauty && freshFace(*r, facts.generation, facts.inputWidth, facts.inputHeight, facts.now, -1);
    // The input failure is decided here, before the result is looked at, so an older good result
    // cannot hide it.
    s.statusCode = facts.faceAnalysis && facts.inputFailed
                       ? 6
                       : face_observation::status(r, facts.faceAnalysis, facts.faceBeauty, s.matches, s.usable);
    s.error = errorCode(facts);
    if (!r) {
        // Without a result there is no execution state to derive, so the caller's earlier one is
        // carried over while analysis is on.
        s.gpuState = facts.faceAnalysis ? facts.executionBefore : 0;
        return s;
    }
    // Tracks of an unusable result are not counted, although the timing and execution fields below
    // are still filled from it.
    s.faceCount = s.usable ? static_cast<int32_t>(r->tracks.size()) : 0;
    s.skinToneGuard = s.usable && r->skinValid > 0.5f;
    s.detectorPasses = r->detectorPasses;
    s.inferenceMs = r->inferenceMs;
    s.gpuState = executionState(*r);
    s.semanticRejectedPixels = r->semanticRejectedPixels;
    // Age of the result's own time; copyCounters measures the inference input's age from
    // sourceTime instead, so the two can differ.
    s.maskAgeMs = msSince(r->time, facts.now);
    if (s.matches)
        copyCounters(*r, facts.now, s);
    return s;
}

} // namespace orvane
