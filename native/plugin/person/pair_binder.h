#pragma once
// Which recognised person stands in which tracked body, kept stable across frames: a face's
// person binds to the body holding the face after a hold time, bindings freeze while bodies
// overlap, a possible swap during an overlap makes both bodies suspect, a jumping body loses its
// person, and the whole scheme pauses while more faces than supported are in view.

#include "person/person_types.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ov::line_b {

struct PairConfig {
    float overlapRatio = 0.3f;
    double overlapHold = 0.4;
    float minFaceConf = 0.6f;
    double switchHold = 0.5;
    double bindHold = 0.15;
    double grace = 1.0;
    float minFaceHeight = 0.04f;
    float relFaceHeight = 0.4f;
    double crowdOn = 1.0;
    double crowdOff = 1.0;
    float swapRatio = 0.7f;
    double velocityTau = 0.25;
    double trackExpiry = 3.0;     // a track unseen this long is forgotten with its person,
    double trackExpiryGaps = 3.0; // or this many of the body worker's gaps between answers if longer
    float jumpDistance = 0.25f;
    double jumpSpeed = 2.0;
    double minJumpDt = 1.0 / 30.0;
    std::int32_t maxPeople = 2;
};

struct PairSlot {
    std::int32_t track = -1;
    std::int32_t person = -2; // -2 when suspect, unbound or paused
    ov::base::Rect box;
    ov::base::Point anchor; // head centre, or a point high in the box
    bool held = false;      // bindings frozen this frame
    bool inGrace = false;
    bool suspect = false;
    double age = 0.0; // seconds since the person last changed
};

struct PairFrame {
    double time = 0.0;
    bool paused = false;
    bool crossing = false;       // an overlap was detected in this very frame
    std::vector<PairSlot> slots; // left to right
};

// Where a body's face is expected: its head region's centre, or high in its box.
ov::base::Point bodyAnchor(const ov::base::BodyObs& body);

class PairBinder {
public:
    struct Track {
        std::int32_t person = -2;
        bool suspect = false;
        double centreX = 0.0;
        double velocity = 0.0;
        double lastMove = 0.0;
        std::int32_t pending = -2;
        double pendingSince = -1.0;
        double graceUntil = -1.0;
        double lastSeen = 0.0;
        double changedAt = 0.0;
    };
    struct Snap {
        double centreX = 0.0, velocity = 0.0, at = 0.0;
    };

    explicit PairBinder(PairConfig config = {}) : config_(config) {}

    PairFrame step(const ov::base::FrameIdentity& identity, const ov::base::FrameBody& bodies, double now);
    // The same into a frame the caller keeps: once its slots and the binder's scratch lists have
    // grown to the people in view, a step allocates nothing (new tracks aside).
    void step(const ov::base::FrameIdentity& identity, const ov::base::FrameBody& bodies, double now,
              PairFrame& out);
    void checkSwap(const std::vector<const ov::base::BodyObs*>& bodies, double now);
    void assignFaces(const ov::base::FrameIdentity& identity, const std::vector<const ov::base::BodyObs*>& bodies,
                     std::vector<std::int32_t>& want, std::vector<bool>& has) const;

    const std::map<std::int32_t, Track>& tracks() const { return tracks_; }
    bool paused() const { return paused_; }

private:
    void crowdTest(const ov::base::FrameIdentity& identity, double now);
    bool overlaps(const std::vector<const ov::base::BodyObs*>& bodies) const;

    // The face-to-body search: every face gets a body or none, the most faces placed, then the
    // least total distance.
    struct Assignment {
        std::vector<const ov::base::PersonObs*> faces;
        std::vector<double> cost; // face-major, -1 where the face cannot be that body's
        std::vector<int> path, best;
        std::vector<bool> taken;
        std::size_t bodies = 0;
        std::size_t bestCount = 0;
        double bestCost = 0.0;
        bool haveBest = false;
        void visit(std::size_t f, std::size_t count, double total);
    };
    // One step's lists, kept for their storage.
    struct Scratch {
        std::vector<const ov::base::BodyObs*> bodies;
        std::vector<std::int32_t> want, next, candidate;
        std::vector<bool> has, changed;
        Assignment assignment;
    };

    PairConfig config_;
    mutable Scratch scratch_;
    std::map<std::int32_t, Track> tracks_;
    std::map<std::int32_t, Snap> snaps_;
    double crowdSince_ = -1.0;
    double clearSince_ = -1.0;
    double lastOverlap_ = -1e18;
    bool paused_ = false;
    bool frozen_ = false;
};

} // namespace ov::line_b
