#pragma once
// The face pipeline's stages of the render road: its reset on a source or mode change, feeding the
// face worker (pacing, one-frame-late hand-over), staging the next input, publishing the face
// status, the presence gate's feeder and the portrait weight, the face part of the upload, the
// face's validity at the draw and the after-draw diagnostics. Graphics thread only.

#include "core/render/draw/draw_region.h"
#include "core/render/frame/road_frame.h"
#include "face/presence.h"

namespace orvane {

// Resets the solo gate, sets its preferred feeder and resets the face pipeline when its source,
// size or wanted flags changed.
void resetFaceOnChange(RoadFrame& f);
// Decides stageFace, takes the worker's newest result, publishes the status and hands a pending
// read-back to the worker.
void feedFace(RoadFrame& f);
// Stages the next face input when stageFace; any failure drops the face state.
void stageFaceInput(RoadFrame& f);
// Forgets everything the face pipeline had this frame and marks its input as failed.
void dropFaceState(RoadFrame& f);
// Captures this frame for the face motion history; the milliseconds it took.
double captureFaceMotion(RoadFrame& f);

struct FaceUpload {
    SteadyTime start{};
    bool newlyBound = false;         // a face result was bound by this upload
    double motionMs = 0;             // the motion update's own time when this frame's result drove it
    std::optional<FaceRegions> regions; // where the bound face's beauty can draw (faceDrawRegions)
};
// The face part of the parameter upload, the portrait weight and the live state.
FaceUpload uploadFace(RoadFrame& f);
// The solo presence gate's state for the panel's live status, published at `now`; also on frames
// that draw nothing (recognition alone keeps the gate fed). The gate's status.
ov_live::SoloStatus publishLiveState(RoadFrame& f, SteadyTime now);
// "face_valid" at the draw; true when the face is drawn.
bool settleFaceValidity(RoadFrame& f);
// The after-draw hook: timings, result hand-over, replay start and capture, replay state.
void afterDrawDiagnostics(RoadFrame& f, bool faceDrawn, double extrasMs, double uploadDelayMs);

} // namespace orvane
