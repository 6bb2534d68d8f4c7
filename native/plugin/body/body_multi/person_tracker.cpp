// The per-person tracker adapter and the named-field parameter record.

#include "body/body_multi/person_tracker.h"

#include "body/body_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

using BP = body_shape::Params;
using body_shape::V2;

// Ties a field name to the member it carries. toPlugin and PluginTracker::params both walk these
// tables, so an entry added here travels in both directions.
struct PointField {
    const char* name;
    V2 BP::*member;
};
constexpr PointField kPoints[] = {
    {"n", &BP::neck},       {"down", &BP::down},       {"across", &BP::across},     {"ls", &BP::shoulderL},
    {"rs", &BP::shoulderR}, {"head", &BP::headAnchor}, {"head_c", &BP::headCenter}, {"hd", &BP::headDown},
};

struct NumberField {
    const char* name;
    float BP::*member;
};
constexpr NumberField kNumbers[] = {
    {"s", &BP::scale},  {"L", &BP::torso},  {"frontal", &BP::frontal},    {"hip_vis", &BP::hipVis},
    {"ha", &BP::headA}, {"hb", &BP::headB}, {"head_gate", &BP::headGate}, {"shoulder_gate", &BP::shoulderGate},
};

// Replaces the field's kind and values with `count` array elements starting at `from`. The range
// is not checked, so from + count must not exceed N.
template <std::size_t N>
void putList(Params& out, const char* name, char kind, const std::array<float, N>& values, std::size_t from,
             std::size_t count) {
    Field& f = out.fields[name];
    f.kind = kind;
    f.values.assign(values.begin() + static_cast<std::ptrdiff_t>(from),
                    values.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The returned reference points into `p` and is valid only while that field stays in place. Longer
// lists are accepted, and callers read just the leading values they asked for.
const std::vector<double>& valuesOf(const Params& p, const char* name, std::size_t atLeast) {
    const std::vector<double>& values = p.fields.at(name).values;
    if (values.size() < atLeast)
        throw std::out_of_range(std::string("field ") + name + " has too few values");
    return values;
}

template <std::size_t N>
void takeList(const Params& p, const char* name, std::array<float, N>& into, std::size_t from, std::size_t count) {
    const auto& values = valuesOf(p, name, count);
    for (std::size_t i = 0; i < count; ++i)
        into[from + i] = static_cast<float>(values[i]);
}

} // namespace

// The distance to the nearest edge, negative outside, is mapped to 0..1 and smoothed. In a 1000 x
// 500 frame l is 20: a point on the edge gives u = 0.5 and factor 0.5, one 10 pixels inside gives
// u = 0.75 and about 0.84.
double landmarkEdgeFactor(Pt p, int width, int height) {
    const double l = 0.02 * std::max(width, height);
    const double e = std::min({p.x, width - p.x, p.y, height - p.y});
    const double u = std::clamp((e + l) / (2.0 * l), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

double Params::num(const std::string& name) const {
    const Field& f = fields.at(name);
    if (f.values.empty())
        throw std::out_of_range("field " + name + " has no value");
    return f.values.front();
}

body_shape::Params toPlugin(const Params& p) {
    BP out;
    for (const PointField& f : kPoints) {
        const auto& v = valuesOf(p, f.name, 2);
        out.*f.member = {static_cast<float>(v[0]), static_cast<float>(v[1])};
    }
    for (const NumberField& f : kNumbers)
        out.*f.member = static_cast<float>(valuesOf(p, f.name, 1)[0]);
    // The eight widths travel as two fields: "wpos" holds elements 0 to 3 and "wneg" 4 to 7.
    // PluginTracker::params splits them the same way, so both places must change together.
    takeList(p, "wpos", out.widths, 0, 4);
    takeList(p, "wneg", out.widths, 4, 4);
    takeList(p, "wall", out.walls, 0, 2);
    takeList(p, "wall_k", out.wallGates, 0, 2);
    takeList(p, "arm_gate", out.armGates, 0, 4);
    const auto& arm = valuesOf(p, "arm", 8);
    // The order must match the one in which PluginTracker::params writes "arm": x then y of each
    // joint, so values 4 and 5 are the right elbow.
    V2* joints[] = {&out.elbowL, &out.wristL, &out.elbowR, &out.wristR};
    for (std::size_t i = 0; i < 4; ++i)
        *joints[i] = {static_cast<float>(arm[2 * i]), static_cast<float>(arm[2 * i + 1])};
    // Any factor applied to the weight, such as the one for people standing behind others, reaches
    // the single-person parameters through this fade.
    out.fade = static_cast<float>(p.weight);
    out.active = true;
    return out;
}

// One function-local instance is built on the first call and handed out by reference, so a change
// made through it is seen by every later reader.
PluginTracker::Options& PluginTracker::opts() {
    static Options options;
    return options;
}

void PluginTracker::update(double t, std::span<const Pt> points, std::span<const double> vis,
                           std::span<const float> mask, std::array<double, 2> walls) {
    // The check comes before anything is consumed, so a rejected call leaves pendingVis in place
    // for the next one.
    if (points.size() != static_cast<std::size_t>(body_shape::kPosePoints) ||
        vis.size() != static_cast<std::size_t>(body_shape::kPosePoints))
        throw std::invalid_argument("person_landmarks");
    body_shape::Observation o;
    // Seconds become whole nanoseconds, 1.5 giving 1500000000. params() converts its time the same
    // way, which keeps observations and queries on one time scale.
    o.captureNs = static_cast<std::int64_t>(t * 1e9);
    o.score = 1.0f;
    o.status = body_shape::kStatusTracked;
    for (std::size_t i = 0; i < points.size(); ++i)
        o.points[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
    // Pending confidences replace `vis` only when there is one for each point; with any other
    // count `vis` is used as given, without the edge fade.
    const bool pending = pendingVis.size() == points.size();
    for (std::size_t i = 0; i < points.size(); ++i)
        o.visibility[i] =
            static_cast<float>(pending ? pendingVis[i] * landmarkEdgeFactor(points[i], width_, height_) : vis[i]);
    // Cleared even when unused, so that confidences of one frame cannot be applied to a later one.
    pendingVis.clear();
    o.walls = {static_cast<float>(walls[0]), static_cast<float>(walls[1])};

    const body_shape::Frame frame = body_shape::bodyFrame(o.points, o.visibility);
    // Negative sizes are raised to 0 before the cast, as they would otherwise turn into huge
    // unsigned values.
    const std::size_t w = static_cast<std::size_t>(std::max(0, width_));
    const std::size_t h = static_cast<std::size_t>(std::max(0, height_));
    if (mask.size() == w * h && w > 0 && h > 0) {
        o.widths = body_shape::measureWidths(frame, [&](float x, float y) -> float {
            // Positions outside the frame answer -1, which keeps them distinct from 0, a position
            // inside the frame but off the person.
            if (x < 0.0f || y < 0.0f || x >= static_cast<float>(width_) || y >= static_cast<float>(height_))
                return -1.0f;
            const long px = std::lround(x);
            const long py = std::lround(y);
            // Rounding can step past the last pixel: with width 640, x = 639.6 passes the check
            // above but rounds to 640, which would index beyond the row.
            if (px < 0 || py < 0 || px >= width_ || py >= height_)
                return 0.0f;
            return mask[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] > 0.5f ? 1.0f : 0.0f;
        });
    }
    // Works on the measured widths, so it has to run after the measurement and before the tracker
    // receives the observation.
    body_shape::excludeHandFromHipWidth(o.widths, o.points, o.visibility, frame);
    tracker_.update(o);
}

bool PluginTracker::jumpsTo(double t, std::span<const Pt> points) const {
    if (points.size() != static_cast<std::size_t>(body_shape::kPosePoints))
        return false;
    body_shape::Points p{};
    for (std::size_t i = 0; i < points.size(); ++i)
        p[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
    return tracker_.jumpsTo(p, t);
}

std::optional<Params> PluginTracker::params(double t, bool fresh) {
    // The time point is built from `t` instead of being read from the clock, so the result belongs
    // to the caller's moment.
    const auto now =
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(static_cast<std::int64_t>(t * 1e9))));
    const BP p = tracker_.params(now, fresh);
    if (!p.active)
        return std::nullopt;
    Params out;
    out.weight = static_cast<double>(p.fade);
    // The reverse of toPlugin: floats widen to double, and every field that toPlugin requires is
    // written here, so an unmodified record converts back without throwing.
    for (const PointField& f : kPoints) {
        const V2 v = p.*f.member;
        out.fields[f.name] = Field{'d', {static_cast<double>(v.x), static_cast<double>(v.y)}};
    }
    for (const NumberField& f : kNumbers)
        out.fields[f.name] = Field{'P', {static_cast<double>(p.*f.member)}};
    putList(out, "wpos", 'd', p.widths, 0, 4);
    putList(out, "wneg", 'd', p.widths, 4, 4);
    putList(out, "wall", 'L', p.walls, 0, 2);
    putList(out, "wall_k", 'L', p.wallGates, 0, 2);
    putList(out, "arm_gate", 'd', p.armGates, 0, 4);
    Field& arm = out.fields["arm"];
    arm.kind = 'd';
    for (const V2& joint : {p.elbowL, p.wristL, p.elbowR, p.wristR}) {
        arm.values.push_back(static_cast<double>(joint.x));
        arm.values.push_back(static_cast<double>(joint.y));
    }
    return out;
}

} // namespace body_multi
