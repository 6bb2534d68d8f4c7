// Slider conversion: one entry per slider, range, app number, curve, clamp, then the setting keys
// with sums, averages and a last clamp into every key's range.
#include "douyin/slider_convert.h"

#include "douyin/number_text.h"
#include "douyin/preset_text.h"
#include "douyin/slider_map.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace ov::line_a::douyin::detail {

namespace {

// Every face shape key starts with this prefix: CardWriter puts it on, isBiFace takes it off, and
// clampAll uses it to tell face shape keys from the "_strength" keys of the other families.
constexpr std::string_view kFaceShape = "face_shape_";

// Face shape names whose values may be negative.
const std::set<std::string_view>& biFaceNames() {
    // These names must cover the target of each FaceShape row that allows negative values. If one
    // were left out, clampAll would raise its negative result to 0 although the row let it
    // through.
    static const std::set<std::string_view> names = {
        "small",      "thin",     "narrow",    "jawline",     "jawbone",   "cheekbone", "short",      "vface",
        "chin",       "lower",    "middle",    "upper",       "hairline",  "eyedist",   "eyeheight",  "eyetilt",
        "noseheight", "nosesize", "mouthsize", "mouthheight", "mouthtilt", "lips",      "browheight", "browdist",
        "browpeak",   "browtilt", "forehead",  "temple",      "lowerlid",  "noserot",   "mlip",       "browthick"};
    return names;
}

// Targets whose sliders are averaged instead of added.
bool averaged(std::string_view target) {
    // The rows sharing one of these targets must agree in family and twoSided, because setAverage
    // forms the keys from the group's first row alone.
    return target == "lips" || target == "eyecorner" || target == "small_head";
}

// Key prefixes whose values may not go below 0.
bool zeroFloor(std::string_view key) {
    static constexpr std::string_view prefixes[] = {"clarity_",  "teeth_",  "undereye_", "shine_", "uniform_",
                                                    "deyellow_", "degray_", "cool_",     "warm_",  "pink_"};
    for (std::string_view prefix : prefixes)
        if (key.starts_with(prefix))
            return true;
    return false;
}

// Keeps one entry per slider: the first one's place, the preferred one's content (an entry with
// useInfo over one without, else the greater resource number).
std::vector<Entry> onePerSlider(const std::vector<Entry>& entries) {
    std::vector<Entry> kept;
    std::map<std::string, size_t> place;
    for (const Entry& entry : entries) {
        // The map holds an index into kept, not a pointer, because kept may move its elements as
        // it grows. For a repeated slider emplace changes nothing and returns the index of the
        // entry already held.
        const auto [it, added] = place.emplace(entry.slider, kept.size());
        if (added) {
            kept.push_back(entry);
            continue;
        }
        Entry& held = kept[it->second];
        if ((entry.useInfo && !held.useInfo) || (entry.useInfo == held.useInfo && bigGreater(entry.item, held.item)))
            held = entry;
    }
    return kept;
}

// The curve's value at x, by straight lines between its points and flat beyond its ends.
double along(const std::vector<std::pair<double, double>>& points, double x) {
    // points must not be empty. readCurves stores a curve only when it has at least two points,
    // sorted by x.
    if (x <= points.front().first)
        return points.front().second;
    for (size_t i = 1; i < points.size(); ++i) {
        if (x <= points[i].first) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            const double span = x1 - x0 == 0 ? 1 : x1 - x0;
            // The earlier checks failed for x0, so x lies above x0 and at most at x1. With the
            // points (0.5, 40) and (1, 100), x = 0.75 gives 40 + 0.25 * 60 / 0.5 = 70.
            return y0 + (x - x0) * (y1 - y0) / span;
        }
    }
    return points.back().second;
}

// The filter value of interface number v for row: curve (mirrored when it was only measured for
// positive positions), or v itself without one.
double calibrated(const Tables& tables, const MapRow& row, double v) {
    // Curve positions are hundredths of the interface number, while the curve's results are
    // already on the filter's scale of 100, so only x is divided.
    const double x = v / 100;
    const auto curve = tables.curves.find(row.key);
    if (curve == tables.curves.end())
        return 100 * x;
    const auto& points = curve->second;
    bool measuredNegative = false;
    for (const auto& point : points)
        measuredNegative = measuredNegative || point.first < 0;
    if (x >= 0 || measuredNegative)
        return along(points, x);
    // With only the points (0, 0) and (1, 80), v = -50 becomes -along(0.5) = -40. Reading the
    // curve at -0.5 directly would give the flat value of its first point, here 0.
    return -along(points, -x);
}

class CardWriter {
public:
    explicit CardWriter(Card& card) : card_(card) {}

    void add(const std::string& key, double z) {
        // The first write creates the key and later ones add to it, so several sliders can feed
        // one setting. The sum may leave the key's range until clampAll runs.
        const auto [it, added] = card_.values.emplace(key, z);
        if (!added) {
            it->second += z;
            card_.notes.push_back(key + " 有两项都写，已相加");
        }
    }

    void write(const MapRow& row, double z) {
        const std::string target = row.target;
        if (row.family == MapFamily::Look) {
            // A look needs its switch, its mode and its strength together. Foundation_ALL, for
            // example, sets look_mode to 2 and adds to cool_strength.
            card_.values["look_enabled"] = 1;
            card_.values["look_mode"] = target == "warm" ? 1 : target == "cool" ? 2 : 3;
            add(target + "_strength", z);
        } else if (row.family != MapFamily::FaceShape) {
            card_.values[target + "_enabled"] = 1;
            add(target + "_strength", z);
        } else if (row.side != 0) {
            // A one-sided slider adds to the same key as the two-sided ones. Face_all at 30 and
            // Face_all_live_left at 10 give face_shape_thin_l 40 and face_shape_thin_r 30.
            add(std::string(kFaceShape) + target + "_" + row.side, z);
        } else if (row.twoSided) {
            add(std::string(kFaceShape) + target + "_l", z);
            add(std::string(kFaceShape) + target + "_r", z);
        } else {
            add(std::string(kFaceShape) + target, z);
        }
    }

    void setAverage(const MapRow& row, double mean) {
        const std::string target = row.target;
        if (row.family != MapFamily::FaceShape) {
            // Assigning instead of adding is enough here: averaged targets never pass through
            // write, and each has one group, so the keys hold no earlier value.
            card_.values[target + "_enabled"] = 1;
            card_.values[target + "_strength"] = mean;
        } else if (row.twoSided) {
            card_.values[std::string(kFaceShape) + target + "_l"] = mean;
            card_.values[std::string(kFaceShape) + target + "_r"] = mean;
        } else {
            card_.values[std::string(kFaceShape) + target] = mean;
        }
    }

    void clampAll() {
        for (auto& [key, value] : card_.values) {
            // Switches and the look mode are not strengths, so the range limits do not concern
            // them.
            if (key.ends_with("_enabled") || key == "look_mode")
                continue;
            double floor = -100;
            if (key.starts_with(kFaceShape))
                floor = isBiFace(key) ? -100 : 0;
            else if (zeroFloor(key))
                floor = 0;
            // Single values were already limited per row, but sums were not: Face_all at 80 and
            // Boy_Face at 60 leave 140 in both thin keys, and each is cut to 100 with its own
            // note.
            const double clamped = std::max(floor, std::min(value, 100.0));
            if (clamped != value)
                card_.notes.push_back(key + " 相加后超出范围，截成 " + formatG(clamped));
            value = clamped;
        }
    }

private:
    Card& card_;
};

// Running total for one averaged target; first is the row that setAverage later takes the key
// names from.
struct AverageGroup {
    const MapRow* first;
    double sum = 0;
    int count = 0;
};

} // namespace

bool isBiFace(std::string_view key) {
    if (key.starts_with(kFaceShape))
        key.remove_prefix(kFaceShape.size());
    // The side suffix goes after the prefix, so "face_shape_thin_l" is looked up as "thin". The
    // size check keeps a bare "_l" from shrinking to an empty name.
    if (key.size() > 2 && (key.ends_with("_l") || key.ends_with("_r")))
        key.remove_suffix(2);
    return biFaceNames().contains(key);
}

// Each slider passes through range, interface number, curve and rounding. Sums are written during
// the loop, averages after it, and clampAll runs last because only then is each key's total final.
// With a range of -50 to 50 and no curve, a stored 0.75 becomes 25 and is written as 25 for a row
// of sign 1.
Card toOrvane(const RawSet& raw, const Tables& tables) {
    Card card;
    card.name = raw.name;
    card.current = raw.current;
    CardWriter writer(card);
    std::vector<std::pair<std::string, AverageGroup>> groups; // in the order of their first entry

    for (const Entry& entry : onePerSlider(raw.entries)) {
        const MapRow* row = findRow(entry.slider);
        if (!row) {
            card.unknown.push_back(entry.slider);
            continue;
        }
        // A NaN or infinite position is dropped without a note, before it can reach the sums.
        if (!std::isfinite(entry.value))
            continue;
        double minimum = 0;
        double maximum = 0;
        bool borrowed = false;
        if (!rangeOf(tables, entry.item, entry.slider, minimum, maximum, borrowed)) {
            card.unsupported.push_back(std::string(row->label) + "（这个版本的范围不认识）");
            continue;
        }
        // The stored position is a fraction of the range: 0.6 in 20 to 70 gives 50.
        double v = (maximum - minimum) * entry.value + minimum;
        if (borrowed)
            card.notes.push_back(std::string(row->label) + " 的素材号不在目录里，按同名滑块的范围换算，请核对");
        // A slider at rest can miss 0 slightly, as 0.5001 does in -50 to 50 (0.01). Without this
        // step a slider without a target would then be listed as unsupported.
        if (std::fabs(v) < 0.05)
            v = 0;
        if (entry.hasAbs) {
            // An interface number of 0 is believed only for a position at (almost) 0, or at the
            // middle of a range that reaches below 0.
            const bool agrees = std::fabs(entry.absVal - v) <= 1.5;
            // In a range of 0 to 100, position 0.6 with a written 0 keeps the computed 60, while a
            // written 45 replaces it. At position 0 in -50 to 50 a written 0 is believed and
            // replaces -50.
            const bool doubtfulZero = entry.absVal == 0 && std::fabs(entry.value) >= 0.001 &&
                                      (minimum >= 0 || std::fabs(entry.value - 0.5) >= 0.001);
            if (!agrees && !doubtfulZero) {
                v = entry.absVal;
                card.notes.push_back(std::string(row->label) + "：以直播伴侣写下的界面数 " + formatG(entry.absVal) +
                                     " 为准");
            }
        }
        // This comes after the range lookup, so a switched-off slider with an unknown range is
        // still reported.
        if (!entry.enabled)
            continue;
        if (!row->target) {
            // A slider the filter has no setting for is worth reporting only when the user had
            // moved it.
            if (v != 0)
                card.unsupported.push_back(row->label);
            continue;
        }

        // The sign turns the value before the limits apply, so floor and ceiling refer to the
        // filter's direction. fd_nose_size at 30 without a curve becomes -30.
        double y = calibrated(tables, *row, v) * row->sign;
        const double floor = row->allowsNegative ? -100 : 0;
        if (y < floor)
            y = floor;
        if (y > 100) {
            card.notes.push_back(std::string(row->label) + " 超过 100 截成 100（原值 " + formatG(std::floor(y + 0.5)) +
                                 "）");
            y = 100;
        }
        // Halves round upward for negative values too: 2.5 gives 3 and -2.5 gives -2.
        const double z = std::floor(y + 0.5);

        // This stands before the zero check so that a slider at 0 still counts: eye corners at 40
        // and 0 average to 20, not 40.
        if (averaged(row->target)) {
            auto group =
                std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == row->target; });
            if (group == groups.end())
                group = groups.insert(groups.end(), {row->target, AverageGroup{row}});
            group->second.sum += z;
            ++group->second.count;
            continue;
        }
        // A zero writes nothing, so it neither switches a setting on nor causes a note about two
        // sliders sharing a key.
        if (z != 0)
            writer.write(*row, z);
    }

    for (const auto& [target, group] : groups) {
        // A group is created together with its first value, so count is at least 1.
        const double mean = std::floor(group.sum / group.count + 0.5);
        if (mean != 0)
            writer.setAverage(*group.first, mean);
    }
    writer.clampAll();
    // The switch only adds a note; the values converted above stay in the card.
    if (!raw.beautyOn)
        card.notes.push_back("这套的美颜总开关在直播伴侣里是关的");
    if (!raw.bodyOn)
        card.notes.push_back("这套的美体总开关在直播伴侣里是关的（美体项不导入）");
    if (!raw.note.empty())
        card.notes.push_back(raw.note);
    return card;
}

} // namespace ov::line_a::douyin::detail
