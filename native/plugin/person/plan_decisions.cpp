// Slot decisions, the profile mailbox and the slot cross-fades.
#include "person/plan_decisions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ov::line_b {

// Holds the loaded profiles behind a mutex, picks each slot's values for a frame, and fades a slot
// when that pick changes. decide fills an ApplyFrame from the bound slots, a lookup and the global
// values; SlotBlender::apply then runs on that same frame and replaces the params of fading slots
// with blendParams results. The blender keeps its state by body track from call to call, so it
// needs the frames in time order.
void ProfileBox::deliver(std::shared_ptr<const ProfileSnapshot> snapshot) {
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the old snapshot is freed without holding up readers.
    std::shared_ptr<const ProfileSnapshot> previous;
    std::lock_guard lock(mutex_);
    if (snapshot)
        previous = std::exchange(snapshot_, std::move(snapshot));
    pending_ = false;
}

std::shared_ptr<const ProfileSnapshot> ProfileBox::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

bool ProfileBox::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void ProfileBox::setPending() {
    std::lock_guard lock(mutex_);
    pending_ = true;
}

ApplyFrame decide(const PairFrame& frame, bool crowd, const ApplyRules& rules, const PersonParams& global,
                  const ParamsLookup& lookup) {
    ApplyFrame out;
    decide(frame, crowd, rules, global, lookup, out);
    return out;
}

void decide(const PairFrame& frame, bool crowd, const ApplyRules& rules, const PersonParams& global,
            const ParamsLookup& lookup, ApplyFrame& out) {
    out.slots.clear();
    out.active = rules.active;
    out.paused = rules.active && (crowd || frame.paused);
    out.rest = global;
    out.restSource = kGlobal;
    out.restProfile = 0;
    // The default profile stands for everybody the plan cannot name: a stranger, an unbound or
    // doubtful body, a crowd, and the faces and bodies no slot holds (a guest).
    bool haveDefault = false;
    PersonParams defaults;
    // Looked up once for the whole frame; if the lookup fails, rest stays at the global values and
    // no slot falls back to a default.
    if (out.active && lookup && !rules.keepUnknown && rules.defaultProfile > 0 &&
        lookup(rules.defaultProfile, defaults)) {
        haveDefault = true;
        out.restSource = kDefault;
        out.restProfile = rules.defaultProfile;
        out.rest = defaults;
    }
    out.slots.reserve(frame.slots.size());
    for (const PairSlot& slot : frame.slots) {
        SlotApply s;
        s.person = slot.person;
        s.track = slot.track;
        s.box = slot.box;
        s.anchor = slot.anchor;
        s.source = kGlobal;
        s.profile = 0;
        s.params = global;
        if (out.active && lookup) {
            PersonParams own;
            // Strangers (-1) and unknown people (-2) never reach the lookup, and a pause sends
            // even a known person to the default.
            if (!out.paused && slot.person >= 0 && lookup(slot.person, own)) {
                s.source = kProfile;
                s.profile = slot.person;
                s.params = own;
            } else if (haveDefault) {
                s.source = kDefault;
                s.profile = rules.defaultProfile;
                s.params = defaults;
            }
        }
        out.slots.push_back(s);
    }
}

PersonParams blendParams(const PersonParams& from, const PersonParams& to, float t) {
    if (t >= 1.0f)
        return to;
    t = std::max(t, 0.0f);
    static_assert(sizeof(PersonParams) == 128 * sizeof(float));
    PersonParams out;
    const auto* a = reinterpret_cast<const float*>(&from);
    const auto* b = reinterpret_cast<const float*>(&to);
    auto* o = reinterpret_cast<float*>(&out);
    for (std::size_t i = 0; i < 128; ++i)
        o[i] = a[i] + (b[i] - a[i]) * t;
    const float fromMode = from.style[0], toMode = to.style[0];
    // Mode 0 on one side takes the other side's mode and style[2] for the whole fade, so only
    // style[1] moves: from 0 to 0.8 it is 0.4 at t 0.5.
    if (fromMode == 0.0f) {
        out.style[0] = toMode;
        out.style[2] = to.style[2];
    } else if (toMode == 0.0f) {
        out.style[0] = fromMode;
        out.style[2] = from.style[2];
    } else if (fromMode != toMode) {
        // Two different nonzero modes cannot be mixed, so mode and style[2] jump together at the
        // halfway point.
        const PersonParams& side = t >= 0.5f ? to : from;
        out.style[0] = side.style[0];
        out.style[2] = side.style[2];
    } else {
        out.style[0] = fromMode;
    }
    return out;
}

void SlotBlender::apply(ApplyFrame& frame, double now, double seconds) {
    if (!frame.active) {
        states_.clear();
        return;
    }
    // A track missing for up to a second keeps its state and resumes its fade; after that it
    // counts as new.
    std::erase_if(states_, [&](const auto& entry) { return now - entry.second.lastSeen > 1.0; });
    for (SlotApply& slot : frame.slots) {
        if (slot.track < 0)
            continue;
        const auto found = states_.find(slot.track);
        if (found == states_.end()) {
            // A new track shows its values at once, with nothing to fade from.
            states_[slot.track] = {slot.person, slot.source, slot.profile, slot.params, slot.params, -1.0, now};
            continue;
        }
        St& st = found->second;
        st.lastSeen = now;
        // Only the decision is compared, not the values, so an edit within the same profile shows
        // without a fade.
        if (slot.person != st.person || slot.source != st.source || slot.profile != st.profile) {
            st.person = slot.person;
            st.source = slot.source;
            st.profile = slot.profile;
            if (seconds > 0) {
                // Starting from what is shown now avoids a jump when the decision changes in the
                // middle of a fade.
                st.from = st.current;
                st.start = now;
            } else {
                st.start = -1.0;
            }
        }
        double t = seconds > 0 && st.start >= 0 ? (now - st.start) / seconds : 1.0;
        if (t >= 1.0) {
            st.start = -1.0;
            st.current = slot.params;
            continue;
        }
        // Rounds progress up to sixths, so a fade passes through few distinct value sets: 0.06 s
        // into 0.3 s is 0.2, which becomes 2/6.
        t = std::ceil(std::max(t, 0.0) * 6.0) / 6.0;
        st.current = blendParams(st.from, slot.params, static_cast<float>(t));
        // Must be saved before params is overwritten, since headingTo reads the target while
        // blending.
        slot.target = slot.params;
        slot.params = st.current;
        slot.blending = true;
    }
}

} // namespace ov::line_b
