#pragma once
// The roster's crowd gate: notices frames with three or more sizeable faces and, once such a run
// has lasted about a second, fires so that every person's shaping fades out; frames without a
// face list may keep a recent firing alive under the anti-jitter rules.

#include <cstdint>
#include <span>

namespace body_multi {

struct CrowdGate {
    double crowdTime = -1e9; // the last firing
    std::int32_t crowdRun = 0;
    double runStart = 0.0;
    bool inRun = false;
    double gapStart = 0.0;
    bool gapOpen = false;
    double lastCrowdSeen = 0.0;
    double lastFaceTime = -1e9;
    std::int32_t lastFaceCount = -1;
    std::int32_t faceCount = -1; // faces kept in the last frame that had a face list
    std::int32_t faceFrames = 0; // frames that had a face list

    // A frame at t with a face list; `faceSizes` holds max(width, height) of each face in pixels of
    // the width x height frame. True when the gate fires (crowdTime becomes t).
    bool withFaces(double t, std::span<const double> faceSizes, int width, int height);
    // A frame at t without a face list. True when the gate fires again.
    bool withoutFaces(double t);
    // The gate fired less than 1.2 s before t.
    bool recent(double t) const { return t - crowdTime < 1.1999; }
};

// The time a tracker's crowd stamp takes for a firing at t: t cut to whole nanoseconds.
double crowdStamp(double t);

} // namespace body_multi
