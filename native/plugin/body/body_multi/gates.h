#pragma once
// Per-person filters of the roster's shaping strengths: an envelope that falls fast and rises only
// on a sustained higher floor, the hand-over back to unenveloped values, a fast-movement level with
// its attenuation, and plain exponential smoothing of one value. Times are seconds.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace body_multi {

struct GateResult {
    double weight = 0.0;
    double second = 0.0;
    double level = 0.0;
    bool flag = false;
};

// Which ids to keep when pruning (for example those that still own a per-person tracker).
using KeepId = std::function<bool(std::int32_t)>;

// A gap between two updates of an id longer than this starts its filter anew.
inline constexpr double kRestartAfter = 0.5;
// The longest time one update moves a filter by.
inline constexpr double kMaxStep = 0.1;

class EnvGate {
public:
    // Owner: the gap that starts an id anew; kRestartAfter, or a few of the analysis' own gaps
    // between frames where it runs more slowly (a slow renderer), so that a person seen in every
    // frame is not restarted between frames.
    double restartAfter = kRestartAfter;
    // Owner: the longest time one update moves the level by; kMaxStep, or the analysis' own gap
    // between frames where it is longer, so the level rises as fast a second on a slow renderer.
    double maxStep = kMaxStep;

    // weight rescaled to the envelope, the strength handed on, the level, settled.
    GateResult gate(std::int32_t id, double t, double ft, double fg, double pair,
                    std::optional<std::pair<double, double>> carry, std::optional<double> bornAt, double weight);
    // weight, the frontal value, level 1 and whether the person keeps its values.
    GateResult handover(std::int32_t id, double t, double weight, double frontal, double env, bool multi, bool conv,
                        double f0, double frontal0);
    // Forgets ids updated more than `maxAge` before `now` that `keep` does not keep.
    void prune(double now, double maxAge, const KeepId& keep);

    const std::map<std::int32_t, std::pair<double, double>>& env() const noexcept { return env_; }
    const std::map<std::int32_t, std::deque<std::pair<double, double>>>& window() const noexcept { return window_; }

private:
    std::map<std::int32_t, std::pair<double, double>> env_;
    std::map<std::int32_t, std::deque<std::pair<double, double>>> window_;
    // When each id's window last started: it rises only once the window has run for a while,
    // however far apart its updates come.
    std::map<std::int32_t, double> started_;
};

class FastLevel {
public:
    // The level of fast movement and its attenuation factor.
    std::pair<double, double> update(std::int32_t id, bool active, bool fresh, std::span<const double> history,
                                     double measured, double ceiling);
    // 1 up to level 1, falling smoothly to 0.3 at level 2 and above.
    static double factor(double level);
    // Forgets the ids `keep` does not keep (the entries carry no time).
    void retain(const KeepId& keep);

    const std::map<std::int32_t, double>& level() const noexcept { return level_; }

private:
    std::map<std::int32_t, double> level_;
};

class ShoulderSm {
public:
    double restartAfter = kRestartAfter; // owner, as EnvGate's
    double maxStep = kMaxStep;           // owner, as EnvGate's
    double update(std::int32_t id, double t, double value, bool slow, bool valid);
    void prune(double now, double maxAge, const KeepId& keep);

    const std::map<std::int32_t, std::pair<double, double>>& smooth() const noexcept { return smooth_; }

private:
    std::map<std::int32_t, std::pair<double, double>> smooth_;
};

} // namespace body_multi
