#pragma once
// Who stands in front of whom: the evidence of one pair from the skeletons (hidden keypoints,
// body size, feet) and the people's median depths, smoothed per pair over time and decided with
// hysteresis.

#include "body/body_multi/pose_types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace body_multi {

// One person as the order sees it: track id, the 33 keypoints and their visibilities.
template <typename T>
struct OrderPerson {
    std::int32_t id = 0;
    std::vector<Pt> pts;
    std::vector<T> conf;
};

// Front/back relations keyed by a pair of ids: 1 the first is in front, 0 the second is, negative
// undecided.
using FrontKey = std::pair<std::int32_t, std::int32_t>;
using FrontMap = std::map<FrontKey, std::int8_t>;

// The decisions of one frame over its people: m[a * n + b] is 1 when a is in front of b, 0 when b
// is in front of a, -1 when undecided, unknown or a == b.
struct Front {
    std::int32_t n = 0;
    std::vector<std::int8_t> m;
};

// The matrix over `ids` (in the caller's order) from relations keyed (lower id, higher id).
Front frontOf(std::span<const std::int32_t> ids, const FrontMap& relations);

// Evidence that a is in front of b (positive) or behind (negative); nothing when their bodies do
// not come close. `width` is not used.
std::optional<double> pairFront(const OrderPerson<double>& a, const OrderPerson<double>& b, int width, int height);

// The median depth under each person's own pixels of the depth map (larger is nearer). `masks`
// runs parallel to `ids`, each a maskWidth x maskHeight float plane. A person with fewer than 4
// usable depth values gets no entry. Throws std::invalid_argument on sizes that do not match.
std::map<std::int32_t, double> depthSample(std::span<const float> depth, int mapWidth, int mapHeight,
                                           std::span<const std::int32_t> ids,
                                           std::span<const std::span<const float>> masks, int maskWidth,
                                           int maskHeight);

class Order {
public:
    using Pair = FrontKey; // lower id first

    // Evaluates every pair of `people` (ids unique) at `time` seconds and forgets the pairs not
    // evaluated for more than 0.5 s.
    void update(double time, const std::vector<OrderPerson<double>>& people, int width, int height,
                const std::map<std::int32_t, double>* depthById);

    // The frame's matrix over `ids` (in the caller's order) from the current decisions.
    Front front(std::span<const std::int32_t> ids) const;

    // Smoothed probability that the lower id is in front.
    const std::map<Pair, double>& prob() const noexcept { return prob_; }
    const std::map<Pair, double>& seen() const noexcept { return seen_; }
    // 1 the lower id in front, 0 the higher id in front, -1 undecided.
    const FrontMap& fronts() const noexcept { return fronts_; }

private:
    std::map<Pair, double> prob_;
    std::map<Pair, double> seen_;
    FrontMap fronts_;
};

} // namespace body_multi
