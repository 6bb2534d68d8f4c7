#pragma once
// Holds a person's skeleton through a sudden collapse of the shoulder span (a turn, or the pose
// model briefly mixing two people): the last good skeleton follows the live position slowly until
// the span recovers, then the output glides back onto the live skeleton.

#include "body/body_multi/pose_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace body_multi {

class SkelHold {
public:
    struct S {
        double t = 0.0;
        double span = 0.0;
        Pt anchor;
        Pt raw;
        bool gliding = false;
        std::vector<Pt> points;
        double narrowSince = 0.0;
        bool narrow = false;
        bool holding = false;
    };

    // Follows track `id` at time `t` (seconds); `points` (at least 13 landmarks, else
    // std::invalid_argument) may be replaced by the held skeleton or shifted. While held, returns
    // the live shoulder span over the held one.
    std::optional<double> update(std::int32_t id, double t, std::vector<Pt>& points);

    // Forgets the ids last updated more than `maxAge` seconds before `now` for which `keep` (may
    // be empty) does not answer true, so a long stream of new ids does not grow the maps.
    void prune(double now, double maxAge, const std::function<bool(std::int32_t)>& keep);

    const std::map<std::int32_t, S>& state() const noexcept { return state_; }
    const std::map<std::int32_t, std::vector<Pt>>& lastGood() const noexcept { return lastGood_; }

private:
    std::map<std::int32_t, S> state_;
    std::map<std::int32_t, std::vector<Pt>> lastGood_;
};

} // namespace body_multi
