// The runtime's after-decision side: applications and the cross-fade, live enrolment, the status
// snapshot and forgetting a deleted profile.

#include "profiles/anchor_runtime.h"

#include "profiles/profile_blend.h"

#include <chrono>

namespace orvane::anchor {
namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Takes no lock itself: both applied() overloads call it with mutex_ held. It records the switch
// in the status, the held look and the switch machine together, then arms the cross-fade.
void Runtime::startBlend(int32_t id, const std::string& reason, const Values& from, const Values& to,
                         const std::string& refine, int64_t startMs) {
    status_.applied = id;
    look_.put(to, refine, true);
    status_.appliedReason = reason;
    ++status_.switches;
    machine_.current = id;
    // The monotonic time suits measuring elapsed time, while the wall-clock value beside it is a
    // calendar time that can jump when the system clock is set.
    status_.appliedAt = steadySeconds();
    status_.appliedWallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    blendMs_ = options_.blendMs;
    // Cleared on each start, so an earlier smooth fade does not carry its mode or its starting
    // text into this one.
    blendSmooth_ = false;
    blendFromRefine_.clear();
    // A duration below 1 ms means an immediate switch: the profile is already recorded above, and
    // only the fade is skipped.
    if (blendMs_ < 1) {
        blendActive_ = false;
        blendFrom_.clear();
        blendTo_.clear();
        return;
    }
    blendActive_ = true;
    blendFrom_ = from;
    blendTo_ = to;
    blendRefine_ = refine;
    blendStart_ = startMs;
}

void Runtime::applied(int32_t id, const std::string& reason, const Values& from, const Values& to,
                      const std::string& refine, int64_t startMs) {
    std::lock_guard lock(mutex_);
    startBlend(id, reason, from, to, refine, startMs);
}

void Runtime::applied(int32_t id, const std::string& reason, const Values& from, const Values& to,
                      const std::string& fromRefine, const std::string& refine, int64_t startMs) {
    std::lock_guard lock(mutex_);
    startBlend(id, reason, from, to, refine, startMs);
    // Has to follow startBlend(), which resets this flag and decides whether a fade runs at all.
    blendSmooth_ = blendActive_;
    if (blendSmooth_)
        blendFromRefine_ = fromRefine;
}

// Fills in the values for nowMs and returns true while the fade runs. Otherwise it ends the fade,
// returns false and leaves both output arguments untouched.
bool Runtime::blending(int64_t nowMs, Values& settings, std::string& refine) {
    std::lock_guard lock(mutex_);
    if (blendActive_ && blendMs_ > 0) {
        // With a start at 1000, a length of 400 and nowMs at 1100, x is 0.25. nowMs must come from
        // the same clock as startMs, because a time before the start also ends the fade.
        const double x = static_cast<double>(nowMs - blendStart_) / blendMs_;
        if (x >= 0.0 && x < 1.0) {
            if (blendSmooth_) {
                settings = blendSmooth(blendFrom_, blendTo_, x);
                refine = blendRefine(blendFromRefine_, blendRefine_, x);
            } else {
                settings = blend(blendFrom_, blendTo_, x);
                // The plain fade blends only the settings; the refine text is the target's from
                // the first frame.
                refine = blendRefine_;
            }
            return true;
        }
    }
    blendActive_ = false;
    blendFrom_.clear();
    blendTo_.clear();
    return false;
}

void Runtime::startEnroll(int32_t id, double t) {
    std::lock_guard lock(mutex_);
    collecting_ = true;
    enrolProfile_ = id;
    samples_.clear();
    enrolStart_ = t;
    // -1 marks that no sample has been taken yet, so the first one skips the spacing test.
    lastSample_ = -1.0;
    status_.enrolling = true;
    status_.enrolProfile = id;
    status_.enrolCount = 0;
    status_.enrolDone = status_.enrolFailed = false;
}

void Runtime::cancelEnroll() {
    std::lock_guard lock(mutex_);
    collecting_ = false;
    samples_.clear();
    status_.enrolling = false;
    status_.enrolCount = 0;
}

void Runtime::addEnrollSample(const FaceSample& sample, double t) {
    std::lock_guard lock(mutex_);
    if (!collecting_ || samples_.size() >= kLiveEnrolMax)
        return;
    // Keeps samples at least 0.09 apart in t. The negated form also turns away a NaN time.
    if (lastSample_ != -1.0 && !(t - lastSample_ >= 0.09))
        return;
    samples_.push_back(sample);
    lastSample_ = t;
    status_.enrolCount = static_cast<int32_t>(samples_.size());
    // Only announces that the set is full. Collecting goes on, with further samples refused, until
    // takeEnroll() collects the result.
    if (samples_.size() == kLiveEnrolMax)
        status_.enrolDone = true;
}

// Ends the collection once it is full or 15 seconds old, and returns false without touching the
// outputs before that. On true with tooFew set, samples is empty.
bool Runtime::takeEnroll(double t, int32_t& profile, std::vector<FaceSample>& samples, bool& tooFew) {
    std::lock_guard lock(mutex_);
    if (!collecting_ || !(samples_.size() >= kLiveEnrolMax || t - enrolStart_ >= 15.0))
        return false;
    profile = enrolProfile_;
    tooFew = samples_.size() < kLiveEnrolMin;
    samples.clear();
    // Swapping hands the samples to the caller without copying them.
    if (!tooFew)
        samples.swap(samples_);
    collecting_ = false;
    samples_.clear();
    status_.enrolling = false;
    status_.enrolDone = !tooFew;
    status_.enrolFailed = tooFew;
    return true;
}

Status Runtime::status(double t) const {
    std::lock_guard lock(mutex_);
    // A negative time asks for the current steady-clock time.
    if (t < 0.0)
        t = steadySeconds();
    Status s = status_;
    s.manualHold = machine_.manualHold;
    s.locked = machine_.locked;
    // A configured default wins, then the neutral profile if that option is on, and otherwise 0.
    s.effectiveDefault = configuredDefault_ > 0 ? configuredDefault_ : options_.neutral ? kNeutralProfileId : 0;
    s.available = available_;
    s.autoSwitch = options_.autoSwitch;
    s.verifiedNow = verifiedAt(t);
    // With no profile applied there is no look to lose, so it counts as held.
    s.lookHeld = status_.applied == 0 || look_.held(options_.scope);
    if (!s.pairMode) {
        s.pairTags.clear();
        s.pairTime = -1.0;
        s.pairLooks.clear();
        s.looksActive = s.looksPaused = false;
        s.looksTime = -1.0;
    }
    return s;
}

// Reads shared state without locking, so call it with mutex_ held, as status() and mainFace() do.
bool Runtime::verifiedAt(double t) const {
    return status_.person > 0 && t <= status_.leaseUntil && !vouchFailed_;
}

MainFace Runtime::mainFace(double t) const {
    std::lock_guard lock(mutex_);
    if (t < 0.0)
        t = steadySeconds();
    return {status_.person, verifiedAt(t)};
}

// Removes each reference to the profile: the saved state, a pending switch, the applied look, the
// default and a running enrolment. Ids of 0 or below are ignored, since 0 stands for no profile
// here.
void Runtime::forget(int32_t id) {
    std::lock_guard lock(mutex_);
    if (id <= 0)
        return;
    if (saved_.current == id) {
        saved_.current = 0;
        saved_.bound = false;
        saved_.boundTrack = 0;
        saved_.away = 0.0;
    }
    // Compares the machine's current profile with the applied one, so it must run before the block
    // below sets both to 0.
    if (pending_ == id || (id == machine_.current && id != status_.applied))
        dropPending();
    if (id == status_.applied) {
        status_.applied = 0;
        look_.forget();
        SwitchMachine& m = machine_;
        m.current = 0;
        m.bound = false;
        m.boundTrack = 0;
        m.away = 0.0;
        // A lock would pin a profile that is gone, so it is released.
        if (m.locked)
            m.lock(false, 0.0);
    }
    if (id == configuredDefault_) {
        // Cleared first so that recomputeDefault() does not start from the deleted id.
        configuredDefault_ = 0;
        recomputeDefault();
    }
    if (collecting_ && enrolProfile_ == id) {
        collecting_ = false;
        samples_.clear();
        status_.enrolling = false;
    }
}

} // namespace orvane::anchor
