/*
 * Builds the JSON face report of one filter from values the caller has already read. snapshot
 * derives liveness from faceStageStampMs, hands it to snapshotStatus to choose the code, and uses
 * it again to blank the values that only mean something while frames arrive. The remaining values
 * are written as they stand, next to fixed settings. No state is kept and no clock is read here,
 * so equal arguments give an equal report.
 */
#include "diagnostics/face_pipeline.h"

#include "diagnostics/source_kind.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane::face_diagnostics {

namespace {

// A stamp of 0 means never stamped. The test against nowMs comes before the subtraction, which
// would otherwise wrap to a huge unsigned age for a later stamp. The limit is inclusive: an age of
// 2000 ms is recent, 2001 is not.
bool recent(uint64_t stampMs, uint64_t nowMs) {
    return stampMs > 0 && stampMs <= nowMs && nowMs - stampMs <= kLiveWindowMs;
}

struct Threads {
    int detector = 1;
    int mesh = 1;
    int semantic = 1;
};

// The detector and semantic models get the same count, the mesh fewer on larger machines: 6
// processors give 2, 1, 2 and 8 give 4, 2, 4. An unknown count of 0 falls in the lowest band, 1,
// 1, 1.
Threads threadsFor(unsigned processors) {
    const int shared = processors < 4 ? 1 : processors < 8 ? 2 : 4;
    return {shared, processors < 8 ? 1 : 2, shared};
}

// The skin hue rounded half away from zero, modulo 360; -1 when unknown or not live.
int skinHueDegrees(double hue, bool live) {
    // The negated comparison also turns away NaN, for which every ordering test is false; infinity
    // passes it and needs isfinite.
    if (!live || !(hue >= 0.0) || !std::isfinite(hue))
        return -1;
    // Rounding comes before the modulo so that 359.6 becomes 360 and then 0; the result stays
    // within 0..359.
    return static_cast<int>(std::fmod(std::round(hue), 360.0));
}

} // namespace

// The top 8 bits are the major number, the next 8 the minor and the low 16 the patch: 0x1E010002
// gives "30.1.2".
std::string obsVersionText(uint32_t version) {
    return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFFu) + "." +
           std::to_string(version & 0xFFFFu);
}

int32_t snapshotStatus(const FaceValues& v, bool alive, bool live, uint64_t nowMs) {
    // While live, the published observation wins over faceError. The clamp matters because
    // snapshot uses the returned code as an index into the ten statusNames.
    if (live)
        return std::clamp(v.faceObservation, 0, 9);
    // Tested before alive, so a session that has ended with this error still reads 6 rather than
    // 9.
    if (v.faceError == 4)
        return 6;
    // The source is drawing and face work starts over (a changed face setting cleared the pipeline,
    // nothing is staged yet): the faces are being looked for, the source frame is there.
    const bool starting = v.faceBeautyWanted && v.faceStageStampMs == 0;
    // Uses the frame stamp, not the stage stamp that decides live: with a stage stamp 3000 ms old,
    // a frame stamp 100 ms old, a busy worker and no error, the answer is 1.
    if (alive && (v.faceWorkerBusy || starting) && recent(v.faceFrameStampMs, nowMs))
        return v.faceError == 0 ? 1 : 9;
    return 9;
}

nlohmann::json snapshot(const FaceValues& v, bool alive, uint64_t nowMs, unsigned processors) {
    const bool live = alive && recent(v.faceStageStampMs, nowMs);
    const int32_t status = snapshotStatus(v, alive, live, nowMs);
    const Threads threads = threadsFor(processors);
    // Gives the value itself when live, else a zero of the same type, so a field keeps its JSON
    // number type in both cases.
    const auto whenLive = [live](auto value) { return live ? value : decltype(value){}; };
    nlohmann::json o = nlohmann::json::object();
    o["status"] = statusNames[static_cast<size_t>(status)];
    o["status_code"] = status;
    o["count"] = whenLive(v.facesApplied);
    o["detected_count"] = whenLive(v.detectedCount);
    o["rejected_count"] = whenLive(v.rejectedCount);
    o["limited_count"] = whenLive(v.limitedCount);
    o["max_faces"] = 10u;
    // Written without whenLive, so the last published value remains in the report after frames
    // stop arriving.
    o["detector_passes"] = v.detectorPasses;
    o["active_skin_pixels"] = whenLive(v.activeSkinPixels);
    o["small_rejected"] = v.smallRejected;
    o["presence_rejected"] = v.presenceRejected;
    o["mesh_attempts"] = v.meshAttempts;
    o["mesh_presence_threshold"] = 0.5;
    o["best_mesh_presence"] = v.bestMeshPresence;
    o["min_accepted_mesh_presence"] = v.minAcceptedMeshPresence;
    o["geometry_rejected"] = v.geometryRejected;
    o["semantic_faces_rejected"] = v.semanticFacesRejected;
    o["beauty_enabled"] = v.faceBeautyWanted;
    o["source_render_live"] = live;
    o["worker_busy"] = v.faceWorkerBusy;
    o["inference_ms"] = v.faceInferenceMs;
    o["inference_peak_ms"] = v.faceInferencePeakMs;
    o["error"] = v.faceError;
    // Only state 1 is named as GPU work; any other value reads as the CPU worker, and gpu_state
    // carries the raw number.
    o["execution"] = v.faceGpuState == 1 ? "directml_gpu_worker" : "local_cpu_worker";
    o["gpu_state"] = v.faceGpuState;
    o["detector_model"] = "yunet_2026may";
    o["input_max_edge"] = 1280u;
    o["capture_rate_limit_hz"] = 20;
    o["count_only_rate_limit_hz"] = 1;
    o["mask_ttl_ms"] = 180;
    o["mask_fade_ms"] = 400;
    o["occlusion_segmentation"] = true;
    o["candidate"] = true;
    o["capture_policy"] = "worker_idle_async_next_frame";
    o["semantic_model"] = "selfie_multiclass_256";
    o["detector_threads"] = threads.detector;
    o["mesh_threads"] = threads.mesh;
    o["semantic_threads"] = threads.semantic;
    // The raw count: 0 stays 0 here although the thread counts above are then 1.
    o["hardware_concurrency"] = processors;
    o["per_frame_motion_guard"] = true;
    o["capture_ms"] = v.stageReadMs;
    o["capture_peak_ms"] = v.stageReadPeakMs;
    o["mask_age_ms"] = v.faceResultAgeMs;
    o["captures"] = v.faceCaptures;
    o["input_revalidated"] = live && v.inputRevalidated;
    o["roi_tracked"] = live && v.roiTracked;
    o["detector_refresh_interval_ms"] = 250;
    o["tracking_policy"] = "current_mesh_semantic_bounded_roi_periodic_detector";
    o["identical_input_revalidations"] = v.identicalInputRevalidations;
    o["revalidation_ms"] = v.revalidationMs;
    o["inference_input_age_ms"] = v.inferenceInputAgeMs;
    o["revalidation_policy"] = "exact_rgba_same_generation_dimensions";
    o["applied_frames"] = v.appliedFrames;
    o["stale_frames"] = v.staleFrames;
    o["faded_frames"] = v.fadedFrames;
    o["semantic_rejected_pixels"] = v.semanticRejectedPixels;
    o["orientation_quarter_turns"] = whenLive(v.orientationQuarterTurns);
    o["orientation_probes"] = whenLive(v.orientationProbes);
    o["orientation_policy"] = "upright_or_bounded_quarter_turn_probe_1hz_upright_face";
    o["motion_guard_policy"] = "exact_reference_or_face_skin_tone";
    o["skin_tone_guard"] = live && v.skinToneGuard;
    // The clamp keeps the argument within 0..12, so a published 15 is reported as kind 12.
    o["source_kind"] = sourceKindName(std::clamp(v.parentSourceKind, 0, 12));
    o["skin_hue_degrees"] = skinHueDegrees(v.faceSkinHue, live);
    o["surrounding_skin_pixels"] = whenLive(v.surroundingSkinPixels);
    o["body_skin_pixels"] = whenLive(v.bodySkinPixels);
    o["zone_skin_pixels"] = whenLive(v.zoneSkinPixels);
    o["tone_faces"] = whenLive(v.toneFaces);
    o["motion_shift_px"] = whenLive(v.motionShiftPx);
    o["motion_compensated_frames"] = v.motionCompensatedFrames;
    o["motion_policy"] = "per_face_block_match_since_mask_frame";
    o["semantic_crop_policy"] = "square_face_crops_body_background";
    o["obs_version"] = obsVersionText(v.obsVersion);
    return o;
}

} // namespace orvane::face_diagnostics
