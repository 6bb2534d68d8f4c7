// Face track bindings of the two-person recognition path and its slot assignment.
#include "geometry/pair_face_binder.h"

#include <algorithm>
#include <cmath>

namespace orvane::multi {
namespace {

// Boxes are x, y, width, height, so the centre lies half a side in from the corner.
double centreDistance(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    const double ax = double(a[0]) + double(a[2]) / 2, ay = double(a[1]) + double(a[3]) / 2;
    const double bx = double(b[0]) + double(b[2]) / 2, by = double(b[1]) + double(b[3]) / 2;
    return std::hypot(ax - bx, ay - by);
}

double largestSide(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return double(std::max({a[2], a[3], b[2], b[3]}));
}

std::array<float, 4> boxOf(const Face& f) {
    return {f.x, f.y, f.w, f.h};
}

} // namespace

// The fresh serial makes tickets issued before this moment fail the check in result(), so a
// recognition started for the old binding cannot land on the new one.
void Binder::unbind(State& state) {
    state.person = 0;
    state.until = 0.0;
    state.serial = ++serialCounter_;
}

// Takes the faces of one frame and drops each binding whose track may no longer show the same
// person. The steps depend on their order: losses are noted first, then boxes are updated, and the
// neighbour and crowding checks follow.
void Binder::observe(double t, const std::vector<Face>& faces) {
    if (!enabled)
        return;
    // A negative lastTime_ means no frame yet. After a step back in time or a gap above 1.5 s, no
    // track is trusted to have kept its person.
    if (lastTime_ >= 0 && (t < lastTime_ || t - lastTime_ > 1.5))
        for (auto& [track, state] : states_)
            unbind(state);
    lastTime_ = t;

    const auto inFaces = [&](std::uint32_t track) {
        return std::any_of(faces.begin(), faces.end(), [&](const Face& f) { return f.track == track; });
    };
    // Last known boxes of tracks that vanished in this frame, kept for the neighbour check below.
    std::vector<std::array<float, 4>> lost;
    for (auto& [track, state] : states_) {
        if (!state.present || inFaces(track))
            continue;
        state.present = false;
        lost.push_back(state.box);
        if (dropOnLoss)
            unbind(state);
    }

    for (const Face& face : faces) {
        const std::array<float, 4> box = boxOf(face);
        const auto found = states_.find(face.track);
        if (found == states_.end()) {
            State state;
            state.serial = ++serialCounter_;
            state.box = box;
            state.present = true;
            states_.emplace(face.track, state);
            continue;
        }
        State& state = found->second;
        if (!state.present) {
            if (dropOnLoss)
                unbind(state);
            // A returning track has to earn its steadiness again.
            state.stable = 0;
        } else {
            // Limits scale with the previous box's longer side. At 100, a centre shift above 50 or
            // a size change above 25 unbinds; a shift of 30 keeps the binding but resets stable to
            // 0, and up to 25 counts as steady.
            const double d = centreDistance(box, state.box);
            const double m = double(std::max(state.box[2], state.box[3]));
            if (d > 0.5 * m || std::abs(double(std::max(face.w, face.h)) - m) > 0.25 * m)
                unbind(state);
            state.stable = d <= 0.25 * m ? state.stable + 1 : 0;
        }
        state.box = box;
        state.present = true;
    }

    // A loss also unbinds the faces near it: with sides of 100, those whose centres lie within 200
    // of the lost one. The loop above has given each face a state, so at() finds it.
    for (const auto& gone : lost)
        for (const Face& face : faces)
            if (centreDistance(gone, boxOf(face)) < 2.0 * largestSide(gone, boxOf(face)))
                unbind(states_.at(face.track));

    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::set<std::uint32_t> crowded;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            // Smaller track first, so a pair is found again whatever the order of the faces.
            const auto key = std::minmax(faces[i].track, faces[j].track);
            // Hysteresis against flicker: with sides of 100, a pair becomes close below a distance
            // of 100 and stays close until it reaches 120.
            const double factor = closePairs_.count(key) ? 1.2 : 1.0;
            const auto a = boxOf(faces[i]), b = boxOf(faces[j]);
            if (crowdCheck && factor * largestSide(a, b) > centreDistance(a, b)) {
                pairs.insert(key);
                crowded.insert(faces[i].track);
                crowded.insert(faces[j].track);
            }
        }
    }
    // Replaced only now, because the loop above still reads the previous frame's pairs.
    closePairs_ = std::move(pairs);
    for (auto& [track, state] : states_) {
        if (crowded.count(track)) {
            // Repeated on each crowded frame, so a ticket taken during crowding is stale by the
            // next one.
            unbind(state);
            state.crowded = true;
        } else {
            state.crowded = false;
        }
    }
    // A lost face's state is unbound and would be unbound again on its return, so forgetting it
    // changes nothing and keeps long streams from collecting one state per track ever seen.
    if (dropOnLoss)
        std::erase_if(states_, [](const auto& entry) { return !entry.second.present; });
}

void Binder::result(double t, std::uint32_t track, const Ticket& ticket, std::int32_t person, double until) {
    if (!enabled)
        return;
    const auto found = states_.find(track);
    if (found == states_.end() || !found->second.present || found->second.crowded)
        return;
    State& state = found->second;
    // This code leaves the binding exactly as it was.
    if (person == -9)
        return;
    if (ticketCheck && (ticket.epoch != epoch_ || ticket.serial != state.serial))
        return;
    if (person > 0 && until > t) {
        // Two different people claimed for one track: neither is kept, and a later result has to
        // bind it anew.
        if (state.person > 0 && state.person != person) {
            unbind(state); // conflicting recognitions
            return;
        }
        // A new person needs two steady frames in a row; renewing the person already bound skips
        // this wait.
        if (state.person != person && steadyForNew && state.stable < 2)
            return;
        state.person = person;
        state.until = until;
    } else if (person == -1) {
        // Only a bound person costs a new serial here; otherwise tickets still under way stay
        // valid.
        if (state.person > 0)
            unbind(state);
        state.person = -1;
    }
}

std::int32_t Binder::applied(double t, std::uint32_t track) const {
    if (!enabled)
        return 0;
    const auto found = states_.find(track);
    if (found == states_.end())
        return 0;
    const State& state = found->second;
    // The end time is exclusive: at t == until the binding no longer applies.
    const auto holds = [t](const State& s) { return s.present && !s.crowded && s.person > 0 && t < s.until; };
    if (!holds(state))
        return 0;
    // One person cannot be two faces. If tracks 4 and 7 both hold person 2, both get 0 until one
    // of them lets go.
    if (uniqueCheck)
        for (const auto& [other, s] : states_)
            if (other != track && holds(s) && s.person == state.person)
                return 0;
    return state.person;
}

Ticket Binder::ticket(std::uint32_t track) const {
    const auto found = states_.find(track);
    return {epoch_, found == states_.end() ? 0u : found->second.serial};
}

void Binder::reset() {
    states_.clear();
    // The new epoch invalidates tickets issued before the reset, even for a track number that
    // appears again.
    ++epoch_;
    lastTime_ = -1.0;
}

// Keeps a track in its slot while it is one of the two given, whichever is larger; 0 means empty.
// Slots {5, 7} with largest 7 and second 9 become {9, 7}, and only slot 0 is marked restarted.
std::array<std::uint32_t, 2> assignPairSlots(const std::array<std::uint32_t, 2>& slots, std::uint32_t largest,
                                             std::uint32_t second, std::array<bool, 2>& restarted) {
    std::array<std::uint32_t, 2> out = slots;
    restarted = {false, false};
    for (std::size_t k = 0; k < 2; ++k) {
        if (out[k] != 0 && out[k] != largest && out[k] != second) {
            out[k] = 0;
            restarted[k] = true;
        }
    }
    // The largest goes first and so gets the lower slot when both are free. The test on out also
    // stops one track from filling both slots.
    for (const std::uint32_t track : {largest, second}) {
        if (track == 0 || out[0] == track || out[1] == track)
            continue;
        for (std::size_t k = 0; k < 2; ++k) {
            if (out[k] == 0) {
                out[k] = track;
                restarted[k] = true;
                break;
            }
        }
    }
    return out;
}

} // namespace orvane::multi
