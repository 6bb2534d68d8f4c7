#pragma once
// Solo/group presence: the per-filter gate both face workers feed with the face boxes they find,
// the presence state machine behind it, the main-face choice and the portrait weight render ramps
// from the gate's status. Times are steady-clock seconds; boxes are (x, y, w, h).

#include "face/face_records.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ov_live {

using Box = orvane::Box4;

enum Feeder : std::uint8_t { none = 0, geometry = 1, face = 2 };

// Presence states.
enum PresenceState : std::uint8_t { kNone = 0, kSolo = 1, kUnsure = 2, kGroup = 3, kStale = 4 };

// Face size max(w, h) and the match rule: centre distance <= 0.8 x the larger size and the smaller
// size >= 0.4 x the larger.
float faceSize(const Box& b);
bool boxesMatch(const Box& b, const Box& reference, float* distance = nullptr);

// The status the gate keeps from its last accepted feed.
struct SoloStatus {
    bool fresh = false; // set only by SoloGate::status
    std::uint8_t state = kStale;
    bool groupLatched = false;
    std::uint32_t faceCount = 0;  // faces tracked in the last fed frame
    std::uint32_t otherFaces = 0; // significant faces besides the main one
    bool hasMain = false;
    Box mainBox{};                // in the presence frame
    std::int32_t mainId = 0;      // track id of the main face
    std::uint32_t soloBreaks = 0; // times the state left solo
    bool soloRestarted = false;   // this feed moved the state into solo
    bool mainPresent = false;     // the face last confirmed solo is in view
    double nonSoloTime = 0.0;     // active seconds the solo face has been out of view
    double time = 0.0;            // capture time of the fed frame
    double feedInterval = 0.0;    // seconds since the feed before it (0: the first since a reset)
    double delay = 0.0;           // seconds from the capture to the feed (the feeder's analysis)
};

// One tracked face of a frame.
struct FaceTrack {
    std::int32_t index = -1; // index of the box in the caller's list
    std::int32_t id = 0;
    Box box{}; // in the presence frame
};

struct SoloResult {
    std::int32_t mainIndex = -1;
    std::int32_t others = 0;
    bool group = false;
    std::uint8_t state = kNone;
    std::int32_t mainTrackId = 0;
    std::int32_t trackCount = 0;
    bool mainPresent = false;
    double missingSeconds = 0.0;
    std::int32_t transitions = 0;
    std::vector<FaceTrack> tracks;
};

// Which face box is the streamer's, kept stable while other faces come and go.
struct MainFace {
    Box box{};
    Box challenger{};
    bool valid = false;
    double lastSeen = 0.0;
    double rememberUntil = 0.0;
    float rememberedSize = 0.0f;
    double challengerSince = 0.0;
    bool challenging = false;

    // Index of the box matching `reference` with the smallest centre distance, or -1.
    static std::int32_t match(const std::vector<Box>& boxes, const Box& reference);
    // The main face among `boxes` for this frame, or -1; updates the object.
    std::int32_t pick(const std::vector<Box>& boxes, double now);
};

// The main face among a worker's own boxes (already in the presence frame) from the gate status.
std::int32_t soloPick(const std::vector<Box>& boxes, const SoloStatus& status);

// Scales a worker's face boxes (frame pixels) into the presence frame (long side at most 960) and
// drops the ones whose 1.5 x size is below 38. `kept` receives the input index of each box.
std::vector<Box> presenceBoxes(const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height,
                               std::vector<std::int32_t>* kept = nullptr, std::uint32_t* presenceWidth = nullptr,
                               std::uint32_t* presenceHeight = nullptr);

// The presence state machine (inside the gate, under its mutex).
class SoloPresence {
public:
    struct Track {
        Box birthBox{};
        Box box{};
        double firstSeen = 0.0;
        double lastSeen = 0.0;
        std::int32_t id = 0;
        bool moved = false;
    };

    SoloResult update(double now, const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height);
    // Source change: tracks, main face, latches and clocks cleared; a departure from solo counted.
    void reset();

    std::uint8_t state() const noexcept { return state_; }

private:
    std::vector<Track> tracks_;
    MainFace mainFace_;
    double groupSince_ = 0.0;
    bool groupSinceValid_ = false;
    double lastFeed_ = 0.0;
    bool hasLastFeed_ = false;
    double lastActive_ = 0.0;
    bool hasLastActive_ = false;
    double lastOthers_ = 0.0;
    double pausedTotal_ = 0.0;
    double missing_ = 0.0;
    std::int32_t nextTrackId_ = 0;
    std::int32_t soloTrackId_ = 0;
    std::int32_t transitions_ = 0;
    std::uint8_t state_ = kStale;
    bool groupLatched_ = false;
};

// The one presence gate of a filter, shared by render and both face workers.
class SoloGate {
public:
    // Feeds one analysed frame's face boxes (frame pixels) captured at `now`, delivered `delay`
    // seconds after its capture. False when the frame is refused: feeder none, zero size, a stamp
    // from before a reset, a feeder not allowed, or a time not after the last accepted one.
    bool feed(Feeder feeder, std::uint64_t stamp, double now, const std::vector<Box>& boxes, std::uint32_t width,
              std::uint32_t height, SoloResult* result = nullptr, double delay = 0.0);
    // The last status; fresh when its capture is at most 1.5 s old, or two of its feed intervals
    // (each counted up to 5 s) when the feeds come more slowly, plus the delay with which it was
    // delivered (counted up to 5 s); else state 4.
    SoloStatus status(double now) const;
    void reset();
    void setPreferredFeeder(Feeder feeder);
    std::uint64_t generation() const;

private:
    mutable std::mutex mutex_;
    SoloPresence presence_;
    SoloStatus cached_;
    Feeder preferredFeeder_ = none;
    Feeder activeFeeder_ = none;
    std::uint64_t generation_ = 1;
    bool hasStatus_ = false;
};

// Status copy with the freshness rule applied, as SoloGate::status gives it (for callers that hold
// a stored status and the time of the read).
SoloStatus freshStatus(const SoloStatus& stored, bool hasStatus, double now);

// The portrait weight render ramps from the status: 1 outside live solo, 0 for a latched group or
// a stale status; no step moves it by more than 0.5, a full ramp takes at least 0.3 s.
struct SoloWeights {
    float portrait = 0.0f;
    double lastStep = 0.0;
    bool started = false;
    std::array<float, 2> output{1.0f, 1.0f};

    float stepPortrait(double now, bool liveSolo, const SoloStatus& status);
};

} // namespace ov_live
