#pragma once
// The recognition and automatic-switch state of one filter. It wraps the switch machine and adds
// what the threads around it need: a decision queued for the render thread and applied by an OBS
// UI task only while it is still current (presence generations guard it), the cross-fade from the
// previous settings to the new profile's, live face enrolment, the several-people mode and a
// status snapshot. One mutex is held for the whole of every operation.

#include "profiles/look_hold.h"
#include "profiles/profile.h"
#include "profiles/switch_machine.h"
#include "studio/settings/schema.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::anchor {

// One face of the several-people path.
struct PairTag {
    uint32_t track = 0;
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
    int32_t person = 0;
    bool vouched = false;

    bool operator==(const PairTag&) const = default;
};

// One person slot of the several-people plan, left to right: who stands there and whose settings
// they get.
struct PairLook {
    int32_t person = 0;  // the bound profile id, -1 a stranger, -2 nobody bound
    int32_t source = 0;  // 0 the filter's own settings, 1 the person's profile, 2 the default profile
    int32_t profile = 0; // the profile whose settings the slot gets, 0 with the filter's own

    bool operator==(const PairLook&) const = default;
};

struct Status {
    bool manualHold = false;
    bool locked = false;
    int32_t effectiveDefault = 0;
    double unknownFor = -1.0;
    // How long an unnamed face must stay before the rules give the picture the default's look, as
    // the rules count it now (shorter for a stranger than for the bound streamer's own face turned
    // unnamed, with the anchor beauty line on), in seconds.
    double strangerDelay = 2.0;
    bool available = false;
    bool autoSwitch = false;
    int32_t person = kNoResult;
    double leaseUntil = -1e18;
    bool verifiedNow = false;
    double lastLive = -1.0;
    double decideMs = -1.0;
    double appliedAt = -1.0;
    // The wall-clock time of that application (milliseconds since 1970, -1 before any): the one time
    // every status line shows for it.
    int64_t appliedWallMs = -1;
    int32_t applied = 0;
    uint64_t switches = 0;
    std::string appliedReason;
    bool enrolling = false;
    int32_t enrolProfile = 0;
    int32_t enrolCount = 0;
    bool enrolDone = false;
    bool enrolFailed = false;
    uint32_t rateCount = 0;
    uint8_t presence = kPresenceStale;
    double rateTime = -1.0;
    bool pairMode = false;
    std::vector<PairTag> pairTags;
    double pairTime = -1.0;
    // The several-people plan as render last published it (pair mode only).
    std::vector<PairLook> pairLooks;
    bool looksActive = false; // profiles follow the recognised persons
    bool looksPaused = false; // too many people: every slot waits on the default
    double looksTime = -1.0;
    // Whether the filter's settings still hold the applied profile's look (true with none applied).
    bool lookHeld = true;
};

struct MainFace {
    int32_t person = kNoResult;
    bool verifiedNow = false;
};

inline constexpr size_t kLiveEnrolMax = 24;
inline constexpr size_t kLiveEnrolMin = 8;

class Runtime {
public:
    // beautyLine: whether the "line_a_anchor_beauty" feature switch is on (asked on every live
    // frame with automatic switching on); without one the switch's built-in default (on) holds.
    explicit Runtime(std::function<bool()> beautyLine = {});

    void configure(const Options& options, int32_t configuredDefault, bool hasFaces, bool available);
    int32_t effectiveDefault() const;
    bool wantRecognition() const;
    bool wantEnroll() const;
    void noteRate(double time, uint32_t count);
    void setAvailable(bool available);

    void live(const LiveFrame& frame);
    int32_t takePending(std::string& reason, uint32_t& generation, std::string& log);
    bool takeNote(std::string& note);
    bool landable(int32_t id, uint32_t generation);
    void abandon(int32_t id);
    void applied(int32_t id, const std::string& reason, const Values& from, const Values& to, const std::string& refine,
                 int64_t startMs);
    void applied(int32_t id, const std::string& reason, const Values& from, const Values& to,
                 const std::string& fromRefine, const std::string& refine, int64_t startMs);
    bool blending(int64_t nowMs, Values& settings, std::string& refine);

    void manual(int32_t id, double t);
    void created(int32_t id, double t);
    // Profile `id` now holds these settings (saved from a filter, or changed in the store): while it
    // is the applied one, they are the look the filter must hold. `written`: this filter's settings
    // are these values.
    void holdLook(int32_t id, const Values& settings, const std::string& refine, bool written);
    // The filter's settings as its update read them (any thread; a short lock).
    void filterSettings(const Values& settings, const std::string& refine);
    void lock(bool on, double t);
    void pauseRecognition();
    void sourceReset();
    void setPair(bool on);
    void publishPair(double t, const std::vector<PairTag>& tags);
    // Render's plan of the frame at `t` (ignored outside pair mode); the record's storage is reused.
    void publishLooks(double t, bool active, bool paused, const std::vector<PairLook>& looks);

    void startEnroll(int32_t id, double t);
    void cancelEnroll();
    void addEnrollSample(const FaceSample& sample, double t);
    bool takeEnroll(double t, int32_t& profile, std::vector<FaceSample>& samples, bool& tooFew);

    Status status(double t = -1.0) const;
    // The main face's last recognised person and whether it is vouched for now: the two facts of
    // `status` that the render thread reads every frame, without copying the whole record.
    MainFace mainFace(double t = -1.0) const;
    void forget(int32_t id);
    // Written by the face geometry worker when the applied profile's person is not supported by
    // the main face.
    void setVouchFailed(bool failed);

private:
    struct Saved {
        int32_t current = 0;
        double lastSwitch = -1e9;
        bool bound = false;
        uint32_t boundTrack = 0;
        double away = 0.0;
        bool manualHold = false;
        int32_t manualPerson = 0;
        bool boundNow = false;
    };
    Saved snapshotMachine() const;
    // Whether the main face's person is vouched for at `t` (the caller holds the lock).
    bool verifiedAt(double t) const;
    void dropPending();
    // The machine back on the applied profile, its binding restored from the saved state when that
    // state belongs to the applied profile.
    void backToApplied();
    void recomputeDefault();
    void pauseLocked();
    void startBlend(int32_t id, const std::string& reason, const Values& from, const Values& to,
                    const std::string& refine, int64_t startMs);

    mutable std::mutex mutex_; // guards everything below
    std::function<bool()> beautyLine_;
    Options options_;
    int32_t configuredDefault_ = 0;
    bool available_ = false;
    bool hasFaces_ = false;
    SwitchMachine machine_;
    int32_t pending_ = 0;
    std::string pendingReason_;
    std::string pendingLog_;
    std::string note_;
    uint32_t generation_ = 0;
    uint32_t pendingGeneration_ = 0;
    Saved saved_;
    double namedSince_ = -1.0;
    double strangerSeenSince_ = -1.0;
    int32_t effectiveDefault_ = kNeutralProfileId;
    Status status_;
    bool vouchFailed_ = false;
    LookHold look_;           // the applied profile's look against the filter's settings
    bool freshStart_ = false; // switching turned on and nobody bound since
    bool holdBeforeStart_ = false; // the machine's hand choice was made before switching turned on

    bool blendActive_ = false;
    Values blendFrom_, blendTo_;
    std::string blendRefine_;
    std::string blendFromRefine_;
    int64_t blendStart_ = 0;
    int32_t blendMs_ = kDefaultBlendMs;
    bool blendSmooth_ = false;

    bool collecting_ = false;
    int32_t enrolProfile_ = 0;
    std::vector<FaceSample> samples_;
    double enrolStart_ = -1.0;
    double lastSample_ = -1.0;
};

} // namespace orvane::anchor
