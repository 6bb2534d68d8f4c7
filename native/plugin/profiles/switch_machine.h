#pragma once
// The automatic profile switch of one filter: fed once per frame with what the face pipeline saw,
// it decides when to switch to a recognised streamer's profile and when to fall back to the
// default, with votes, hold times, a manual hold and a bound person who may leave. It returns the
// profile to switch to and never applies anything itself.

#include <cstdint>
#include <vector>

namespace orvane::anchor {

// Presence values of a live frame.
inline constexpr uint8_t kPresenceNone = 0;
inline constexpr uint8_t kPresenceSingle = 1;
inline constexpr uint8_t kPresenceConfirming = 2;
inline constexpr uint8_t kPresenceOver = 3;
inline constexpr uint8_t kPresenceStale = 4;

// Person values of recognition: a stranger, and no result.
inline constexpr int32_t kStranger = -1;
inline constexpr int32_t kNoResult = -9;

struct LiveFrame {
    uint8_t presence = kPresenceNone;
    double time = 0.0;
    uint32_t mainTrack = 0;
    uint32_t generation = 0;
    std::vector<uint32_t> tracks;
    bool recognised = false;
    int32_t person = kNoResult;
    double leaseUntil = 1e18;
};

class SwitchMachine {
public:
    struct Rules {
        bool keepUnknown = false;
        int32_t defaultProfile = 0;
        bool unverifiedToDefault = true;
        bool leaveToDefault = true;
        double strangerDelay = 2.0;
        double boundStrangerDelay = -1.0;
        double leaveGrace = 0.0;
    };

    int32_t live(const LiveFrame& frame, const Rules& rules, bool verified);
    int32_t liveStep(const LiveFrame& frame, const Rules& rules, bool verified);
    int32_t feed(double t, int32_t person, const Rules& rules, bool verified);
    void manual(int32_t id, double t);
    void created(int32_t id, double t);
    void lock(bool on, double t);
    void interrupt();
    void sourceReset();
    bool breaks(const LiveFrame& frame) const;

    int32_t current = 0;
    int32_t candidate = 0;
    int32_t votes = 0;
    double lastSwitch = -1e9;
    double strangerSince = -1.0;
    double noFaceSince = -1.0;
    bool manualHold = false;
    int32_t manualPerson = 0;
    int32_t lastPerson = 0;
    bool locked = false;
    double unverifiedSince = -1.0;
    bool bound = false;
    uint32_t boundTrack = 0;
    double away = 0.0;
    double lastTime = -1.0;
    bool broken = false;
    uint8_t lastPresence = kPresenceStale;
    uint32_t mainTrack = 0;
    double mainSince = -1.0;
    double leaveAway = -1.0;
    bool boundNow = false;
    bool wasBound = false;
    double mainStart = -1.0;
    uint32_t mainStartTrack = 0;
    double graceSince = -1.0;
    double graceAway = 0.0;
    uint32_t graceTrack = 0;
    double graceSaved = -1.0;
    double graceSavedAway = 0.0;
    double graceSavedFace = -1.0;
    uint32_t graceSavedTrack = 0;

private:
    int32_t switchTo(int32_t id, double t);
    bool usableDefault(const Rules& rules) const { return rules.defaultProfile > 0 && rules.defaultProfile != current; }
    void clearVotes() {
        candidate = 0;
        votes = 0;
    }
    void unbind() {
        bound = false;
        boundTrack = 0;
        away = 0.0;
        boundNow = false;
    }
    void choose(int32_t id, double t, int32_t person);
};

} // namespace orvane::anchor
