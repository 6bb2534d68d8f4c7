/*
 * Carries faces through a rendered frame: it resets the pipeline when the input changes, hands a
 * staged picture to the face worker, stages the next one, uploads the newest result to the effect
 * and decides how strongly it is drawn. The state lies in f.road (pipeline, read-back and
 * textures), while f.session receives what is published for others. The pipeline's generation ties
 * a staged picture and its result to the input they came from. feedFace sets f.stageFace for
 * stageFaceInput, and uploadFace sets the status, face and portrait weight that settleFaceValidity
 * uses, so each pair has to run in that order.
 */
#include "core/render/steps/face_road.h"

#include "core/filter/filter_properties.h"
#include "core/module/log_exception.h"
#include "core/render/decisions/face_status_store.h"
#include "core/render/decisions/pipeline_decisions.h"
#include "core/render/frame/road_frame.h"
#include "core/render/replay/replay_delivery.h"
#include "core/render/replay/replay_meta.h"
#include "core/render/steps/person_road.h"
#include "diagnostics/replay/recorder.h"
#include "diagnostics/runtime_report.h"
#include "face/face_worker.h"
#include "face/freshness.h"

#include <chrono>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

uint64_t wholeMs(SteadyTime t) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

double seconds(SteadyTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

int64_t nanos(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// How strongly a face result still drives face beauty at now.
float faceFade(const FaceResult& r, SteadyTime now) {
    FaceFadeFacts fade;
    fade.timeNs = nanos(r.time);
    fade.speed = r.speed;
    fade.intervalMs = r.intervalMs;
    fade.latencyMs = r.latencyMs;
    return faceFadeWeight(fade, nanos(now));
}

// Works the status out from f.face and the pipeline and stores it in the frame and the session.
// Callers set f.face and the pipeline fields first and call this again after changing them, or the
// stored status would describe the earlier state.
void publishFaceStatus(RoadFrame& f) {
    const FacePipeline& pipe = f.road.facePipeline;
    FaceStatusFacts facts;
    facts.result = f.face.get();
    facts.faceAnalysis = f.d.faceAnalysis;
    facts.faceBeauty = f.d.faceBeauty;
    facts.inputFailed = pipe.inputFailed;
    facts.generation = pipe.generation;
    facts.inputWidth = pipe.inputWidth;
    facts.inputHeight = pipe.inputHeight;
    facts.now = Clock::now();
    facts.executionBefore = f.session.render.gpuState.load();
    f.status = faceStatus(facts);
    storeFaceStatus(f.session, f.status);
}

// In solo mode geometry goes before the face worker, and the face worker counts only while faces
// are needed. Outside solo the answer hangs on recognition, which decide leaves off, so it is
// none.
ov_live::Feeder preferredFeeder(const RoadFrame& f, bool solo) {
    if (solo) {
        if (f.d.geometryWanted)
            return ov_live::geometry;
        return f.d.faceNeeded && f.filter.faceWorker ? ov_live::face : ov_live::none;
    }
    return f.d.recognitionWanted && f.d.geometryWanted ? ov_live::geometry : ov_live::none;
}

// Hands the pending read-back to the face worker, or drops the face state when it cannot be read.
void handOverReadback(RoadFrame& f) {
    RenderRoadState& road = f.road;
    FacePipeline& pipe = road.facePipeline;
    FaceInput* record = pipe.inputs.acquire();
    if (!record) {
        road.faceReadback.clearPending(); // every record is still with the worker: no input this time
        return;
    }
    const SteadyTime t0 = Clock::now();
    const uint32_t width = road.faceReadback.width();
    const uint32_t height = road.faceReadback.height();
    const bool copied = road.faceReadback.read(
        [&](const uint8_t* data, uint32_t pitch) { copyPicture(*record, data, pitch, width, height); });
    const double ms = msBetween(t0, Clock::now());
    FaceDiagnostics& face = f.session.face;
    face.captureMs.store(ms);
    if (ms > face.capturePeakMs.load())
        face.capturePeakMs.store(ms);
    f.session.faceTiming.record(face_timing::CaptureRead, ms);
    // Tested only after the read, so a picture staged while faces were still needed is read and
    // timed even though it is not submitted.
    if (!f.d.faceNeeded)
        return;
    // A failed read means the results can no longer be trusted to follow the picture, so the whole
    // face state goes and the status reports a failed input.
    if (!copied) {
        dropFaceState(f);
        return;
    }
    const bool solo = f.session.liveSolo.load();
    // The solo gate's generation is taken along only in solo mode and is 0 otherwise.
    // stampFaceInput compares these facts with those noted at staging.
    const HandOverFacts facts{pipe.generation, solo, solo ? f.filter.soloGate->generation() : 0, Clock::now()};
    if (!stampFaceInput(*record, pipe.staged, facts))
        return; // staged before a reset
    // The size is noted only for a picture that is really submitted, and before the record is
    // shared; the status and the freshness test measure results against it.
    pipe.inputWidth = record->width;
    pipe.inputHeight = record->height;
    f.filter.faceWorker->submit(pipe.inputs.share(record));
    face.captures.fetch_add(1);
    // Ends the failed state that dropFaceState set; until a picture is handed over again, the
    // status keeps reporting the failure.
    pipe.inputFailed = false;
}

} // namespace

// Compares this frame with values remembered from the last one. The solo gate is looked after even
// without a face worker; the rest needs one.
void resetFaceOnChange(RoadFrame& f) {
    RenderRoadState& road = f.road;
    const bool solo = f.session.liveSolo.load();
    const bool groupRecognition = f.d.geometryWanted && f.d.recognitionWanted && !solo;
    const bool sizeChanged = road.soloSize.changed(f.target, f.width, f.height);
    // A switch of solo resets the gate in both directions, while group recognition resets it only
    // when it starts.
    if (sizeChanged || solo != road.soloBefore || (groupRecognition && !road.groupRecognitionBefore))
        f.filter.soloGate->reset();
    road.soloBefore = solo;
    road.groupRecognitionBefore = groupRecognition;
    f.filter.soloGate->setPreferredFeeder(preferredFeeder(f, solo));
    if (!solo)
        f.session.face.liveState.store(0);

    FaceWorker* worker = f.filter.faceWorker.get();
    if (!worker)
        return;
    const bool signatureChanged = road.face.update(f.target, f.width, f.height, f.d.faceNeeded);
    const bool beautyChanged = f.d.faceBeauty != road.faceBeautyBefore;
    road.faceBeautyBefore = f.d.faceBeauty;
    // Worker results, bound textures, staged pictures, the pending read-back and the motion source
    // all stem from the old input, so they are cleared together; any one left over would be
    // matched with the new input.
    if (signatureChanged || beautyChanged) {
        worker->clear();
        road.faceTextures.unbind();
        road.faceTextures.staged.forget();
        road.facePipeline.reset();
        f.session.face.stagedAtMs.store(0);
        road.faceReadback.clearPending();
        road.faceTextures.motion.resetSource();
    }
    // This depends on the target and its size alone, so turning face beauty on or off clears the
    // results above but keeps the direction.
    if (road.faceDirection.changed(f.target, f.width, f.height))
        worker->forgetDirection();
}

void feedFace(RoadFrame& f) {
    RenderRoadState& road = f.road;
    road.retired.sweep(); // last frame's results that nothing holds any more
    FaceWorker* worker = f.filter.faceWorker.get();
    const bool ready = worker && f.d.faceNeeded && worker->ready();
    f.session.render.workerBusy.store(f.d.faceAnalysis && !ready);
    // When faces are needed only for the body, faceAnalysis is false: the worker is still fed, but
    // f.face stays null and nothing is drawn from its results.
    f.face = f.d.faceAnalysis && worker ? worker->latest() : nullptr;
    road.retired.keep(f.face);
    publishFaceStatus(f);
    // A usable result not bound yet is bound by this frame's upload; the staging waits one frame
    // for it (once per result, in case it cannot be bound).
    FacePipeline& pipe = road.facePipeline;
    const bool binding = f.status.usable && f.face != road.faceTextures.bound && pipe.stagingWaitedFor != f.face.get();
    FacePacing pacing;
    // Read before the hand-over below, so the pacing sees a picture staged earlier as still
    // pending.
    pacing.readbackPending = road.faceReadback.pending();
    pacing.workerReady = ready;
    pacing.faceAnalysis = f.d.faceAnalysis;
    pacing.faceBeauty = f.d.faceBeauty;
    pacing.bodyFace = f.d.bodyFace;
    pacing.bindingResult = binding;
    f.stageFace = shouldStageFace(pacing, f.now, pipe.lastStageAt);
    // Set as soon as staging is decided, so the pacing counts the attempt; stageFaceInput later
    // replaces it with its own clock reading.
    if (f.stageFace)
        pipe.lastStageAt = f.now;
    if (binding)
        pipe.stagingWaitedFor = f.face.get();
    // Comes last because a failed read drops f.face and publishes a new status, while the
    // decisions above were made from the old one.
    if (road.faceReadback.pending() && worker)
        handOverReadback(f);
}

// Used when a read or a staging fails. Raising the generation makes results still under way belong
// to an older input, and inputFailed stays set until the next hand-over succeeds. The status is
// published at the end because it is worked out from the fields changed before it.
void dropFaceState(RoadFrame& f) {
    if (f.filter.faceWorker)
        f.filter.faceWorker->clear();
    f.road.faceTextures.unbind();
    f.face.reset();
    FacePipeline& pipe = f.road.facePipeline;
    ++pipe.generation;
    pipe.inputFailed = true;
    f.session.face.stagedAtMs.store(0);
    publishFaceStatus(f);
}

void stageFaceInput(RoadFrame& f) {
    if (!f.stageFace)
        return;
    RenderRoadState& road = f.road;
    FacePipeline& pipe = road.facePipeline;
    try {
        const SteadyTime t = Clock::now();
        uint32_t width = 0, height = 0;
        // Drawn into a picture of its own that stays on the GPU: the result analysed from it reads
        // it from there. The picture the effect reads now and the worker's newest are kept.
        FaceTextures& textures = road.faceTextures;
        const face_gpu::PictureStamp drawn = textures.bound ? pictureOf(*textures.bound) : face_gpu::PictureStamp{};
        const face_gpu::PictureStamp newest = f.face ? pictureOf(*f.face) : face_gpu::PictureStamp{};
        gs_texture_t* texture =
            face_gpu::renderInput(f.filter.source, f.filter.captureEffect, textures.staged.next(drawn, newest), f.width,
                                  f.height, kFaceInputLongSide, width, height);
        pipe.lastStageAt = t;
        if (texture && road.faceReadback.stage(texture, width, height)) {
            // Noted only after staging has succeeded. handOverReadback checks this stamp before
            // submitting, and afterDrawDiagnostics compares its frame counter to tell whether the
            // drawn frame was itself captured.
            pipe.staged = StagedFace{t, road.frameCounter, pipe.generation, f.d.faceBeauty};
            textures.staged.stamp({road.frameCounter, pipe.generation, width, height});
            f.session.face.stagedAtMs.store(wholeMs(t));
            return;
        }
        dropFaceState(f);
    } catch (...) {
        // Dropping the state may throw in its turn. That second exception is swallowed, so the
        // first one still reaches the log and neither leaves the render call.
        try {
            dropFaceState(f);
        } catch (...) {
        }
        logException("face_capture");
    }
}

// Returns the milliseconds spent on the capture, or 0 when nothing on this frame is placed by
// motion.
double captureFaceMotion(RoadFrame& f) {
    // Everything drawn from a face or body result is placed by it: face beauty, the geometry stages
    // and the body warp.
    if (!f.d.faceBeauty && !f.d.geometryWanted && !f.d.bodyWanted)
        return 0;
    const SteadyTime t0 = Clock::now();
    f.road.faceTextures.motion.capture(f.filter.source, f.filter.captureEffect, f.width, f.height, f.road.frameCounter,
                                       f.now);
    return msBetween(t0, Clock::now());
}

// The face parameters are reset first, so a frame without a usable result keeps the reset values
// and not those of the frame before. The newest result is then fetched again, since the worker may
// have finished one after feedFace looked.
FaceUpload uploadFace(RoadFrame& f) {
    RenderRoadState& road = f.road;
    FaceTextures& textures = road.faceTextures;
    FaceUpload out;
    out.start = Clock::now();
    // Holding the old result also keeps its address from being used again, so the pointer
    // comparison for newlyBound is reliable.
    const std::shared_ptr<const FaceResult> boundBefore = textures.bound;
    uploadFaceReset(f.filter.params);
    f.session.render.faceRectInitialized.store(true);

    f.face = f.d.faceAnalysis && f.filter.faceWorker ? f.filter.faceWorker->latest() : nullptr;
    road.retired.keep(f.face);
    publishFaceStatus(f);
    if (f.status.usable) {
        if (bindFaceTextures(textures, f.face)) {
            uploadFaceValues(f.filter.params, *f.face);
        } else {
            // The status published above called the result usable, so the session values are
            // overwritten here; f.status itself still says usable, which is why the code below
            // also compares f.face with the bound result.
            f.session.face.statusCode.store(6);
            f.session.face.count.store(0);
            f.session.face.error.store(3);
        }
    }
    // True only when this very result is the bound one. Otherwise its extra values and motion
    // would be combined with textures that belong to another result.
    const bool extras = f.status.usable && f.face && f.face == textures.bound;
    if (extras)
        textures.extras.upload(f.face);
    std::span<const float> motion;
    if (extras) {
        const uint64_t frame = f.syncSlot ? road.bodySync.slot(*f.syncSlot).frame : 0;
        motion = textures.motion.update(f.face, frame);
        out.motionMs = textures.motion.updateMs();
        out.regions = faceDrawRegions(f.face->maskRect, textures.coverage, motion, f.width, f.height);
    }
    FaceDiagnostics& face = f.session.face;
    face.motionShiftPx.store(extras ? static_cast<double>(textures.motion.maxShiftPx()) : 0.0);
    face.motionCompensatedFrames.store(textures.motion.updates());
    face.zoneSkinPixels.store(extras ? f.face->zoneSkinPixels : 0);
    face.toneFaces.store(extras ? f.face->toneFaces : 0);
    // The per-person beauty grids travel in the same texture as the tone map and the motion field.
    const BeautyGrids beauty = buildBeautyMaps(f);
    uploadFaceTextures(f.filter.params, textures, FaceTextureUpload{extras, motion, beauty});
    out.newlyBound = extras && boundBefore != textures.bound;

    // The solo portrait weight and the live state.
    const SteadyTime now = Clock::now();
    const ov_live::SoloStatus status = publishLiveState(f, now);
    // settleFaceValidity multiplies this weight into the value it uploads, so it has to be stepped
    // before that runs.
    f.portraitWeight = road.soloWeights.stepPortrait(seconds(now), f.session.liveSolo.load(), status);
    return out;
}

ov_live::SoloStatus publishLiveState(RoadFrame& f, SteadyTime now) {
    const bool solo = f.session.liveSolo.load();
    const ov_live::SoloStatus status = solo ? f.filter.soloGate->status(seconds(now)) : ov_live::SoloStatus{};
    int32_t live = 0;
    // The first match wins: a status that is not fresh gives 1 whatever else it says, and a
    // latched group gives 5. After that state 0 gives 2, state 1 gives 3 and any other 4. The
    // value 0 is left for solo being off.
    if (solo)
        live = !status.fresh ? 1 : status.groupLatched ? 5 : status.state == 0 ? 2 : status.state == 1 ? 3 : 4;
    f.session.face.liveState.store(live);
    f.session.face.liveStateAtMs.store(wholeMs(now));
    return status;
}

// Judges the result once more just before drawing, because it can grow too old after the upload.
// It returns whether a face is drawn; otherwise the effect receives a validity of 0.
bool settleFaceValidity(RoadFrame& f) {
    const FaceTextures& textures = f.road.faceTextures;
    const FacePipeline& pipe = f.road.facePipeline;
    const SteadyTime now = Clock::now();
    const bool bound = f.status.usable && f.face && textures.mask && textures.reference() && textures.bound == f.face;
    float valid = 0;
    float weight = 0;
    bool drawn = false;
    if (bound && freshFace(*f.face, pipe.generation, pipe.inputWidth, pipe.inputHeight, now, -1)) {
        weight = faceFade(*f.face, now);
        // With a portrait weight of 0.5 and a fade of 0.8 the effect gets 0.4, while drawnWeight
        // records the 0.8 alone.
        valid = f.portraitWeight * weight;
        drawn = true;
        if (weight < 1)
            f.session.face.fadedFrames.fetch_add(1);
    } else {
        // Published again only while no error is stored, so the error that uploadFace set for a
        // failed binding stays visible.
        if (f.status.usable && f.session.face.error.load() == 0)
            publishFaceStatus(f);
        f.session.face.count.store(0);
    }
    if (f.d.faceBeauty && f.session.face.statusCode.load() == 7)
        f.session.face.staleFrames.fetch_add(1);
    f.session.face.drawnWeight.store(weight);
    uploadFaceValid(f.filter.params, valid);
    return drawn;
}

// Notes the timings of the finished draw, starts a requested replay recording and feeds a running
// one. A sync slot, when there is one, decides which frame all of this refers to.
void afterDrawDiagnostics(RoadFrame& f, bool faceDrawn, double extrasMs, double uploadDelayMs) {
    RenderRoadState& road = f.road;
    replay::Recorder& recorder = f.filter.recorder;
    SyncFrameFacts sync;
    const BodySyncSlot* slot = f.syncSlot ? &road.bodySync.slot(*f.syncSlot) : nullptr;
    if (slot)
        sync = SyncFrameFacts{slot->frame, slot->faceStaged};
    DrawFacts facts;
    facts.face = f.face;
    facts.faceBeauty = f.d.faceBeauty;
    facts.faceDrawn = faceDrawn;
    facts.extrasMs = extrasMs;
    facts.uploadDelayMs = uploadDelayMs;
    // Points at the local sync above, so facts must not be kept beyond this call.
    facts.sync = slot ? &sync : nullptr;
    facts.now = Clock::now();
    const bool noted = recordDrawTimings(road.afterDraw, f.session.faceTiming, recorder, facts);

    // The exchange takes a request exactly once: the next frame reads 0, and a request stored
    // after this line waits for that frame.
    const int32_t replaySeconds = f.session.replayRequest.exchange(0);
    if (replaySeconds > 0) {
        ReplayMetaFacts meta;
        meta.started = orvane_diagnostic::localNow();
        meta.sourceKind = f.session.face.sourceKind.load();
        meta.sourceWidth = f.width;
        meta.sourceHeight = f.height;
        meta.obsVersion = f.session.render.obsVersion.load();
        meta.gpuState = f.session.render.gpuState.load();
        // The callback holds a weak reference, so a recording that is still under way does not
        // keep the session alive.
        std::weak_ptr<Session> session = f.filter.session;
        bool started = false;
        try {
            started = recorder.start(
                replaySeconds, nlohmann::json::parse(replayMeta(meta, orvane_diagnostic::buildName).dump()),
                [session](replay::Export&& run) { deliverReplay(session, std::move(run)); }, facts.now);
            reportReplayStart(started);
        } catch (...) {
            // The analyser thread could not start: the recorder stays idle.
            logException("replay self-test");
            reportReplayStart(false);
        }
        // A recording that has just started is given the current result even when it was noted on
        // an earlier frame, as it would otherwise begin without one. In other cases only a newly
        // noted result is handed over.
        if (started)
            handResult(road.afterDraw, recorder, f.face, facts.sync);
    } else if (noted) {
        handResult(road.afterDraw, recorder, f.face, facts.sync);
    }

    if (recorder.recording()) {
        replay::DrawnFrame drawn;
        drawn.draw.source = f.filter.source;
        drawn.draw.captureEffect = f.filter.captureEffect;
        drawn.draw.mainEffect = f.filter.effect;
        drawn.draw.width = f.width;
        drawn.draw.height = f.height;
        drawn.time = facts.now;
        drawn.face = f.face;
        if (faceDrawn)
            drawn.shifts = road.faceTextures.motion.shifts();
        // With a slot, the frame number, capture flag, texture and time all come from the slot, so
        // the recorder gets facts about one and the same picture.
        if (slot) {
            drawn.frame = slot->frame;
            drawn.captured = slot->faceStaged;
            drawn.draw.copyTexture = gs_texrender_get_texture(slot->renderer.get());
            drawn.copyTime = slot->time;
        } else {
            drawn.frame = road.frameCounter;
            // A read-back may still be pending from an earlier frame; the matching frame counter
            // shows that it was staged on this one.
            drawn.captured = road.faceReadback.pending() && road.facePipeline.staged.frame == road.frameCounter;
        }
        if (faceDrawn && f.face)
            drawn.weight = faceFade(*f.face, facts.now);
        recorder.afterDraw(std::move(drawn));
    }
    if (slot)
        releaseReachedResults(road.afterDraw, recorder, slot->frame);
    // Stored last, so that a start or a frame taken in this same call already shows.
    f.session.replayState.store(replayStateOf(recorder));
}

} // namespace orvane
