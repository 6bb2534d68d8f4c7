#pragma once
// Which recognised person each presence track shows while two or more people are in view, and
// until when that is trusted: a binding comes from a recognition result carrying the ticket
// (epoch and serial) taken before its step, and is broken by a time gap, a lost or re-appearing
// face, a jump or resize, a face taking a lost face's place, or two faces close together. Also
// which two tracks the two recognition slots serve.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace orvane::multi {

struct Face {
    std::uint32_t track = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f; // analysis pixels
};

struct Ticket {
    std::uint64_t epoch = 0;
    std::uint64_t serial = 0; // 0 when the track has no state
};

class Binder {
public:
    struct State {
        std::array<float, 4> box{}; // x, y, w, h
        bool present = false;
        bool crowded = false;
        std::int32_t person = 0; // > 0 a person, -1 a stranger, 0 none
        double until = 0.0;
        std::uint64_t serial = 0;
        std::int32_t stable = 0; // consecutive observed frames with little movement
    };

    bool enabled = false;
    bool crowdCheck = true, ticketCheck = true, uniqueCheck = true, dropOnLoss = true, steadyForNew = true;

    void observe(double t, const std::vector<Face>& faces);
    void result(double t, std::uint32_t track, const Ticket& ticket, std::int32_t person, double until);
    // The person the track shows now, 0 for none.
    std::int32_t applied(double t, std::uint32_t track) const;
    // The ticket a recognition step of the track carries.
    Ticket ticket(std::uint32_t track) const;
    // Forgets every state and starts a new epoch (the serial counter and close pairs stay).
    void reset();

    const std::map<std::uint32_t, State>& states() const { return states_; }
    std::uint64_t epoch() const { return epoch_; }

private:
    void unbind(State& state);

    std::map<std::uint32_t, State> states_; // tracks of the last observed frame (and lost ones without dropOnLoss)
    std::set<std::pair<std::uint32_t, std::uint32_t>> closePairs_;
    std::uint64_t epoch_ = 1;
    std::uint64_t serialCounter_ = 0;
    double lastTime_ = -1.0;
};

// Which tracks the two recognition slots serve after a detection pass: a slot whose track is no
// longer one of the two largest is freed; each of those not yet served takes the first free slot.
// freed lists the slots that were freed or given a new track (their recognizer state restarts).
std::array<std::uint32_t, 2> assignPairSlots(const std::array<std::uint32_t, 2>& slots, std::uint32_t largest,
                                             std::uint32_t second, std::array<bool, 2>& restarted);

} // namespace orvane::multi
