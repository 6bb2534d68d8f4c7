#pragma once
// The face geometry worker's side of streamer recognition on the single-streamer path: it keeps
// the presence state of the last detection pass, maps detections to presence track ids, holds a
// recognition of the main face until the next live frame takes it (at most once), and drops it
// when the main face changes, the presence turns none, stale or unclear, or time jumps.

#include "face/presence.h"

#include <cstdint>
#include <vector>

namespace orvane::anchor {

// What the detection pass tells the recognition path.
struct FeedFlags {
    bool noFace = false;      // the presence state is none
    bool interrupted = false; // stale or unclear presence, or a time jump
    bool mainChanged = false; // a new main track replaced another one
};

// One live frame for the profile runtime.
struct FeedFrame {
    std::uint8_t state = 0; // 0 none, 1 solo, 2 unsure, 3 group, 4 stale
    double time = 0.0;
    std::int32_t mainTrack = 0;
    std::int32_t transitions = 0;
    std::vector<std::uint32_t> tracks;
    bool recognized = false; // a recognition of the current main track comes with this frame
    std::int32_t person = -9;
    double until = 1e18;
};

class Feed {
public:
    // Copies the presence result and gives each detection its presence track id (0 none).
    FeedFlags detect(double t, const ov_live::SoloResult& solo, std::size_t count, std::vector<std::uint32_t>& trackOf);
    // Records a recognition of the main track, delivered with the next live frame.
    void recognised(std::uint32_t track, std::int32_t recognisedPerson, double validUntil);
    // The live frame of a detection pass; takes the pending recognition.
    FeedFrame frame(double t);
    // Back to the initial state (until and person keep their values).
    void reset();

    // The main track id of the presence result when solo, else 0.
    std::uint32_t mainTrack() const;

    ov_live::SoloResult solo;
    std::uint8_t state = 4;
    double lastTime = -1.0;
    double until = -1e18;
    std::uint32_t lastMain = 0;
    std::uint32_t recogTrack = 0;
    std::int32_t person = -9;
    bool pending = false;
};

} // namespace orvane::anchor
