// The envelope, fast-movement and smoothing filters of the roster's per-person strengths.

#include "body/body_multi/gates.h"

#include "body/multi_switch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace body_multi {

namespace {

constexpr double kWindow = 3.0;
constexpr double kRunning = 2.95;
constexpr double kFall = 0.3;
constexpr double kFastFall = 0.06449301496838222; // 1 - e^(-1/15)

// Works on maps whose value is a pair ending in the time of the last update. An empty `keep`
// protects no id, so age alone decides.
template <typename Map>
void pruneTimed(Map& map, double now, double maxAge, const KeepId& keep) {
    for (auto it = map.begin(); it != map.end();)
        it = now - it->second.second > maxAge && !(keep && keep(it->first)) ? map.erase(it) : std::next(it);
}

} // namespace

// The level follows the product of the three strengths: it falls towards a lower target
// exponentially, but climbs linearly and no higher than the floor of the recent window.
GateResult EnvGate::gate(std::int32_t id, double t, double ft, double fg, double pair,
                         std::optional<std::pair<double, double>> carry, std::optional<double> bornAt, double weight) {
    const double target = ft * fg * pair;
    const bool dejitter = lineBDejitter().load(std::memory_order_relaxed);
    auto entry = env_.find(id);
    if (entry == env_.end() || t - entry->second.second > restartAfter) {
        // A carried level less than 0.1 s old continues where it left off; otherwise the start is
        // held to 0.6. A person born less than 1 s ago starts no higher than 0.3.
        double start = carry && t - carry->first < 0.1 ? std::min(1.0, carry->second) : std::min(0.6, target);
        if (bornAt && t - *bornAt < 1.0 && start > 0.3)
            start = 0.3;
        entry = env_.insert_or_assign(id, std::pair{start, t}).first;
        // Targets from before the gap must not set the floor, and the climb has to wait again for
        // a full run.
        window_[id].clear();
        started_[id] = t;
    }
    auto& window = window_[id];
    window.emplace_back(t, target);
    // The entry just added has age 0, so the window cannot run empty here.
    while (t - window.front().first > kWindow)
        window.pop_front();

    double floor = INFINITY;
    if (dejitter) {
        std::vector<double> targets;
        targets.reserve(window.size());
        for (const auto& [time, value] : window)
            targets.push_back(value);
        // Takes the value at the lower 20 % rank, so brief dips do not hold the floor down: of 90
        // targets the 17 lowest are passed over. Up to five targets give index 0, the plain
        // minimum.
        const auto at = static_cast<std::ptrdiff_t>(static_cast<double>(targets.size() - 1) * 0.2);
        std::nth_element(targets.begin(), targets.begin() + at, targets.end());
        floor = targets[static_cast<std::size_t>(at)];
    } else {
        for (const auto& [time, value] : window)
            floor = std::min(floor, value);
    }

    // (A clock going backwards counts as no time.)
    const double dt = std::clamp(t - entry->second.second, 0.0, maxStep);
    const auto started = started_.find(id);
    const bool running = started != started_.end() && t - started->second >= kRunning;
    double level = entry->second.first;
    // A step of 0.1 s falls 28 % of the way to the target, but climbs by just 0.02, or 0.05 with
    // dejitter.
    if (level > target)
        level += (1.0 - std::exp(-dt / kFall)) * (target - level);
    else if (floor > level && running)
        level = std::min(floor, level + (dejitter ? 0.5 : 0.2) * dt);
    entry->second = {level, t};

    GateResult result;
    // Replaces the factor `pair` in the weight by the level: 0.8 with pair 0.5 and level 0.25
    // becomes 0.4. A pair of 0 gives 0 instead of a division by zero.
    result.weight = pair > 0.0 ? weight / pair * level : 0.0;
    result.second = std::max(0.001, std::min(1.0, std::max(level, pair)));
    result.level = level;
    result.flag = std::fabs(level - target) < 0.02 && floor >= level - 0.02 && running;
    return result;
}

GateResult EnvGate::handover(std::int32_t id, double /*t*/, double weight, double frontal, double env, bool multi,
                             bool conv, double f0, double frontal0) {
    // Once the person is no longer multi and `conv` holds, all three entries go, so a later gate()
    // starts the id anew. The weight is divided by the envelope and scaled by f0: 0.3 / 0.5 x 0.8
    // = 0.48.
    if (!multi && conv) {
        env_.erase(id);
        window_.erase(id);
        started_.erase(id);
        return {weight / std::max(1e-6, env) * f0, frontal0, 1.0, false};
    }
    return {weight, frontal, 1.0, true};
}

// env_ alone carries the update time; the other two maps drop whatever it no longer holds.
void EnvGate::prune(double now, double maxAge, const KeepId& keep) {
    pruneTimed(env_, now, maxAge, keep);
    for (auto it = window_.begin(); it != window_.end();)
        it = env_.count(it->first) == 0 ? window_.erase(it) : std::next(it);
    for (auto it = started_.begin(); it != started_.end();)
        it = env_.count(it->first) == 0 ? started_.erase(it) : std::next(it);
}

// Smoothstep between levels 1 and 2: level 1.5 gives s = 0.5 and a factor of 0.65.
double FastLevel::factor(double level) {
    const double s = std::clamp(level - 1.0, 0.0, 1.0);
    return 1.0 - 0.7 * s * s * (3.0 - 2.0 * s);
}

std::pair<double, double> FastLevel::update(std::int32_t id, bool active, bool fresh, std::span<const double> history,
                                            double measured, double ceiling) {
    // Resting at the ceiling means that a person who turns active starts fully attenuated for that
    // ceiling and eases off from there.
    if (!active) {
        level_[id] = ceiling;
        return {ceiling, factor(ceiling)};
    }
    if (history.size() >= 2) {
        // The lower of the last two values counts, so a single spike does not raise the level: 1.8
        // and 1.6 lift `measured` to at least 1.45.
        const double recent = std::min(history[history.size() - 1], history[history.size() - 2]);
        measured = std::max(measured, std::max(0.0, recent - 0.15));
    }
    const auto found = level_.find(id);
    double p = found != level_.end() ? found->second : ceiling;
    // Rises at once but falls about 6.4 % of the way per fresh call, whatever time has passed.
    // Without a fresh measurement the level stays, apart from the ceiling.
    if (fresh)
        p = measured >= p ? measured : p + (measured - p) * kFastFall;
    const double level = std::min(ceiling, p);
    level_[id] = level;
    return {level, factor(level)};
}

// Unlike the timed pruning, an empty `keep` clears everything here.
void FastLevel::retain(const KeepId& keep) {
    for (auto it = level_.begin(); it != level_.end();)
        it = keep && keep(it->first) ? std::next(it) : level_.erase(it);
}

double ShoulderSm::update(std::int32_t id, double t, double value, bool slow, bool valid) {
    // Dropping the entry makes the next valid value pass through unchanged instead of being
    // blended with an old one.
    if (!valid) {
        smooth_.erase(id);
        return value;
    }
    auto entry = smooth_.find(id);
    if (entry == smooth_.end() || t - entry->second.second > restartAfter)
        entry = smooth_.insert_or_assign(id, std::pair{value, t}).first;
    const double dt = std::clamp(t - entry->second.second, 0.0, maxStep);
    // A step of 0.1 s covers 63 % of the way normally and 9.5 % when slow.
    const double tau = slow ? 1.0 : 0.1;
    const double v = entry->second.first + (1.0 - std::exp(-dt / tau)) * (value - entry->second.first);
    entry->second = {v, t};
    return v;
}

void ShoulderSm::prune(double now, double maxAge, const KeepId& keep) {
    pruneTimed(smooth_, now, maxAge, keep);
}

} // namespace body_multi
