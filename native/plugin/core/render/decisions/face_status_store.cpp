/*
 * Copies one frame's computed face status into the Session's atomics, one store per value. Nearly
 * all values are overwritten on each call, so a frame without a result also replaces the counters
 * of the frame before; the inference peak alone carries over. The flags hasResult, matches and
 * usable are not published themselves.
 */
#include "core/render/decisions/face_status_store.h"

#include "core/session/session.h"

namespace orvane {

void storeFaceStatus(Session& session, const FaceStatus& s) {
    FaceDiagnostics& face = session.face;
    face.statusCode.store(s.statusCode);
    face.error.store(s.error);
    face.count.store(s.faceCount);
    face.skinToneGuard.store(s.skinToneGuard);
    face.detectorPasses.store(s.detectorPasses);
    face.inferenceMs.store(s.inferenceMs);
    // The execution state belongs to the Session's render fields, not to the face diagnostics
    // written around it.
    session.render.gpuState.store(s.gpuState);
    face.semanticRejectedPixels.store(s.semanticRejectedPixels);
    face.maskAgeMs.store(s.maskAgeMs);
    // Keeps a running maximum: with a peak of 12 ms, a 9 ms result changes nothing and a 15 ms one
    // raises it. The load and the store are separate steps, so the maximum holds only with a
    // single writer.
    if (s.hasResult && s.inferenceMs > face.inferencePeakMs.load())
        face.inferencePeakMs.store(s.inferenceMs);
    face.detectedCount.store(s.detectedCount);
    face.rejectedCount.store(s.rejectedCount);
    face.limitedCount.store(s.limitedCount);
    face.meshAttempts.store(s.meshAttempts);
    face.bestMeshPresence.store(s.bestMeshPresence);
    face.minAcceptedMeshPresence.store(s.minAcceptedMeshPresence);
    face.smallRejected.store(s.smallRejected);
    face.presenceRejected.store(s.presenceRejected);
    face.geometryRejected.store(s.geometryRejected);
    face.semanticFacesRejected.store(s.semanticFacesRejected);
    face.activeSkinPixels.store(s.activeSkinPixels);
    face.surroundingSkinPixels.store(s.surroundingSkinPixels);
    face.bodySkinPixels.store(s.bodySkinPixels);
    face.identicalInputRevalidations.store(s.identicalInputRevalidations);
    face.revalidationMs.store(s.revalidationMs);
    face.inputRevalidated.store(s.inputRevalidated);
    face.roiTracked.store(s.roiTracked);
    face.orientationQuarterTurns.store(s.orientationQuarterTurns);
    face.orientationProbes.store(s.orientationProbes);
    face.inferenceInputAgeMs.store(s.inferenceInputAgeMs);
    face.skinHueDegrees.store(s.skinHueDegrees);
}

} // namespace orvane
