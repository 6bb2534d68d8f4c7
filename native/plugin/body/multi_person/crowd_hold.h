#pragma once
// The multi-person worker's too-many flag held steady. The tracker's own crowd flag is a single
// frame's verdict: it is false on every frame analysed without a face list and follows the face
// count as detections come and go, so with three or four people it alternates from frame to frame.
// Held, the flag rises once a crowd has been seen for a second (short gaps keep the run), stays up
// for 1.2 s after the last crowd frame, and frames without a face list neither count nor break it.

namespace body_multi {

class CrowdHold {
public:
    // Seconds a crowd must persist before the flag rises.
    static constexpr double kOn = 1.0;
    // A gap without crowd frames up to this long keeps the run (two frames of a slow worker).
    static constexpr double kGap = 0.6;
    // Seconds the flag stays up after the last crowd frame.
    static constexpr double kHold = 1.2;

    // One analysed frame at `time`: whether it came with a face list and whether the tracker found
    // a crowd in it. Returns the held flag.
    bool step(double time, bool withFaces, bool crowd);
    void reset() { *this = CrowdHold{}; }

private:
    bool inRun_ = false;
    double runStart_ = 0.0;
    double lastCrowd_ = -1e9;
    double raisedAt_ = -1e9; // the last crowd frame while the flag was up or rising
};

} // namespace body_multi
