// The runtime's decision path: configuration, live frames into the switch machine, the queued
// decision with its generation guard, and the interruptions (lock, pause, source reset, pairs).

#include "profiles/anchor_runtime.h"

#include "profiles/plain_number.h"

#include <chrono>

namespace orvane::anchor {
namespace {

constexpr double kUnset = -1.0;

const char* presenceName(uint8_t presence) {
    switch (presence) {
    case kPresenceNone:
        return "noface";
    case kPresenceSingle:
        return "single";
    case kPresenceConfirming:
        return "confirming";
    case kPresenceOver:
        return "over";
    default:
        return "stale";
    }
}

std::string num(double value, int decimals) {
    return fixedText(value, decimals);
}

} // namespace

Runtime::Runtime(std::function<bool()> beautyLine) : beautyLine_(std::move(beautyLine)) {
    recomputeDefault();
}

void Runtime::recomputeDefault() {
    effectiveDefault_ = configuredDefault_ > 0 ? configuredDefault_ : options_.neutral ? kNeutralProfileId : 0;
}

Runtime::Saved Runtime::snapshotMachine() const {
    const SwitchMachine& m = machine_;
    return Saved{m.current, m.lastSwitch, m.bound, m.boundTrack, m.away, m.manualHold, m.manualPerson, m.boundNow};
}

// Also when no decision is in flight: the machine's binding then goes back to the saved state, or
// is cleared, so a track bound before a group frame or an interruption cannot later count as away.
void Runtime::dropPending() {
    pending_ = 0;
    if (saved_.current == status_.applied)
        machine_.lastSwitch = saved_.lastSwitch;
    backToApplied();
}

void Runtime::backToApplied() {
    SwitchMachine& m = machine_;
    m.current = status_.applied;
    if (saved_.current == status_.applied) {
        m.bound = saved_.bound;
        m.boundTrack = saved_.boundTrack;
        m.away = saved_.away;
        m.manualHold = saved_.manualHold;
        m.manualPerson = saved_.manualPerson;
        m.boundNow = saved_.boundNow;
    } else {
        m.bound = false;
        m.boundTrack = 0;
        m.away = 0.0;
        m.boundNow = false;
    }
}

void Runtime::configure(const Options& options, int32_t configuredDefault, bool hasFaces, bool available) {
    std::lock_guard lock(mutex_);
    if (options.autoSwitch && !options_.autoSwitch) {
        // Switching starts afresh: the streamer recognised first is bound anew, and gets his look
        // back if the filter no longer holds it.
        SwitchMachine& m = machine_;
        m.bound = false;
        m.boundTrack = 0;
        m.away = 0.0;
        m.boundNow = false;
        freshStart_ = true;
        holdBeforeStart_ = m.manualHold;
    }
    options_ = options;
    configuredDefault_ = configuredDefault;
    hasFaces_ = hasFaces;
    available_ = available;
    if (!options_.autoSwitch) {
        dropPending();
        machine_.candidate = 0;
        machine_.votes = 0;
    }
    recomputeDefault();
}

int32_t Runtime::effectiveDefault() const {
    std::lock_guard lock(mutex_);
    return effectiveDefault_;
}

bool Runtime::wantRecognition() const {
    std::lock_guard lock(mutex_);
    return available_ && options_.autoSwitch && hasFaces_;
}

bool Runtime::wantEnroll() const {
    std::lock_guard lock(mutex_);
    return available_ && collecting_;
}

void Runtime::noteRate(double time, uint32_t count) {
    std::lock_guard lock(mutex_);
    status_.rateTime = time;
    status_.rateCount = count;
}

void Runtime::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void Runtime::setVouchFailed(bool failed) {
    std::lock_guard lock(mutex_);
    vouchFailed_ = failed;
}

void Runtime::live(const LiveFrame& frame) {
    std::lock_guard lock(mutex_);
    if (status_.pairMode)
        return;
    SwitchMachine& m = machine_;
    const double now = frame.time;
    const bool broken = m.breaks(frame);
    const bool group = frame.presence == kPresenceConfirming || frame.presence == kPresenceOver;
    const bool single = frame.presence == kPresenceSingle;
    if (broken || (group && (m.lastPresence == kPresenceNone || m.lastPresence == kPresenceSingle)) ||
        (pending_ != 0 && pendingGeneration_ != frame.generation))
        dropPending();
    generation_ = frame.generation;
    status_.presence = frame.presence;
    if (broken)
        m.interrupt();
    if (group || broken)
        namedSince_ = strangerSeenSince_ = kUnset;

    int32_t who = kNoResult;
    const auto setPerson = [&](int32_t person, double leaseUntil) {
        status_.person = who = person;
        status_.lastLive = now;
        status_.leaseUntil = leaseUntil;
    };
    if (single && frame.recognised) {
        const int32_t p = frame.person;
        if (p == kStranger || p == 0 || p == m.current)
            namedSince_ = kUnset;
        else if (namedSince_ == kUnset)
            namedSince_ = now;
        if (p == kStranger) {
            if (strangerSeenSince_ == kUnset)
                strangerSeenSince_ = now;
        } else if (p != kNoResult) {
            strangerSeenSince_ = kUnset;
        }
        setPerson(p, frame.leaseUntil);
    } else if (frame.presence == kPresenceNone) {
        namedSince_ = strangerSeenSince_ = kUnset;
        setPerson(0, frame.leaseUntil);
    } else if (single) {
        if (m.mainTrack != 0 && m.mainTrack != frame.mainTrack)
            setPerson(kNoResult, -1e18);
    } else {
        setPerson(kNoResult, -1e18);
    }

    if (!options_.autoSwitch) {
        m.interrupt();
        m.lastPresence = frame.presence;
        return;
    }
    SwitchMachine::Rules rules;
    rules.keepUnknown = options_.keepUnknown;
    rules.defaultProfile = effectiveDefault_;
    rules.unverifiedToDefault = options_.unverified;
    rules.leaveToDefault = options_.leave;
    if (!beautyLine_ || beautyLine_()) {
        rules.strangerDelay = 0.5;
        rules.boundStrangerDelay = 2.0;
        rules.leaveGrace = 1.0;
    }
    const bool verified = frame.person < 1 || frame.leaseUntil >= now;

    const Saved before = snapshotMachine();
    const double unverifiedBefore = m.unverifiedSince, noFaceBefore = m.noFaceSince;
    int32_t d = m.live(frame, rules, verified);
    // Switching just turned on and the streamer whose profile is current is the first one bound:
    // when the filter no longer holds his look, his profile goes on again, as a switch to him
    // would, and from then on it is switching's like any other. When it still holds his look (the
    // profile made through the panel from the values on screen), a hand choice made before
    // switching was turned on gives way all the same. Either way the rules for strangers,
    // unverified faces and leaving hold from now on; a hand choice made while switching runs
    // keeps its hold. Later changes while switching runs are the streamer's own and stay.
    if (freshStart_ && d == 0 && !before.bound && m.bound && !m.locked && m.current > 0 &&
        m.current == status_.applied) {
        if (!look_.held(options_.scope)) {
            d = m.current;
            m.manualHold = false;
        } else if (m.manualHold && holdBeforeStart_) {
            m.manualHold = false;
            note_ = "fresh start: profile " + std::to_string(m.current) +
                    " recognised, the hand choice made before switching gives way to the rules";
        }
    }
    if (d != 0 || m.bound)
        freshStart_ = false;
    status_.unknownFor = m.unverifiedSince != kUnset ? now - m.unverifiedSince : kUnset;
    status_.strangerDelay =
        m.wasBound && rules.boundStrangerDelay >= 0.0 ? rules.boundStrangerDelay : rules.strangerDelay;
    const uint32_t mainOfFrame = single ? frame.mainTrack : 0;

    if (m.graceSaved != kUnset)
        note_ = "grace=saved ms=" + num(m.graceSaved * 1000.0, 0) + " away=" + num(m.graceSavedAway, 2) +
                " face=" + num(m.graceSavedFace, 2) + " main=" + std::to_string(mainOfFrame) +
                " bind=" + std::to_string(m.graceSavedTrack) + " who=" + std::to_string(m.current);
    if (d == 0)
        return;

    if (pending_ == 0)
        saved_ = before;
    pending_ = d;
    pendingGeneration_ = frame.generation;
    const char* why = "left";
    double waited = kUnset;
    if (single && d == frame.person && verified) {
        why = "named";
        pendingReason_ = "自动切换";
        waited = namedSince_;
    } else if (m.leaveAway != kUnset) {
        pendingReason_ = "离场，换回默认档案";
    } else if (single && frame.person == kStranger) {
        why = "stranger";
        pendingReason_ = "认不出，换成默认档案";
        waited = strangerSeenSince_;
    } else if (single || group) {
        why = "unverified";
        pendingReason_ = "一直没核实，换成默认档案";
        waited = unverifiedBefore;
    } else {
        pendingReason_ = "离场，换回默认档案";
        waited = noFaceBefore;
    }
    const double decideMs = m.leaveAway != kUnset && std::string_view(why) == "left" ? m.leaveAway * 1000.0
                            : waited != kUnset                                       ? (now - waited) * 1000.0
                                                                                     : kUnset;
    status_.decideMs = decideMs;
    namedSince_ = kUnset;
    const double mainFor = single && frame.mainTrack != 0 ? now - m.mainSince : kUnset;
    pendingLog_ = std::string("why=") + why + " ms=" + num(decideMs, 0) + " seen=" + presenceName(frame.presence) +
                  " main=" + std::to_string(mainOfFrame) + " bind=" + std::to_string(before.boundTrack) +
                  " away=" + num(m.leaveAway != kUnset ? m.leaveAway : before.away, 2) + " mainfor=" + num(mainFor, 2) +
                  " who=" + std::to_string(who) + " sent=" + std::to_string(single && frame.recognised ? 1 : 0) +
                  " ver=" + std::to_string(verified ? 1 : 0) + " from=" + std::to_string(before.current) +
                  " sure=" + std::to_string(m.wasBound ? 1 : 0);
}

int32_t Runtime::takePending(std::string& reason, uint32_t& generation, std::string& log) {
    std::lock_guard lock(mutex_);
    int32_t r = pending_;
    if (r != 0 && (pendingGeneration_ != generation_ || status_.pairMode)) {
        dropPending();
        r = 0;
    }
    pending_ = 0;
    reason = pendingReason_;
    generation = pendingGeneration_;
    log = r != 0 ? pendingLog_ : std::string();
    return r;
}

bool Runtime::takeNote(std::string& note) {
    std::lock_guard lock(mutex_);
    note = std::move(note_);
    note_.clear();
    return !note.empty();
}

bool Runtime::landable(int32_t id, uint32_t generation) {
    std::lock_guard lock(mutex_);
    if (pending_ != 0 || id != machine_.current)
        return false;
    if (machine_.locked || !options_.autoSwitch || generation != generation_) {
        dropPending();
        return false;
    }
    return true;
}

void Runtime::abandon(int32_t id) {
    std::lock_guard lock(mutex_);
    if (pending_ != 0 || id != machine_.current || id == status_.applied)
        return;
    backToApplied(); // the last switch keeps the abandoned decision's time
}

void Runtime::manual(int32_t id, double t) {
    std::lock_guard lock(mutex_);
    machine_.manual(id, t);
    holdBeforeStart_ = false; // made while switching runs it keeps its hold; turning switching on marks it
    pending_ = 0;
    status_.applied = id;
    status_.decideMs = kUnset;
    namedSince_ = kUnset;
}

void Runtime::created(int32_t id, double t) {
    std::lock_guard lock(mutex_);
    machine_.created(id, t);
    holdBeforeStart_ = false; // made while switching runs it keeps its hold; turning switching on marks it
    pending_ = 0;
    status_.applied = id;
    status_.decideMs = kUnset;
    namedSince_ = kUnset;
    look_.forget(); // until holdLook names the settings it was made of
}

void Runtime::holdLook(int32_t id, const Values& settings, const std::string& refine, bool written) {
    std::lock_guard lock(mutex_);
    if (id > 0 && id == status_.applied)
        look_.put(settings, refine, written);
}

void Runtime::filterSettings(const Values& settings, const std::string& refine) {
    std::lock_guard lock(mutex_);
    look_.report(settings, refine);
}

void Runtime::lock(bool on, double t) {
    std::lock_guard lock(mutex_);
    if (on && pending_ != 0)
        dropPending();
    machine_.lock(on, t);
    namedSince_ = strangerSeenSince_ = kUnset;
}

void Runtime::pauseLocked() {
    dropPending();
    namedSince_ = strangerSeenSince_ = kUnset;
    status_.leaseUntil = -1e18;
    status_.unknownFor = kUnset;
    status_.presence = kPresenceStale;
}

void Runtime::pauseRecognition() {
    std::lock_guard lock(mutex_);
    pauseLocked();
    machine_.interrupt();
}

void Runtime::sourceReset() {
    std::lock_guard lock(mutex_);
    pauseLocked();
    machine_.sourceReset();
    status_.person = 0;
}

void Runtime::setPair(bool on) {
    std::lock_guard lock(mutex_);
    if (on == status_.pairMode)
        return;
    status_.pairMode = on;
    status_.pairTags.clear();
    status_.pairTime = kUnset;
    status_.pairLooks.clear();
    status_.looksActive = status_.looksPaused = false;
    status_.looksTime = kUnset;
    pauseLocked();
    machine_.sourceReset();
    status_.person = 0;
}

void Runtime::publishPair(double t, const std::vector<PairTag>& tags) {
    std::lock_guard lock(mutex_);
    if (!status_.pairMode)
        return;
    status_.pairTags = tags;
    status_.pairTime = t;
}

void Runtime::publishLooks(double t, bool active, bool paused, const std::vector<PairLook>& looks) {
    // Called from the render road: it never waits; a frame that finds the runtime busy leaves the
    // previous plan in place and the next frame publishes.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (!status_.pairMode)
        return;
    status_.pairLooks = looks;
    status_.looksActive = active;
    status_.looksPaused = paused;
    status_.looksTime = t;
}

} // namespace orvane::anchor
