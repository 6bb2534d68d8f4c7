#pragma once
// The face pipeline diagnostics of one filter ("face_beauty" in the diagnostics report): the
// values the render callback published about its face work, judged live or not by how recently a
// source frame reached the face pipeline, next to the pipeline's fixed configuration. Pure: the
// caller reads the values (each its own atomic) and passes them in.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::face_diagnostics {

// Names of the status codes 0..9 (9 only from the snapshot: no source frame within 2000 ms).
inline constexpr std::array<std::string_view, 10> statusNames = {"off",     "searching",      "detected",    "no_face",
                                                                 "limited", "uncertain",      "unavailable", "stale",
                                                                 "counted", "no_source_frame"};

// How long after a source frame reached the pipeline the values still count as live.
inline constexpr uint64_t kLiveWindowMs = 2000;

// The render callback's published face values, as read once each.
struct FaceValues {
    uint64_t faceStageStampMs = 0;
    uint64_t faceFrameStampMs = 0;
    int32_t faceObservation = 0;
    int32_t facesApplied = 0;
    int32_t faceError = 0;
    uint32_t detectedCount = 0, rejectedCount = 0, limitedCount = 0, detectorPasses = 0;
    uint64_t activeSkinPixels = 0;
    uint32_t smallRejected = 0, presenceRejected = 0, meshAttempts = 0, geometryRejected = 0, semanticFacesRejected = 0;
    double bestMeshPresence = 0, minAcceptedMeshPresence = 0;
    bool faceBeautyWanted = false, faceWorkerBusy = false;
    double faceInferenceMs = 0, faceInferencePeakMs = 0, stageReadMs = 0, stageReadPeakMs = 0, faceResultAgeMs = 0;
    uint64_t faceCaptures = 0;
    bool inputRevalidated = false, roiTracked = false;
    uint64_t identicalInputRevalidations = 0;
    double revalidationMs = 0, inferenceInputAgeMs = 0;
    uint64_t appliedFrames = 0, staleFrames = 0, fadedFrames = 0, semanticRejectedPixels = 0;
    uint32_t orientationQuarterTurns = 0, orientationProbes = 0;
    bool skinToneGuard = false;
    int32_t parentSourceKind = 0;
    uint32_t obsVersion = 0;
    int32_t faceGpuState = 0;
    double faceSkinHue = -1;
    uint64_t surroundingSkinPixels = 0, bodySkinPixels = 0, zoneSkinPixels = 0;
    uint32_t toneFaces = 0;
    double motionShiftPx = 0;
    uint64_t motionCompensatedFrames = 0;
};

// The status code the snapshot reports for a session (see the report's rules: live values
// clamp the observation to 0..9; a lost input reads 6; a busy worker within 2 s reads 1 or 9).
int32_t snapshotStatus(const FaceValues& values, bool alive, bool live, uint64_t nowMs);

// The object for one session at nowMs (steady-clock milliseconds). `processors` is the machine's
// processor count as the face runtime reads it (0 when unknown).
nlohmann::json snapshot(const FaceValues& values, bool alive, uint64_t nowMs, unsigned processors);

// "major.minor.patch" of a version as libobs packs it.
std::string obsVersionText(uint32_t version);

} // namespace orvane::face_diagnostics
