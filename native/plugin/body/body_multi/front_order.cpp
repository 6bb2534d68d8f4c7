// The pair evidence, the median depths and the smoothed front/back decisions.

#include "body/body_multi/front_order.h"

#include "body/body_multi/body_axis.h"
#include "shared/float_planes/resize_area.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <set>
#include <stdexcept>

namespace body_multi {

namespace {

// Nose, eyes, ears, shoulders, elbows, wrists, hips: the points that show occlusion.
constexpr std::array<std::size_t, 13> kVisPts = {0, 2, 5, 7, 8, 11, 12, 13, 14, 15, 16, 23, 24};

// Time constant of the blend in Order::update: a step of dt covers 1 - e^(-dt / 0.3) of the way to
// the new value, about 10.5 % for 1/30 s.
constexpr double kSmoothing = 0.3;   // seconds
// Caps the step after a gap in a pair's evaluations, so one update moves its probability by at
// most 1 - e^(-2/3), about 49 % of the way.
constexpr double kMaxStep = 0.2;     // seconds
constexpr double kForgetAfter = 0.5; // seconds
constexpr double kFirstStep = 1.0 / 30.0;

// The minimum distance between two axes: 16 samples of each against the other's segment.
double axisGap(const BodyAxis& a, const BodyAxis& b) {
    auto samples = [](const BodyAxis& from, const BodyAxis& to) {
        double best = INFINITY;
        for (int k = 0; k <= 15; ++k) {
            const double t = k / 15.0;
            const Pt p{from.head.x + (from.hip.x - from.head.x) * t, from.head.y + (from.hip.y - from.head.y) * t};
            best = std::min(best, segmentDistance(p, to.head, to.hip));
        }
        return best;
    };
    // Sampled both ways because the nearest point may be an end of either axis, and a long axis
    // can have its samples far from a short one's end. Crossing axes can still give a small gap
    // above 0, as the crossing may lie between samples.
    return std::min(samples(a, b), samples(b, a));
}

// (0.75 - mean visibility) x 2 of the other person's occlusion points lying over this axis, or
// nothing when none does.
std::optional<double> occlusion(const BodyAxis& axis, const OrderPerson<double>& other) {
    double sum = 0.0;
    int count = 0;
    for (const std::size_t i : kVisPts) {
        // The other person needs at least 25 points, since the index list runs to 24. The reach
        // around the axis grows with this body's scale.
        if (segmentDistance(other.pts[i], axis.head, axis.hip) < 0.65 * axis.scale) {
            // A point without a visibility counts as fully hidden, which pushes the mean down and
            // the evidence up.
            sum += i < other.conf.size() ? other.conf[i] : 0.0;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // Hidden points give a positive term, visible ones a negative one: a mean of 0.25 gives 1.0, a
    // mean of 0.95 gives -0.4.
    return (0.75 - sum / count) * 2.0;
}

double conf(const OrderPerson<double>& person, std::size_t i) {
    return i < person.conf.size() ? person.conf[i] : 0.0;
}

// Positive when a is nearer, since larger depths are nearer. A missing map or a person without a
// median gives 0, so the skeleton evidence then decides alone.
double depthScore(const std::map<std::int32_t, double>* depthById, std::int32_t a, std::int32_t b) {
    if (depthById == nullptr || depthById->empty())
        return 0.0;
    const auto da = depthById->find(a);
    const auto db = depthById->find(b);
    if (da == depthById->end() || db == depthById->end())
        return 0.0;
    // The difference is taken relative to the mean magnitude, so the depth map's unit drops out:
    // 1.1 against 1.0 gives 0.1 / 1.05 = 0.095 and a score of 0.63. The floor keeps two zero
    // depths from dividing by zero.
    const double r = (da->second - db->second) / std::max(1e-6, (std::fabs(da->second) + std::fabs(db->second)) * 0.5);
    if (!(std::fabs(r) >= 0.05)) // NaN depths give no score
        return 0.0;
    return std::clamp(r / 0.15, -1.5, 1.5);
}

} // namespace

// Each term changes sign when a and b are swapped, so the order in which the caller lists a pair
// does not change who ends up in front.
std::optional<double> pairFront(const OrderPerson<double>& a, const OrderPerson<double>& b, int /*width*/, int height) {
    const BodyAxis axisA = bodyAxis(a.pts);
    const BodyAxis axisB = bodyAxis(b.pts);
    const double sa = axisA.scale;
    const double sb = axisB.scale;
    // Half of each scale stands for the body around its axis. With scales 100 and 80 the pair is
    // dropped once the axes are more than 90 + 24 = 114 apart.
    if (axisGap(axisA, axisB) - 0.5 * (sa + sb) > 0.3 * std::min(sa, sb))
        return std::nullopt;
    double evidence = 0.0;
    // Points of b hidden over a's axis speak for a in front; the mirrored term below is therefore
    // subtracted.
    if (const auto term = occlusion(axisA, b))
        evidence += *term;
    if (const auto term = occlusion(axisB, a))
        evidence -= *term;
    // The larger body counts as nearer, and the logarithm makes the ratio symmetric: twice the
    // scale adds 1.04, half of it subtracts 1.04.
    evidence += 1.5 * std::log(sa / sb);
    if (conf(a, 27) > 0.6 && conf(a, 28) > 0.6 && conf(b, 27) > 0.6 && conf(b, 28) > 0.6) {
        const double ya = std::max(a.pts[27].y, a.pts[28].y);
        const double yb = std::max(b.pts[27].y, b.pts[28].y);
        // Feet in the lowest 2 % of the picture may be cut off by its edge, so their height is not
        // used. Otherwise the lower feet count as nearer: 20 pixels at a mean scale of 100 add
        // 0.1.
        if (std::max(ya, yb) < 0.98 * height)
            evidence += (ya - yb) * 2.0 / ((sa + sb) * 0.5) * 0.25;
    }
    return evidence;
}

std::map<std::int32_t, double> depthSample(std::span<const float> depth, int mapWidth, int mapHeight,
                                           std::span<const std::int32_t> ids,
                                           std::span<const std::span<const float>> masks, int maskWidth,
                                           int maskHeight) {
    if (mapWidth < 1 || mapHeight < 1 ||
        depth.size() != static_cast<std::size_t>(mapWidth) * static_cast<std::size_t>(mapHeight))
        throw std::invalid_argument("depth_map_size");
    if (ids.size() != masks.size())
        throw std::invalid_argument("depth_ids_masks");
    const std::size_t count = depth.size();
    const auto w = static_cast<std::size_t>(mapWidth);
    const auto h = static_cast<std::size_t>(mapHeight);

    std::vector<std::vector<std::uint8_t>> inside;
    for (const std::span<const float> mask : masks) {
        // Brought to the depth map's size so that one index addresses the same place in the mask
        // and in the depth.
        const Grid small = resizeArea(mask, maskWidth, maskHeight, mapWidth, mapHeight);
        std::vector<std::uint8_t> bin(count);
        for (std::size_t i = 0; i < count; ++i)
            bin[i] = small.data[i] > 0.5f ? 1 : 0;
        inside.push_back(std::move(bin));
    }

    std::map<std::int32_t, double> medians;
    for (std::size_t person = 0; person < inside.size(); ++person) {
        // Pixels that two or more masks claim are left out for everyone, as the depth there cannot
        // be assigned to one person.
        std::vector<std::uint8_t> own(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            if (inside[person][i] == 0)
                continue;
            bool shared = false;
            for (std::size_t other = 0; other < inside.size() && !shared; ++other)
                shared = other != person && inside[other][i] != 0;
            own[i] = shared ? 0 : 1;
        }
        // Erodes by one pixel in a 3 x 3 neighbourhood, because depth along an outline tends to
        // mix with what lies behind. Neighbours outside the map are skipped, so the map's border
        // does not erode a person.
        std::vector<std::uint8_t> eroded(count, 0);
        std::size_t survivors = 0;
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                bool keep = own[y * w + x] != 0;
                for (std::size_t yy = y == 0 ? 0 : y - 1; keep && yy <= std::min(h - 1, y + 1); ++yy)
                    for (std::size_t xx = x == 0 ? 0 : x - 1; keep && xx <= std::min(w - 1, x + 1); ++xx)
                        keep = own[yy * w + xx] != 0;
                eroded[y * w + x] = keep ? 1 : 0;
                survivors += keep ? 1 : 0;
            }
        }
        // A small or thin person may vanish under erosion: a 5 x 3 block inside the map keeps 3
        // pixels, so its 15 uneroded ones are used instead.
        const std::vector<std::uint8_t>& use = survivors > 5 ? eroded : own;
        std::vector<float> values;
        for (std::size_t i = 0; i < count; ++i)
            if (use[i] != 0)
                values.push_back(depth[i]);
        if (values.size() < 4)
            continue;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        double median = values[middle];
        if (values.size() % 2 == 0)
            median = (static_cast<double>(values[middle]) + static_cast<double>(values[middle - 1])) * 0.5;
        medians[ids[person]] = median;
    }
    return medians;
}

// The three maps are written together and erased together, so a pair found in one of them is in
// all.
void Order::update(double time, const std::vector<OrderPerson<double>>& people, int width, int height,
                   const std::map<std::int32_t, double>* depthById) {
    std::set<Pair> evaluated;
    for (std::size_t i = 0; i < people.size(); ++i) {
        for (std::size_t j = i + 1; j < people.size(); ++j) {
            const OrderPerson<double>& a = people[i];
            const OrderPerson<double>& b = people[j];
            const std::optional<double> v = pairFront(a, b, width, height);
            // A pair that is too far apart keeps its last decision until the cleanup below finds
            // it stale.
            if (!v)
                continue;
            const double e = depthScore(depthById, a.id, b.id);
            const Pair key{std::min(a.id, b.id), std::max(a.id, b.id)};
            evaluated.insert(key);
            // Skeleton and depth both speak clearly but against each other, as with 0.8 and -0.7.
            // The pair becomes undecided at once, without smoothing, and later updates start from
            // 0.5.
            if (std::fabs(e) > 0.5 && std::fabs(*v) > 0.5 && *v * e < 0.0) {
                prob_[key] = 0.5;
                seen_[key] = time;
                fronts_[key] = -1;
                continue;
            }
            // Logistic of the summed evidence: 0 gives 0.5, 0.4 gives 0.73. The sum is signed for
            // a and b as listed, while the key has the lower id first, hence the flip below.
            double p = 1.0 / (1.0 + std::exp(-2.5 * (*v + e)));
            if (b.id < a.id)
                p = 1.0 - p;
            const auto last = seen_.find(key);
            const double dt = std::clamp(last != seen_.end() ? time - last->second : kFirstStep, 0.0, kMaxStep);
            // A pair's first probability is taken unsmoothed. After that, an old 0.5 and a new 0.9
            // with dt 0.1 give 0.5 + 0.4 x 0.28 = 0.61, just enough to decide.
            if (const auto old = prob_.find(key); old != prob_.end())
                p = old->second + (p - old->second) * (1.0 - std::exp(-dt / kSmoothing));
            prob_[key] = p;
            seen_[key] = time;
            // Between 0.4 and 0.6 the earlier decision stands, which keeps a pair near 0.5 from
            // flickering.
            std::int8_t decision = -1;
            if (const auto current = fronts_.find(key); current != fronts_.end())
                decision = current->second;
            if (p > 0.6)
                decision = 1;
            else if (p < 0.4)
                decision = 0;
            fronts_[key] = decision;
        }
    }
    for (auto it = fronts_.begin(); it != fronts_.end();) {
        const auto last = seen_.find(it->first);
        const bool stale = last == seen_.end() || time - last->second > kForgetAfter;
        if (evaluated.count(it->first) != 0 || !stale) {
            ++it;
            continue;
        }
        // The key is read from the fronts_ entry, so that entry has to be erased last.
        prob_.erase(it->first);
        // The pair's time goes too: kept, it would let the map grow with every pair of ids ever
        // seen, and a returning pair starts without a probability, where its old time is unused.
        if (last != seen_.end())
            seen_.erase(last);
        it = fronts_.erase(it);
    }
}

Front frontOf(std::span<const std::int32_t> ids, const FrontMap& relations) {
    Front out;
    out.n = static_cast<std::int32_t>(ids.size());
    out.m.assign(ids.size() * ids.size(), -1);
    for (std::size_t a = 0; a < ids.size(); ++a) {
        for (std::size_t b = 0; b < ids.size(); ++b) {
            if (a == b)
                continue;
            const auto found = relations.find({std::min(ids[a], ids[b]), std::max(ids[a], ids[b])});
            if (found == relations.end() || found->second < 0)
                continue;
            // Relations are stored for the lower id, so the value is flipped when a has the higher
            // one. With ids {7, 3} and relation (3, 7) = 1, m[0 * 2 + 1] is 0 and m[1 * 2 + 0] is
            // 1.
            out.m[a * ids.size() + b] = ids[a] < ids[b] ? found->second : static_cast<std::int8_t>(1 - found->second);
        }
    }
    return out;
}

Front Order::front(std::span<const std::int32_t> ids) const {
    return frontOf(ids, fronts_);
}

} // namespace body_multi
