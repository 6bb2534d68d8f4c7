/*
 * Drives the face geometry worker from the graphics thread and captures still frames that can
 * carry the worker's faces. A picture is rendered and staged in one frame, then read back and
 * submitted in a later one. Its input time, frame number and generation travel with the read-back
 * as stamps, and a picture whose generation is outdated is not submitted. Stills take a separate
 * route: they are captured, given the faces of the result picked for the current frame, parked in
 * stillToStore and moved into the session once its lock is free.
 */
#include "core/render/steps/geometry_road.h"

#include "core/module/log_exception.h"
#include "core/render/frame/road_frame.h"
#include "core/render/lines/line_writer.h"
#include "core/render/replay/still_faces.h"
#include "core/session/profile_recognition.h"
#include "geometry/smooth_face_worker.h"
#include "profiles/anchor_runtime.h"

#include <chrono>
#include <mutex>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

inline constexpr uint32_t kGeometryLongSide = 960;

} // namespace

void storeHeldStill(RoadFrame& f) {
    std::shared_ptr<Frame>& held = f.road.stillToStore;
    if (!held)
        return;
    Session& session = f.session;
    // Checked without the lock first, so a cancelled or replaced still is dropped without
    // contending with the panel.
    if (!session.valid.load() || session.frameGeneration.load() != held->requestId) {
        held.reset();
        return;
    }
    // Trying instead of waiting keeps the graphics thread from stalling. On failure the still
    // stays parked and a later call tries again.
    std::unique_lock lock(session.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Checked again because the request can change between the first check and the lock. The
    // rotation is read under the same lock, so it is the session's value at storing time, not at
    // capture.
    if (session.frameGeneration.load() == held->requestId) {
        held->rotation = session.frameTurns;
        session.frame = std::move(held);
    }
    held.reset();
}

void takeBoundFace(RoadFrame& f) {
    // The exchange takes the request and leaves -1, meaning none, in one step, so a request is
    // handed on at most once. One taken while there is no worker is dropped.
    const int64_t id = f.session.boundFace.exchange(-1);
    if (id >= 0 && f.filter.smoothFaceWorker)
        f.filter.smoothFaceWorker->bindRefine(static_cast<uint64_t>(id));
}

void resetGeometryOnChange(RoadFrame& f) {
    if (!f.road.geometry.update(f.target, f.width, f.height, f.d.geometryWanted))
        return;
    if (f.filter.smoothFaceWorker)
        f.filter.smoothFaceWorker->clear();
    f.road.geometryReadback.clearPending();
    f.road.geometryPacer.forget();
    // Marks pictures staged earlier as outdated: feedGeometry compares this number with the one
    // stamped at staging.
    ++f.road.geometryGeneration;
    // The recognition frames the runtime was fed came from the pipeline now cleared.
    if (f.session.profileRuntime)
        f.session.profileRuntime->sourceReset();
}

void serveStillFrame(RoadFrame& f) {
    if (f.stillRequest == 0)
        return;
    try {
        SmoothFaceWorker* geometry = f.filter.smoothFaceWorker.get();
        const uint64_t grabUntil = f.session.grabUntil.load();
        const uint64_t frame = f.road.frameCounter;
        std::shared_ptr<const SmoothFaceResult> result = geometry ? geometry->pick(frame) : nullptr;
        if (!stillCaptureGoesAhead(steadyMs(), grabUntil, result.get(), f.width, f.height, frame)) {
            // Waits for faces: asked again next frame, unless the panel has asked anew meanwhile.
            uint64_t none = 0;
            // Put back only while the slot still holds 0. If request 7 waits here and the panel
            // has already stored 8, the exchange fails and 8 stands.
            f.session.pendingFrame.compare_exchange_strong(none, f.stillRequest);
            return;
        }
        if (!f.filter.captureEffect || !f.filter.captureTexrender || f.width == 0 || f.height == 0)
            return;
        std::shared_ptr<Frame> still = f.road.still.capture(
            f.filter.source, f.filter.captureEffect, f.filter.captureTexrender, f.width, f.height, f.stillRequest);
        if (!still)
            return;
        if (geometry && steadyMs() < grabUntil) {
            // Picked again, as a newer result may have arrived since the check above.
            result = geometry->pick(frame);
            if (result) {
                StillFaces faces = stillFacesOf(*result, f.width, f.height);
                still->faces = std::move(faces.faces);
                if (faces.widest)
                    geometry->bindRefine(*faces.widest);
            }
            // Also set when no result was picked; the still then simply gains no faces.
            still->facesReady = true;
        }
        f.road.stillToStore = std::move(still);
        storeHeldStill(f);
    } catch (...) {
        logException("capture");
    }
}

void feedGeometry(RoadFrame& f) {
    if (!f.d.geometryWanted)
        return;
    RenderRoadState& road = f.road;
    try {
        if (!f.filter.smoothFaceWorker) {
            auto worker = std::make_unique<SmoothFaceWorker>(f.filter.modelDir, f.filter.onnxRuntimeLibrary());
            worker->setSoloGate(f.filter.soloGate);
            worker->setAnchor(profileRecognition(f.session.profileRuntime), f.filter.modelDir / "anchor_ruler");
            f.filter.smoothFaceWorker = std::move(worker);
        }
        SmoothFaceWorker& geometry = *f.filter.smoothFaceWorker;
        // Passed on each call rather than on change, so a worker created just above gets the
        // current settings too.
        geometry.setShape(f.d.shapeTable, f.d.slimStrength > 0);
        geometry.setRefine(road.refineText);
        geometry.setMakeup(f.d.makeupValues);

        road.geometryPacer.newest(f.now, geometry.pick(kNewestFrame));
        if (road.geometryReadback.pending()) {
            FaceInput* record = road.geometryInputs.acquire();
            const auto stamps = road.geometryReadback.stamps;
            const uint32_t width = road.geometryReadback.width();
            const uint32_t height = road.geometryReadback.height();
            // Without a free record the picture is given up, which lets a fresher one be staged
            // below.
            if (!record) {
                road.geometryReadback.clearPending();
            } else if (road.geometryReadback.read([&](const uint8_t* data, uint32_t pitch) {
                           copyPicture(*record, data, pitch, width, height);
                       }) &&
                       stamps[2] == road.geometryGeneration) {
                const bool solo = f.session.liveSolo.load();
                record->captureTime = face_gpu::stampedTime(stamps[0]);
                // The frame the picture was staged in, not the current one: staged in frame 100
                // and submitted in 101, it carries 100.
                record->frameNumber = stamps[1];
                record->generation = 0;
                record->countOnly = false;
                record->liveSolo = solo;
                // The condition covers both flags: the gate's generation is stamped if recognition
                // is wanted or solo is live, otherwise 0.
                record->soloStamp = f.d.recognitionWanted || solo ? f.filter.soloGate->generation() : 0;
                geometry.submit(road.geometryInputs.share(record), f.width, f.height);
                road.geometryPacer.handedOver(f.now);
            }
        }

        // A new input only for a worker that can take it now or is about to (see the body's).
        const bool due = road.geometryPacer.due(f.now, geometry.ready());
        // At most one picture is in flight, so a pending one is never overwritten by a new
        // staging.
        if (road.geometryReadback.pending() || !due)
            return;
        uint32_t width = 0, height = 0;
        gs_texture_t* texture =
            face_gpu::renderInput(f.filter.source, f.filter.captureEffect, f.filter.geometryTexrender, f.width,
                                  f.height, kGeometryLongSide, width, height);
        // The stamps are written only after staging succeeds, in the order the hand-over above
        // reads them: time, frame, generation.
        if (texture && road.geometryReadback.stage(texture, width, height))
            road.geometryReadback.stamps = {face_gpu::timeStamp(f.inputTime), road.frameCounter,
                                            road.geometryGeneration};
    } catch (...) {
        // Drops the half-handled picture so that the next frame does not retry it.
        road.geometryReadback.clearPending();
        logException("smooth_capture");
    }
}

void sampleGeometryStatistics(RoadFrame& f) {
    SmoothFaceWorker* geometry = f.filter.smoothFaceWorker.get();
    if (!f.d.geometryWanted || !geometry)
        return;
    // With a sync slot the drawn picture is the slot's frame, so the result is measured against
    // that and not the running counter.
    const uint64_t reference = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
    const std::shared_ptr<const SmoothFaceResult> newest = geometry->pick(kNewestFrame);
    if (auto line = f.road.faceSmoothStats.sample(newest.get(), reference, Clock::now(),
                                                  static_cast<int32_t>(geometry->gpuState())))
        render_lines::logLine(line->view());
}

} // namespace orvane
