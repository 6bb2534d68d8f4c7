// The face pipeline diagnostics: the observation code of a face result, the source kinds, and the
// snapshot's live rule, status, thread counts, hue and version text, with its whole text pinned.

#include "diagnostics/face_observation.h"
#include "diagnostics/face_pipeline.h"
#include "diagnostics/source_kind.h"
#include "face/face_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvane {
namespace {

using face_diagnostics::FaceValues;

// The result's word, its limited count and the flags can ask for different codes at once, and the
// rows pin which one wins. With the word detected and everything wanted, current and fresh the
// code is 2; a limited count of 2 turns it into 4, a result that is not fresh gives 7, and one
// that is not wanted gives 8.
TEST(FaceObservation, FirstRuleThatApplies) {
    struct Case {
        const char* word;
        uint32_t limited;
        bool wanted, current, fresh;
        int32_t code;
    };
    // A word without a rule of its own ends at 1, and the match is by exact case, so Detected with
    // a capital lands there too. The counted row gives 8 even though faces are wanted.
    const Case cases[] = {
        {"unavailable", 0, true, false, false, 6}, {"detected", 0, true, false, true, 7},
        {"uncertain", 0, true, true, false, 5},    {"counted", 0, true, true, false, 8},
        {"no_face", 0, true, true, false, 3},      {"detected", 0, false, true, false, 8},
        {"detected", 2, true, true, true, 4},      {"detected", 0, true, true, true, 2},
        {"detected", 0, true, true, false, 7},     {"face_frame_invalid", 0, true, true, true, 1},
        {"searching", 0, true, true, true, 1},     {"Detected", 0, true, true, true, 1},
    };
    for (const Case& c : cases) {
        FaceResult r;
        r.status = c.word;
        r.limitedCount = c.limited;
        // Each row is asked twice. With the second argument false the code must be 0, whatever the
        // result and the other flags say.
        EXPECT_EQ(face_observation::status(&r, true, c.wanted, c.current, c.fresh), c.code) << c.word;
        EXPECT_EQ(face_observation::status(&r, false, c.wanted, c.current, c.fresh), 0) << "not enabled";
    }
    // A missing result is allowed and gives 1, the same code as a word without a rule.
    EXPECT_EQ(face_observation::status(nullptr, true, true, true, true), 1);
}

// An id has to match whole: a trailing space, capitals or an empty string give 12, the code for a
// source that is not in the table, while a null id gives 0. Both outcomes must stay apart, since a
// snapshot names 0 unknown and 12 other.
TEST(SourceKind, IdsByteForByte) {
    const std::pair<const char*, int32_t> cases[] = {
        {nullptr, 0},           {"ffmpeg_source", 1},   {"dshow_input", 4},    {"av_capture_input", 5},
        {"browser_source", 11}, {"ffmpeg_source ", 12}, {"FFMPEG_SOURCE", 12}, {"", 12}};
    // The message replaces a null id with a word, since streaming a null character pointer is
    // undefined.
    for (const auto& [id, code] : cases)
        EXPECT_EQ(face_diagnostics::sourceKind(id), code) << (id ? id : "null");
    // Two capture ids keep separate codes but share one name, so the name cannot be turned back
    // into the code.
    EXPECT_STREQ(face_diagnostics::sourceKindName(4), "capture_device");
    EXPECT_STREQ(face_diagnostics::sourceKindName(5), "capture_device");
}

// A fixed clock passed to snapshot, so ages are exact to the millisecond. It is large enough that
// the subtractions below do not wrap under zero.
constexpr uint64_t kNow = 1'000'000;

// A session that counts as live: staged 10 ms ago, with one detected face. Tests take a fresh copy
// and spoil single fields, so a changed outcome can be traced to that field.
FaceValues liveValues() {
    FaceValues v;
    v.faceStageStampMs = kNow - 10;
    v.faceFrameStampMs = kNow - 5;
    v.faceObservation = 2;
    v.facesApplied = 1;
    v.detectedCount = 1;
    v.faceSkinHue = 20.4;
    v.activeSkinPixels = 900;
    // The version is packed as major in the top 8 bits, minor in the next 8 and patch in the low
    // 16, so this reads 30.1.2.
    v.obsVersion = (30u << 24) | (1u << 16) | 2u;
    return v;
}

// An age of exactly 2000 ms is still live and 2001 ms is not. A stamp one millisecond ahead of the
// clock is not live either; with unsigned stamps a bare subtraction would wrap there to a huge
// age. Zero stands for nothing staged, and a session that is not alive fails however new its stamp
// is.
TEST(FacePipeline, LiveForTwoSecondsAfterTheLastStagedFrame) {
    struct Case {
        uint64_t stamp;
        bool alive;
        bool live;
    };
    const Case cases[] = {{kNow - 2000, true, true}, {kNow - 2001, true, false}, {kNow, true, true},
                          {kNow + 1, true, false},   {0, true, false},           {kNow - 1, false, false}};
    for (const Case& c : cases) {
        FaceValues v = liveValues();
        v.faceStageStampMs = c.stamp;
        const nlohmann::json j = face_diagnostics::snapshot(v, c.alive, kNow, 8);
        EXPECT_EQ(j["source_render_live"], c.live) << c.stamp << " alive " << c.alive;
        // The stored values still hold one face and 900 pixels. Outside the live state the
        // snapshot reports zero for them, so old numbers are not shown as current.
        EXPECT_EQ(j["count"], c.live ? 1 : 0);
        EXPECT_EQ(j["active_skin_pixels"], c.live ? 900u : 0u);
        EXPECT_EQ(j["status"], c.live ? "detected" : "no_source_frame");
    }
}

// Once the session is not live, the stored observation of 2 no longer decides the word. Error 4
// gives unavailable. A worker that is busy without an error, on a frame no older than two seconds,
// gives searching, and the other rows fall back to no_source_frame.
TEST(FacePipeline, StatusWhenNotLive) {
    struct Case {
        int32_t observation, error;
        bool busy;
        uint64_t frameStamp;
        const char* status;
        // The defaults stand for face work that is not wanted and nothing staged so far, so the
        // shorter rows can leave them out.
        bool wanted = false;
        uint64_t staged = 0;
    };
    const Case cases[] = {
        {2, 4, false, 0, "unavailable"},
        {2, 0, true, kNow - 100, "searching"},
        {2, 1, true, kNow - 100, "no_source_frame"},
        {2, 0, true, kNow - 2001, "no_source_frame"},
        {2, 0, true, kNow + 5, "no_source_frame"},
        {2, 0, false, kNow - 100, "no_source_frame"},
        // Face work just switched on or changed while the source draws: nothing staged yet.
        {2, 0, false, kNow - 100, "searching", true},
        {2, 0, false, kNow - 2001, "no_source_frame", true},
        {2, 0, false, kNow - 100, "no_source_frame", true, kNow - 2500},
    };
    for (const Case& c : cases) {
        FaceValues v = liveValues();
        // Replaces the recent stamp from liveValues. Both 0 and an age of 2500 ms are outside the
        // live window; but with face work wanted and the source drawing, 0 gives searching, while
        // the old stamp gives no_source_frame.
        v.faceStageStampMs = c.staged;
        v.faceBeautyWanted = c.wanted;
        v.faceObservation = c.observation;
        v.faceError = c.error;
        v.faceWorkerBusy = c.busy;
        v.faceFrameStampMs = c.frameStamp;
        EXPECT_EQ(face_diagnostics::snapshot(v, true, kNow, 8)["status"], c.status) << c.status << c.error;
    }
    // The stamp is still recent and the worker busy here, so the false alive argument alone
    // decides the word.
    FaceValues dead = liveValues();
    dead.faceWorkerBusy = true;
    EXPECT_EQ(face_diagnostics::snapshot(dead, false, kNow, 8)["status"], "no_source_frame")
        << "a removed session is not searching";
}

// A code outside its table goes to the nearest end instead of being used as an index: an
// observation of -4 reads as off and 12 as the last word, no_source_frame. For source kinds -1
// becomes unknown and 13 becomes other.
TEST(FacePipeline, StoredCodesAreClamped) {
    const std::pair<int32_t, const char*> observations[] = {
        {-4, "off"}, {9, "no_source_frame"}, {12, "no_source_frame"}, {4, "limited"}};
    for (const auto& [code, word] : observations) {
        FaceValues v = liveValues();
        v.faceObservation = code;
        EXPECT_EQ(face_diagnostics::snapshot(v, true, kNow, 8)["status"], word) << code;
    }
    const std::pair<int32_t, const char*> kinds[] = {{-1, "unknown"}, {13, "other"}, {11, "browser"}};
    for (const auto& [code, word] : kinds) {
        FaceValues v = liveValues();
        v.parentSourceKind = code;
        EXPECT_EQ(face_diagnostics::snapshot(v, true, kNow, 8)["source_kind"], word) << code;
    }
}

// The hue is rounded first and wrapped after: 359.6 rounds to 360 and must come out as 0, not 360,
// and 720.2 gives 0 as well. A half goes up, 20.5 to 21. Negative and non-finite hues, and a
// session that is not live, give -1, which is kept apart from 0, a real hue.
TEST(FacePipeline, SkinHueDegrees) {
    struct Case {
        double hue;
        bool live;
        int degrees;
    };
    const Case cases[] = {{359.6, true, 0},     {359.4, true, 359}, {20.5, true, 21},         {-1, true, -1},
                          {0.0, true, 0},       {120.0, false, -1}, {std::nan(""), true, -1}, {1e300, true, -1},
                          {INFINITY, true, -1}, {720.2, true, 0}};
    for (const Case& c : cases) {
        FaceValues v = liveValues();
        v.faceSkinHue = c.hue;
        // A zero stamp takes the session out of the live state while the hue stays valid, so -1
        // can come from nothing else.
        if (!c.live)
            v.faceStageStampMs = 0;
        const int got = face_diagnostics::snapshot(v, true, kNow, 8)["skin_hue_degrees"];
        // The remainder of such a large number depends on its exact binary value, so just the
        // range is checked and the -1 in that row is not used.
        if (c.hue == 1e300)
            EXPECT_GE(got, 0) << "a huge hue still lands in 0..359";
        else
            EXPECT_EQ(got, c.degrees) << c.hue;
        EXPECT_LT(got, 360);
    }
}

// Thread counts go up in steps at 4 and 8 processors: 3 gives one thread to each model, 4 to 7
// give 2, 1 and 2, and from 8 on they stay at 4, 2 and 4. The row with 0 matters because the
// standard library may report 0 when it cannot tell the count; it must still give one thread each.
TEST(FacePipeline, ThreadsFollowTheProcessorCount) {
    struct Case {
        unsigned processors;
        int detector, mesh, semantic;
    };
    const Case cases[] = {{0, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 1, 2}, {7, 2, 1, 2}, {8, 4, 2, 4}, {64, 4, 2, 4}};
    for (const Case& c : cases) {
        const nlohmann::json j = face_diagnostics::snapshot(liveValues(), true, kNow, c.processors);
        EXPECT_EQ(j["detector_threads"], c.detector) << c.processors;
        EXPECT_EQ(j["mesh_threads"], c.mesh) << c.processors;
        EXPECT_EQ(j["semantic_threads"], c.semantic) << c.processors;
        EXPECT_EQ(j["hardware_concurrency"], c.processors);
    }
    EXPECT_EQ(face_diagnostics::obsVersionText((30u << 24) | (1u << 16) | 2u), "30.1.2");
    // With all bits set, each part must come out at its own full width and unsigned, or a part
    // would turn negative or take in its neighbour's bits.
    EXPECT_EQ(face_diagnostics::obsVersionText(0xFFFFFFFFu), "255.255.65535");
}

// Pins names, values and order for default values, so adding, renaming or retyping a member fails
// here. The keys come out sorted by name, as the JSON library's default object keeps them. Nothing
// is staged, which gives status_code 9 and a hue of -1, and the 4 passed in gives two detector
// threads.
TEST(FacePipeline, TextOfAFreshSession) {
    const std::string text = face_diagnostics::snapshot(FaceValues{}, true, kNow, 4).dump();
    EXPECT_EQ(text, R"({"active_skin_pixels":0,"applied_frames":0,"beauty_enabled":false,"best_mesh_presence":0.0,)"
                    R"("body_skin_pixels":0,"candidate":true,"capture_ms":0.0,"capture_peak_ms":0.0,)"
                    R"("capture_policy":"worker_idle_async_next_frame","capture_rate_limit_hz":20,"captures":0,)"
                    R"("count":0,"count_only_rate_limit_hz":1,"detected_count":0,"detector_model":"yunet_2026may",)"
                    R"("detector_passes":0,"detector_refresh_interval_ms":250,"detector_threads":2,"error":0,)"
                    R"("execution":"local_cpu_worker","faded_frames":0,"geometry_rejected":0,"gpu_state":0,)"
                    R"("hardware_concurrency":4,"identical_input_revalidations":0,"inference_input_age_ms":0.0,)"
                    R"("inference_ms":0.0,"inference_peak_ms":0.0,"input_max_edge":1280,"input_revalidated":false,)"
                    R"("limited_count":0,"mask_age_ms":0.0,"mask_fade_ms":400,"mask_ttl_ms":180,"max_faces":10,)"
                    R"("mesh_attempts":0,"mesh_presence_threshold":0.5,"mesh_threads":1,)"
                    R"("min_accepted_mesh_presence":0.0,"motion_compensated_frames":0,)"
                    R"("motion_guard_policy":"exact_reference_or_face_skin_tone",)"
                    R"("motion_policy":"per_face_block_match_since_mask_frame","motion_shift_px":0.0,)"
                    R"("obs_version":"0.0.0","occlusion_segmentation":true,)"
                    R"("orientation_policy":"upright_or_bounded_quarter_turn_probe_1hz_upright_face",)"
                    R"("orientation_probes":0,"orientation_quarter_turns":0,"per_frame_motion_guard":true,)"
                    R"("presence_rejected":0,"rejected_count":0,)"
                    R"("revalidation_ms":0.0,"revalidation_policy":"exact_rgba_same_generation_dimensions",)"
                    R"("roi_tracked":false,"semantic_crop_policy":"square_face_crops_body_background",)"
                    R"("semantic_faces_rejected":0,"semantic_model":"selfie_multiclass_256",)"
                    R"("semantic_rejected_pixels":0,"semantic_threads":2,"skin_hue_degrees":-1,)"
                    R"("skin_tone_guard":false,"small_rejected":0,"source_kind":"unknown",)"
                    R"("source_render_live":false,"stale_frames":0,"status":"no_source_frame","status_code":9,)"
                    R"("surrounding_skin_pixels":0,"tone_faces":0,)"
                    R"("tracking_policy":"current_mesh_semantic_bounded_roi_periodic_detector",)"
                    R"("worker_busy":false,"zone_skin_pixels":0})");
    // Reads the pinned text back and counts its members, so a change to the table needs both the
    // text and this number updated.
    EXPECT_EQ(nlohmann::json::parse(text).size(), 72u) << "every member of the table";
}

} // namespace
} // namespace orvane
