#pragma once
// One person's body tracker in multi-person shaping: the single-person tracker fed with the
// person's skeleton, visibilities, instance mask and walls, and its parameters as a named-field
// record that the roster can extend, gate, blend and carry, with the way back to the single-person
// parameter record.

#include "body/body_multi/pose_types.h"
#include "body/body_tracker.h"
#include "body/shape_params.h"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace body_multi {

struct Field {
    char kind = 'P'; // 'd' points and coordinate lists, 'P' a number, 'L' the wall pair, 'B', 'N'
    std::vector<double> values;
};

struct Params {
    std::map<std::string, Field> fields;
    double weight = 0.0;
    bool hidden = false;

    // The first value of field `name`; std::out_of_range when it is missing or empty.
    double num(const std::string& name) const;
};

// The single-person parameters of `p`: every carried member from its field, the fade from the
// weight, marked active. std::out_of_range when a field is missing or too short.
body_shape::Params toPlugin(const Params& p);

// The fade of a landmark's confidence towards the frame edges: 0 at 2 % of the longer side or more
// outside the frame, 1 as far inside, smooth between.
double landmarkEdgeFactor(Pt p, int width, int height);

class PluginTracker {
public:
    // Process-wide switches read by the roster when it configures each tracker.
    struct Options {
        bool first = false;
        bool second = false;
        bool third = false;
    };
    static Options& opts();

    PluginTracker(int width, int height) : width_(width), height_(height) { tracker_.paced = true; }

    // One observation: 33 points and visibilities, the person's full-frame mask (width x height
    // values, or anything else for no widths) and the two wall positions (NaN when unknown).
    void update(double t, std::span<const Pt> points, std::span<const double> vis, std::span<const float> mask,
                std::array<double, 2> walls);
    // Whether the next update with these points at `t` lands the person where their motion does
    // not carry them, so that the tracker follows them anew from there (false for fewer than 33).
    bool jumpsTo(double t, std::span<const Pt> points) const;
    // The person's parameters at `t`, or nothing while the tracker has none active.
    std::optional<Params> params(double t, bool fresh);

    body_shape::Tracker& tracker() noexcept { return tracker_; }
    // Raw landmark confidences for the next update only (faded towards the frame edges there).
    std::vector<double> pendingVis;

private:
    int width_;
    int height_;
    body_shape::Tracker tracker_;
};

} // namespace body_multi
