#pragma once
// The face geometry stages of the render road: the panel's bound-face request, the reset on a
// source or mode change, the geometry worker's input (created on first need, fed one frame late),
// its statistics line, and the still frame for the panel with the faces of the geometry result.
// Graphics thread only.

#include "core/render/frame/road_frame.h"

namespace orvane {

// Hands a face the panel bound point refinement to over to the geometry worker.
void takeBoundFace(RoadFrame& f);
// Clears the geometry pipeline when its source, size or wanted flag changed.
void resetGeometryOnChange(RoadFrame& f);
// Serves the frame's still-frame request.
void serveStillFrame(RoadFrame& f);
// Stores a captured still frame unless its request was cancelled or replaced meanwhile. The panel
// holds the session's lock only briefly; while it holds it, the frame waits for the next frame.
void storeHeldStill(RoadFrame& f);
// Creates the worker when first needed, hands it last frame's read-back and stages this frame.
void feedGeometry(RoadFrame& f);
// Samples the worker's newest result for its statistics line.
void sampleGeometryStatistics(RoadFrame& f);

} // namespace orvane
