// The cross-fade of two point-control face-shaping texts (declared in profile_blend.h).
#include "profiles/profile_blend.h"

#include "studio/settings/face_refine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace orvane::anchor {

namespace {

using nlohmann::json;

// Columns 1 to 4 of a manual row. Column 0, the point number, is the key in PointTable.
struct ManualRow {
    double dx = 0, dy = 0, r = 0, r0 = 0;
};

// Points in order of first appearance with their values.
template <class Row>
struct PointTable {
    // The map sorts by point number, so this vector alone remembers the input sequence. Add points
    // through at(), which keeps the two in step.
    std::vector<int64_t> order;
    std::map<int64_t, Row> rows;

    // Returns the point's row, created with zeros on first use, so callers can either overwrite it
    // or add to it. A repeated point reuses its row and keeps its first position.
    Row& at(int64_t point) {
        const auto [it, added] = rows.try_emplace(point);
        if (added)
            order.push_back(point);
        return it->second;
    }
};

// The parsed text when it passes the point-control check; an empty text is an empty object.
std::optional<json> readRefine(const std::string& text) {
    if (text.empty())
        return json::object();
    // Failed validation and failed parsing both end as nullopt, so blendRefine sees one kind of
    // unreadable text and no exception leaves here.
    try {
        validateFaceRefine(text);
        return json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing or non-boolean "on" counts as off, which covers the empty object that readRefine makes
// from an empty text.
bool isOn(const json& side) {
    const auto on = side.find("on");
    return on != side.end() && on->is_boolean() && on->get<bool>();
}

json offAuto() {
    return {{"mode", ""}, {"list", json::array()}, {"amt", 0}};
}

// Merges the manual rows over the union of both point sets, from's points first and then those
// only to has. A side that is off is not read at all, so its points fade as if absent.
json blendManual(const json& from, bool fromOn, const json& to, bool toOn, double x) {
    PointTable<ManualRow> a;
    PointTable<ManualRow> b;
    const auto read = [](const json& side, PointTable<ManualRow>& table) {
        for (const json& row : side.at("manual"))
            table.at(row[0].get<int64_t>()) = {row[1].get<double>(), row[2].get<double>(), row[3].get<double>(),
                                               row[4].get<double>()};
    };
    if (fromOn)
        read(from, a);
    if (toOn)
        read(to, b);
    std::vector<int64_t> order = a.order;
    for (const int64_t point : b.order)
        if (!a.rows.contains(point))
            order.push_back(point);

    json rows = json::array();
    for (const int64_t point : order) {
        const auto inA = a.rows.find(point);
        const auto inB = b.rows.find(point);
        ManualRow row;
        if (inA == a.rows.end()) {
            // A point on one side only fades its shift and keeps its radii. With x = 0.25, a shift
            // of 0.4 found only in to gives 0.1, and one found only in from gives 0.3.
            const ManualRow& t = inB->second;
            row = {x * t.dx, x * t.dy, t.r, t.r0};
        } else if (inB == b.rows.end()) {
            const ManualRow& f = inA->second;
            row = {(1 - x) * f.dx, (1 - x) * f.dy, f.r, f.r0};
        } else {
            const ManualRow& f = inA->second;
            const ManualRow& t = inB->second;
            const auto mix = [x](double p, double q) { return p + (q - p) * x; };
            row = {mix(f.dx, t.dx), mix(f.dy, t.dy), mix(f.r, t.r), mix(f.r0, t.r0)};
        }
        rows.push_back(json::array({point, row.dx, row.dy, row.r, row.r0}));
    }
    return rows;
}

json withAmount(json automatic, double amount) {
    automatic["amt"] = std::clamp(amount, 0.0, 1.0);
    return automatic;
}

json blendAuto(const json& a, const json& b, double x) {
    const std::string modeA = a.at("mode").get<std::string>();
    const std::string modeB = b.at("mode").get<std::string>();
    const double amountA = a.at("amt").get<double>();
    const double amountB = b.at("amt").get<double>();
    // With one shared mode the shifts can be added point by point. Each side is weighted by its
    // share of the fade times its own amount, so the result carries amt 1. At x = 0.25, a shift of
    // 0.1 at amount 0.8 and one of 0.2 at amount 0.4 give 0.06 + 0.02 = 0.08.
    if (modeA == modeB && !modeA.empty()) {
        struct Shift {
            double dx = 0, dy = 0;
        };
        PointTable<Shift> sums;
        const auto add = [&](const json& list, double weight) {
            for (const json& row : list) {
                Shift& shift = sums.at(row[0].get<int64_t>());
                shift.dx += row[1].get<double>() * weight;
                shift.dy += row[2].get<double>() * weight;
            }
        };
        add(a.at("list"), (1 - x) * amountA);
        add(b.at("list"), x * amountB);
        json list = json::array();
        for (const int64_t point : sums.order)
            list.push_back(json::array({point, sums.rows[point].dx, sums.rows[point].dy}));
        return {{"mode", modeA}, {"list", std::move(list)}, {"amt", 1}};
    }
    if (modeA.empty())
        return withAmount(b, x * amountB);
    // Two different modes cannot be summed, so the first fades out fully by the midpoint and the
    // second then fades in. At x = 0.25 from has half its amount, at 0.5 to starts from zero, and
    // at 0.75 it has half.
    if (!modeB.empty())
        return x < 0.5 ? withAmount(a, (1 - 2 * x) * amountA) : withAmount(b, (2 * x - 1) * amountB);
    return withAmount(a, (1 - x) * amountA);
}

} // namespace

std::string blendRefine(const std::string& from, const std::string& to, double x) {
    // Written so that NaN, like any negative value, becomes 0.
    x = x > 0 ? std::min(x, 1.0) : 0.0;
    // Equal texts are returned before any parsing, so they come back unchanged even if they would
    // not validate.
    if (x >= 1 || from == to)
        return to;
    // When no blend can be made the shape jumps once, at the midpoint, instead of fading.
    const std::string& fallback = x < 0.5 ? from : to;
    try {
        const std::optional<json> a = readRefine(from);
        const std::optional<json> b = readRefine(to);
        if (!a || !b)
            return fallback;
        const bool aOn = isOn(*a);
        const bool bOn = isOn(*b);
        if (!aOn && !bOn)
            return to;
        json manual = blendManual(*a, aOn, *b, bOn, x);
        // A side that is off is replaced by an empty mode with amount 0, so whatever its "auto"
        // still holds does not enter the blend.
        json automatic = blendAuto(aOn ? a->at("auto") : offAuto(), bOn ? b->at("auto") : offAuto(), x);
        // A union of points can be longer than either input, so the row limit has to be tested
        // again on the merged lists.
        if (manual.size() > kFaceRefineMaxRows || automatic.at("list").size() > kFaceRefineMaxRows)
            return fallback;
        const json result = {{"v", 1}, {"on", true}, {"manual", std::move(manual)}, {"auto", std::move(automatic)}};
        std::string text = result.dump();
        // The blended text must pass the same check as the inputs. A failure throws and ends in
        // the fallback below.
        validateFaceRefine(text);
        return text;
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace orvane::anchor
