/*
 * Copies one face status record into the session, field by field. Nearly all values simply replace
 * the previous ones; the inference peak is the exception and carries over from call to call. Since
 * each field is stored by its own call, a reader running at the same moment can see new values
 * beside old ones.
 */
#include "core/render/face_status_store.h"

#include "core/session/session.h"


namespace orvane {

void storeFaceStatus(Session& session, const FaceStatus& s) {
    session.faceStatusCode.store(s.statusCode);
    session.faceError.store(s.error);
    session.faceCount.store(s.faceCount);
    session.skinToneGuard.store(s.skinToneGuard);
    session.detectorPasses.store(s.detectorPasses);
    session.inferenceMs.store(s.inferenceMs);
    session.gpuState.store(s.gpuState);
    session.semanticRejectedPixels.store(s.semanticRejectedPixels);
    session.maskAgeMs.store(s.maskAgeMs);
    // The peak only rises here, and only for a status that carries a result: with a peak of 12, a
    // result of 9 leaves it and one of 15 replaces it. Without a result, the latest time above is
    // still overwritten.
    if (s.hasResult && s.inferenceMs > session.inferencePeakMs.load())
        session.inferencePeakMs.store(s.inferenceMs);
    session.detectedCount.store(s.detectedCount);
    session.rejectedCount.store(s.rejectedCount);
    session.limitedCount.store(s.limitedCount);
    session.meshAttempts.store(s.meshAttempts);
    session.bestMeshPresence.store(s.bestMeshPresence);
    session.minAcceptedMeshPresence.store(s.minAcceptedMeshPresence);
    session.smallRejected.store(s.smallRejected);
    session.presenceRejected.store(s.presenceRejected);
    session.geometryRejected.store(s.geometryRejected);
    session.semanticFacesRejected.store(s.semanticFacesRejected);
    session.activeSkinPixels.store(s.activeSkinPixels);
    session.surroundingSkinPixels.store(s.surroundingSkinPixels);
    session.bodySkinPixels.store(s.bodySkinPixels);
    session.identicalInputRevalidations.store(s.identicalInputRevalidations);
    session.revalidationMs.store(s.revalidationMs);
    session.inputRevalidated.store(s.inputRevalidated);
    session.roiTracked.store(s.roiTracked);
    session.orientationQuarterTurns.store(s.orientationQuarterTurns);
    session.orientationProbes.store(s.orientationProbes);
    session.inferenceInputAgeMs.store(s.inferenceInputAgeMs);
    session.skinHueDegrees.store(s.skinHueDegrees);
}

} // namespace orvane
