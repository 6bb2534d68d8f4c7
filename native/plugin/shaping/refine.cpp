/*
 * Turns refinement text into checked rows, and those into at most one brush entry per point. The
 * text is parsed event by event into a JV tree, parseRefine picks the usable rows out of it, and
 * refineList merges manual and automatic rows. Unusable text yields a result that is not valid,
 * while an unusable row is merely skipped. Points are stored in the rows as whole doubles, and
 * refineList casts them back, relying on the checks made during parsing.
 */
#include "shaping/refine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace face_shape {
namespace detail {

const JV* JV::get(const char* key) const {
    if (type != Object)
        return nullptr;
    for (const auto& [name, value] : obj)
        if (name == key)
            return &value;
    return nullptr;
}

namespace {

constexpr std::size_t kMaxDepth = 8;

// Builds the JV tree from the JSON library's events, keeping every member in text order.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(JV& root) : root_(root) {}

    // Each handler returns whether parsing may go on; a false stops sax_parse, which then returns
    // false itself.
    bool null() override { return put(JV{}); }
    bool boolean(bool value) override {
        JV v;
        v.type = JV::Boolean;
        v.b = value;
        return put(std::move(v));
    }
    // Integers are held as doubles, so whole numbers beyond 2^53 can lose their last digits.
    bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return number(value); }
    bool string(string_t& value) override {
        JV v;
        v.type = JV::String;
        v.s = std::move(value);
        return put(std::move(v));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JV::Object); }
    bool key(string_t& value) override {
        // The member is stored at once with a Null value, and the value event that follows finds
        // it through slot() as the last member of the open object.
        open_.back()->obj.push_back(Member{std::move(value), JV{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JV::Array); }
    bool end_array() override { return close(); }
    // Returning false reports a syntax error through the result of sax_parse instead of an
    // exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool number(double value) {
        JV v;
        v.type = JV::Number;
        v.n = value;
        return put(std::move(v));
    }
    // The slot the next value goes to, or null when it would nest too deep.
    JV* slot() {
        // The number of open containers is the depth of the value about to be placed. Inside eight
        // containers it still fits; inside nine it is refused, and the parse stops.
        if (open_.size() > kMaxDepth)
            return nullptr;
        if (open_.empty())
            return &root_;
        JV& parent = *open_.back();
        if (parent.type == JV::Array) {
            // Growing the array may move its earlier elements, but none of them is in open_ any
            // more: a container is closed before its next sibling starts.
            parent.arr.emplace_back();
            return &parent.arr.back();
        }
        return &parent.obj.back().value;
    }
    bool put(JV value) {
        JV* target = slot();
        if (!target)
            return false;
        *target = std::move(value);
        return true;
    }
    bool open(int type) {
        JV* target = slot();
        if (!target)
            return false;
        // The type is set before any child arrives, since slot() reads it to choose between a new
        // array element and the last member's value.
        target->type = type;
        open_.push_back(target);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    JV& root_;
    std::vector<JV*> open_; // containers being filled; pointers stay valid while their parent is open
};

} // namespace

bool readJson(std::string_view text, JV& out) {
    // Old content is dropped first. A failed read can leave a partly built tree, so the result
    // must be checked before out is used.
    out = JV{};
    TreeBuilder builder(out);
    return nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
}

} // namespace detail

namespace {

bool finite(const detail::JV& v) {
    return v.type == detail::JV::Number && std::isfinite(v.n);
}

// The point of a row: a whole number in the refine point set, or -1.
std::int32_t rowPoint(const detail::JV& v) {
    // Callers check with numberRow first that the value is a finite number. The range test comes
    // before the cast because casting a double outside the integer's range is undefined. 12.5 and
    // -3 both give -1.
    if (v.n != std::trunc(v.n) || v.n < 0.0 || v.n > 477.0)
        return -1;
    const auto point = static_cast<std::int32_t>(v.n);
    return isRefinePoint(point) ? point : -1;
}

// An array of at least `count` elements whose first `count` are finite numbers.
bool numberRow(const detail::JV& row, std::size_t count) {
    if (row.type != detail::JV::Array || row.arr.size() < count)
        return false;
    return std::all_of(row.arr.begin(), row.arr.begin() + static_cast<std::ptrdiff_t>(count), finite);
}

} // namespace

Refine parseRefine(std::string_view text) {
    Refine refine;
    if (text.empty())
        return refine;
    detail::JV root;
    if (!detail::readJson(text, root) || root.type != detail::JV::Object)
        return refine;
    const detail::JV* v = root.get("v");
    if (!v || v->type != detail::JV::Number || v->n != 1.0)
        return refine;
    refine.valid = true;
    const detail::JV* on = root.get("on");
    // Only a literal false switches refinement off; a missing or non-boolean "on" counts as on.
    refine.on = !on || on->type != detail::JV::Boolean || on->b;

    if (const detail::JV* manual = root.get("manual"); manual && manual->type == detail::JV::Array) {
        for (const detail::JV& row : manual->arr) {
            if (!numberRow(row, 5))
                continue;
            const std::int32_t point = rowPoint(row.arr[0]);
            if (point < 0)
                continue;
            const double r = std::clamp(row.arr[3].n, 0.057, 0.4);
            const double r0 = std::clamp(row.arr[4].n, 0.2, 0.7);
            double dx = row.arr[1].n, dy = row.arr[2].n;
            // The limit uses r and r0 after clamping. With r = 0.4 and r0 = 0.5 it is 0.45 * 0.5 *
            // 0.4 = 0.09, so an offset of (0.12, 0.16), length 0.2, is scaled by 0.45 to (0.054,
            // 0.072).
            const double limit = 0.45 * (1.0 - r0) * r;
            const double length = std::hypot(dx, dy);
            if (length > limit) {
                dx *= limit / length;
                dy *= limit / length;
            }
            refine.manual.push_back({static_cast<double>(point), dx, dy, r, r0});
        }
    }

    if (const detail::JV* automatic = root.get("auto"); automatic && automatic->type == detail::JV::Object) {
        const detail::JV* mode = automatic->get("mode");
        if (mode && mode->type == detail::JV::String && (mode->s == "L2R" || mode->s == "R2L"))
            refine.mode = mode->s;
        const detail::JV* amt = automatic->get("amt");
        // A missing or non-finite amount becomes 0, which makes refineList pass over the automatic
        // rows.
        refine.amt = amt && finite(*amt) ? std::clamp(amt->n, 0.0, 1.0) : 0.0;
        if (const detail::JV* list = automatic->get("list"); list && list->type == detail::JV::Array) {
            for (const detail::JV& row : list->arr) {
                if (!numberRow(row, 3))
                    continue;
                const std::int32_t point = rowPoint(row.arr[0]);
                if (point >= 0)
                    refine.autoRows.push_back({static_cast<double>(point), row.arr[1].n, row.arr[2].n});
            }
        }
        if (refine.autoRows.empty())
            refine.mode.clear();
    }
    return refine;
}

std::vector<RefineEntry> refineList(const Refine& refine) {
    std::vector<RefineEntry> list;
    if (!refine.valid || !refine.on)
        return list;
    // Maps a point to its index in list, so a later row for it is merged in place and the order of
    // first appearance is kept.
    std::map<std::int32_t, std::size_t> position;
    for (const auto& row : refine.manual) {
        // The negated comparison also skips NaN offsets.
        if (!(std::fabs(row[1]) + std::fabs(row[2]) > 0.000001))
            continue;
        const RefineEntry entry{static_cast<std::int32_t>(row[0]), row[1], row[2], row[3], row[4], false};
        const auto [it, added] = position.emplace(entry.point, list.size());
        if (added)
            list.push_back(entry);
        else
            list[it->second] = entry;
    }
    if (refine.amt > 0.0) {
        for (const auto& row : refine.autoRows) {
            const double ax = refine.amt * row[1], ay = refine.amt * row[2];
            if (std::fabs(ax) + std::fabs(ay) < 0.000001)
                continue;
            const auto point = static_cast<std::int32_t>(row[0]);
            const auto [it, added] = position.emplace(point, list.size());
            if (added) {
                list.push_back({point, ax, ay, kRefineAutoBrush[0], kRefineAutoBrush[1], true});
            } else {
                // The entry may come from a manual row or from an earlier automatic one, and it
                // keeps its radius and plateau share. A manual dx of 0.03 with an automatic 0.04
                // at amt 0.5 becomes 0.05.
                RefineEntry& entry = list[it->second];
                entry.dx += ax;
                entry.dy += ay;
                entry.noLimit = true;
            }
        }
    }
    return list;
}

} // namespace face_shape
