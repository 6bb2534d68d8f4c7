// The automatic switch: one recognition result (feed), one live frame (liveStep, live with the
// leave-grace report), and the user's and the pipeline's interventions.

#include "profiles/switch_machine.h"

#include "profiles/profile.h"

#include <algorithm>

namespace orvane::anchor {
namespace {

// The header gives its timers the same -1.0. The comparison is exact, so a real time of -1.0 would
// read as unset.
constexpr double kUnset = -1.0;

bool isSet(double t) {
    return t != kUnset;
}

} // namespace

// Records only the profile and the time; votes, timers and binding are left to the caller.
// lastSwitch then holds back the next automatic switch.
int32_t SwitchMachine::switchTo(int32_t id, double t) {
    current = id;
    lastSwitch = t;
    return id;
}

// Judges one recognition result and returns the profile to switch to, or 0. A stranger has to last
// strangerDelay, a known but unverified person 5 seconds, before the default is chosen; a verified
// person needs two votes. Values that are neither a profile id nor kStranger leave votes and the
// stranger and unverified timers as they are.
int32_t SwitchMachine::feed(double t, int32_t person, const Rules& rules, bool verified) {
    if (locked) {
        clearVotes();
        unverifiedSince = strangerSince = noFaceSince = kUnset;
        // Even while locked the last verified person is remembered, since a later manual choice
        // ties its hold to that person.
        if (person > 0 && verified)
            lastPerson = person;
        return 0;
    }
    noFaceSince = kUnset;
    if (person < 1 && person != kStranger) // no result (profile ids start at 1)
        return 0;
    if (person == kStranger) {
        clearVotes();
        unverifiedSince = kUnset;
        if (rules.keepUnknown || !usableDefault(rules)) {
            strangerSince = kUnset;
            return 0;
        }
        if (!isSet(strangerSince))
            strangerSince = t;
        // The timer above keeps running during a manual hold, so the delay may already have passed
        // when the hold ends.
        if (manualHold)
            return 0;
        // The pause after the last switch is at most 1 second: a strangerDelay of 2.0 asks for
        // 1.0, one of 0.5 asks for only 0.5.
        if (t - strangerSince >= rules.strangerDelay && t - lastSwitch >= std::min(rules.strangerDelay, 1.0)) {
            strangerSince = kUnset;
            return switchTo(rules.defaultProfile, t);
        }
        return 0;
    }
    strangerSince = kUnset;
    if (verified) {
        unverifiedSince = kUnset;
        if (manualHold) {
            // The hold was made before anyone was recognised, so the first verified person becomes
            // the one it belongs to.
            if (manualPerson == 0) {
                manualPerson = lastPerson = person;
                return 0;
            }
            if (person == manualPerson) {
                lastPerson = person;
                return 0;
            }
            // Somebody else is verified: the hold ends, and this result already counts as a vote
            // below.
            manualHold = false;
        }
        lastPerson = person;
        if (person == current) {
            clearVotes();
        } else if (person == candidate) {
            // Votes gathered within a second of the last switch are kept. With lastSwitch 9.5,
            // votes at 10.0 and 10.2 do not switch, but one at 10.6 does.
            const bool hadVote = votes >= 1;
            ++votes;
            if (hadVote && t - lastSwitch >= 1.0) {
                clearVotes();
                return switchTo(person, t);
            }
        } else {
            candidate = person;
            votes = 1;
        }
        return 0;
    }
    if (rules.keepUnknown || !rules.unverifiedToDefault || !usableDefault(rules)) {
        unverifiedSince = kUnset;
        return 0;
    }
    if (!isSet(unverifiedSince))
        unverifiedSince = t;
    if (t - unverifiedSince >= 5.0 && !manualHold && t - lastSwitch >= 1.0) {
        unverifiedSince = kUnset;
        return switchTo(rules.defaultProfile, t);
    }
    return 0;
}

// Handles one frame in order: elapsed time, the bound person's absence, the main face, presence
// with recognition, and last the leave check. Branches that switch or bind return early and skip
// that last check.
int32_t SwitchMachine::liveStep(const LiveFrame& frame, const Rules& rules, bool verified) {
    leaveAway = kUnset;
    const double now = frame.time;
    if (frame.presence >= kPresenceStale) {
        interrupt(); // the same clearing as an interruption
        lastPresence = kPresenceStale;
        return 0;
    }
    // The first frame after a break adds no time, so a gap in the stream is not counted as
    // absence.
    const double dt = !broken && isSet(lastTime) ? now - lastTime : 0.0;
    lastTime = now;
    broken = false;
    lastPresence = frame.presence;

    // Track 0 means no track, so it cannot match.
    const bool boundPresent =
        boundTrack != 0 && std::find(frame.tracks.begin(), frame.tracks.end(), boundTrack) != frame.tracks.end();
    if (boundPresent)
        away = 0.0;
    else if (bound && !locked)
        away += dt;

    const bool single = frame.presence == kPresenceSingle;
    const bool main = single && frame.mainTrack != 0;
    if (main) {
        if (frame.mainTrack != mainTrack) {
            clearVotes();
            mainTrack = frame.mainTrack;
            mainSince = now;
        }
        // mainStart marks the current unbroken stretch: the same track restarts it after a frame
        // without a main face, while mainTrack and the votes survive such a frame.
        if (frame.mainTrack != mainStartTrack)
            mainStart = now;
        mainStartTrack = frame.mainTrack;
    } else {
        mainStartTrack = 0;
    }

    if (frame.presence == kPresenceConfirming || frame.presence == kPresenceOver) {
        boundNow = wasBound = false;
        clearVotes();
        noFaceSince = unverifiedSince = strangerSince = kUnset;
    } else {
        const bool noFace = frame.presence == kPresenceNone;
        // Decides whether a stranger seen now may be the bound person misread. wasBound holds only
        // while the face is alone or missing, its track is the bound one or none, and the absence
        // is under 0.7 seconds; another main track ends it at once.
        if (bound && (noFace || (single && (frame.mainTrack == 0 || frame.mainTrack == boundTrack)))) {
            if (away < 0.699999999)
                wasBound = boundNow;
            else
                boundNow = wasBound = false;
        } else {
            boundNow = wasBound = false;
        }

        if (noFace) {
            clearVotes();
            if (locked) {
                unverifiedSince = strangerSince = noFaceSince = kUnset;
            } else {
                strangerSince = unverifiedSince = kUnset;
                if (!isSet(noFaceSince))
                    noFaceSince = now;
                // Two seconds without a face end a manual hold, and the fall back to the default
                // below may follow in the same frame.
                if (manualHold && now - noFaceSince >= 2.0)
                    manualHold = false;
                if (rules.leaveToDefault && !manualHold && now - noFaceSince >= 2.0 && now - lastSwitch >= 1.0 &&
                    usableDefault(rules)) {
                    unbind();
                    return switchTo(rules.defaultProfile, now);
                }
            }
        } else if (!frame.recognised) {
            noFaceSince = kUnset;
        } else {
            // A copy, so the other delay applies to this frame only; a negative boundStrangerDelay
            // keeps the normal one.
            Rules these = rules;
            if (wasBound && rules.boundStrangerDelay >= 0.0)
                these.strangerDelay = rules.boundStrangerDelay;
            const int32_t r = feed(now, frame.person, these, verified);
            // feed ignores kNoResult, so the case of a bound face still in view that recognition
            // says nothing about is timed here, with the same 5 seconds as an unverified person.
            // The limit just below 5 absorbs rounding in the subtraction.
            if (boundPresent && frame.person == kNoResult && bound && !locked) {
                if (rules.unverifiedToDefault && !rules.keepUnknown && usableDefault(rules)) {
                    if (!isSet(unverifiedSince))
                        unverifiedSince = now;
                    if (!manualHold && now - unverifiedSince >= 4.999999999 && now - lastSwitch >= 1.0) {
                        unverifiedSince = kUnset;
                        unbind();
                        return switchTo(rules.defaultProfile, now);
                    }
                } else {
                    unverifiedSince = kUnset;
                }
            }
            const bool bindable = verified && main && frame.person > 0;
            if (r > 0) {
                // A switch binds only when it went to the verified main face; falling back to the
                // default leaves nobody bound.
                bound = bindable && frame.person == r;
                boundTrack = bound ? frame.mainTrack : 0;
                away = 0.0;
                boundNow = bound;
                return r;
            }
            // The right profile is already active, so the face is bound without a switch, and its
            // absence starts again from zero.
            if (bindable && frame.person == current && current != kNeutralProfileId) {
                bound = true;
                boundTrack = frame.mainTrack;
                away = 0.0;
                boundNow = true;
                return 0;
            }
        }
    }

    if (!bound)
        return 0;
    // The bound person has been gone for 2 seconds, even if other faces are in view. This ends a
    // manual hold whether or not a switch follows.
    if (!locked && rules.leaveToDefault && away >= 1.999999999) {
        manualHold = false;
        // A main face that appeared recently delays the fall back, giving recognition time to name
        // it. With leaveGrace 1.0, a face seen for 0.4 seconds and an absence of 2.1 hold the
        // switch; it goes ahead once the face has lasted 1.0 or the absence reaches 3.0.
        const bool holdBack = rules.leaveGrace > 0.0 && isSet(mainStart) && now - mainStart < rules.leaveGrace - 1e-9 &&
                              away < rules.leaveGrace + 2.0 - 1e-9;
        if (usableDefault(rules) && now - lastSwitch >= 1.0) {
            if (!holdBack) {
                leaveAway = away;
                unbind();
                return switchTo(rules.defaultProfile, now);
            }
            if (!isSet(graceSince)) {
                graceSince = now;
                graceTrack = boundTrack;
            }
            graceAway = away;
        }
    }
    return 0;
}

// Wraps liveStep and reports a grace period that avoided a switch. The graceSaved values describe
// this frame only, as they are reset on each call.
int32_t SwitchMachine::live(const LiveFrame& frame, const Rules& rules, bool verified) {
    graceSaved = kUnset;
    graceSavedFace = kUnset;
    graceSavedAway = 0.0;
    graceSavedTrack = 0;
    const int32_t r = liveStep(frame, rules, verified);
    if (isSet(graceSince)) {
        const bool stillHeld = r == 0 && bound && !locked && !broken;
        // The absence fell back below 2 seconds without a switch, because the bound track returned
        // or a main face was bound anew. A hold begun at 20.0 and ended so at 20.3 gives
        // graceSaved 0.3.
        if (stillHeld && away < 1.999999999) {
            graceSaved = frame.time - graceSince;
            graceSavedAway = graceAway;
            graceSavedFace = isSet(mainStart) ? frame.time - mainStart : kUnset;
            graceSavedTrack = graceTrack;
            graceSince = kUnset;
        } else if (!stillHeld) {
            graceSince = kUnset;
        }
    }
    return r;
}

// Must compare with the old current before overwriting it: choosing the active profile again keeps
// the binding. The hold then lasts until another verified person, 2 seconds without a face, the
// bound person's leaving or a lock change ends it.
void SwitchMachine::choose(int32_t id, double t, int32_t person) {
    if (id != current)
        unbind();
    current = id;
    lastSwitch = t;
    clearVotes();
    strangerSince = unverifiedSince = kUnset;
    manualHold = true;
    manualPerson = person;
}

// Tied to the last verified person, or to 0 when there was none, which feed fills in later.
void SwitchMachine::manual(int32_t id, double t) {
    choose(id, t, lastPerson);
}

// The new profile's own id is the held person, so recognising its owner keeps the hold.
void SwitchMachine::created(int32_t id, double t) {
    choose(id, t, id);
}

// Locking and unlocking clear the same state, so nothing timed before carries over. The binding
// itself stays, with its absence at zero.
void SwitchMachine::lock(bool on, double t) {
    (void)t;
    locked = on;
    clearVotes();
    unverifiedSince = strangerSince = noFaceSince = kUnset;
    manualHold = false;
    away = 0.0;
    boundNow = false;
    broken = true;
}

// Forgets votes and timers but keeps bound, boundTrack and away, so the same track can carry on
// after the gap.
void SwitchMachine::interrupt() {
    broken = true;
    clearVotes();
    unverifiedSince = strangerSince = noFaceSince = kUnset;
    boundNow = false;
    mainStart = kUnset;
    mainStartTrack = 0;
}

// Also drops the track numbers. bound stays set, so absence keeps adding up until a face is bound
// again or the leave check fires.
void SwitchMachine::sourceReset() {
    interrupt();
    boundTrack = 0;
    mainTrack = 0;
}

// Only answers and changes nothing. With lastTime 10.0, a frame at 11.5 continues, while one at
// 12.0 or at 9.9 is a break.
bool SwitchMachine::breaks(const LiveFrame& frame) const {
    if (frame.presence >= kPresenceStale || broken)
        return true;
    return isSet(lastTime) && (lastTime > frame.time || lastTime < frame.time - 1.500000001);
}

} // namespace orvane::anchor
