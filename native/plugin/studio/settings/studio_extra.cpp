/*
 * Checks, compares and converts the extra grade block between its struct and its JSON text. One
 * table of member pointers drives the nine plain numbers through validation, comparison, the
 * neutral test, writing and reading, so those paths cannot disagree on a field or range. Decoding
 * first settles the shape of the text, then fills a struct and runs the same validation that
 * serializing runs before it writes. Failures leave through fail, and a half-filled struct is
 * never returned.
 */
#include "studio/settings/studio_extra.h"

#include "shared/json/strict_json.h"
#include "studio/settings/fail.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvane {

namespace {

using nlohmann::json;

// A valid block nests numbers four deep (object, curves, curve, point); anything deeper is not
// the format, and the bound keeps hostile text from nesting arbitrarily.
constexpr int kMaxEnclosing = 8;

constexpr const char* kRangeMessage = "V4.4 参数必须为范围内有限数值";
constexpr const char* kCurveMessage = "V4.4 曲线必须有限、x严格递增且保留端点";
constexpr const char* kInvalidJsonMessage = "V4.4 JSON 格式错误：";

// Thirteen names: the nine adjustments, two colours, the curves and the version. A field added to
// the adjustment table must be named here as well, or checkKeys rejects the text that
// serializeStudioExtra writes.
constexpr std::string_view kKeys[] = {"addColor",    "brightness",    "contrast", "curves",     "gamma",
                                      "hueShift",    "multiplyColor", "opacity",  "saturation", "sharpness",
                                      "temperature", "tint",          "version"};

// Ties a JSON name to a struct member and its inclusive range.
struct Adjustment {
    const char* key;
    double StudioExtra::*field;
    double low;
    double high;
};

// The nine doubles in field order, with their ranges.
constexpr Adjustment kAdjustments[] = {
    {"gamma", &StudioExtra::gamma, -1, 1},
    {"contrast", &StudioExtra::contrast, -1, 1},
    {"brightness", &StudioExtra::brightness, -1, 1},
    {"saturation", &StudioExtra::saturation, -1, 1},
    {"temperature", &StudioExtra::temperature, -1, 1},
    {"tint", &StudioExtra::tint, -1, 1},
    {"hueShift", &StudioExtra::hueShift, -180, 180},
    {"sharpness", &StudioExtra::sharpness, 0, 1},
    {"opacity", &StudioExtra::opacity, 0, 1},
};

// Infinity and NaN fail here, even where a range test alone would be inconclusive.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool unitLevel(double value) {
    return within(value, 0, 1);
}

json parse(std::string_view text) {
    try {
        return orvane_json::parseStrict(text, kMaxEnclosing);
    } catch (const orvane_json::StrictError& e) {
        // Separates a repeated field from the remaining strict failure, which is reported as
        // nesting beyond the limit.
        if (e.kind() == orvane_json::StrictFailure::DuplicateKey)
            fail("V4.4 JSON 含重复字段");
        fail(std::string(kInvalidJsonMessage) + "嵌套层数超出限制");
    } catch (const json::exception& e) {
        fail(std::string(kInvalidJsonMessage) + e.what());
    }
}

// Checks the type only; the ranges of the adjustments are left to validateStudioExtra. checkKeys
// must have run, because at throws nlohmann's own exception for a missing key.
double readNumber(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_number())
        fail("V4.4 参数缺失或数值类型错误");
    return value.get<double>();
}

uint32_t readColor(const json& object, const char* key) {
    const double value = readNumber(object, key);
    // Comes before the cast, since converting a double outside the target range to uint32_t is
    // undefined.
    if (!within(value, 0, 4294967295.0))
        fail(kRangeMessage);
    // Accepts 255.0 as well as 255, but not 255.5.
    if (value != std::trunc(value))
        fail("ABGR 颜色必须为32位无符号整数");
    return static_cast<uint32_t>(value);
}

// Looks at shape only, and bounds the point count before reserving memory. Order, end points and
// the 0..1 range are checked once all five curves are read.
Curve readCurve(const json& value) {
    if (!value.is_array() || value.size() > kCurveMaxPoints)
        fail("V4.4 曲线点格式错误");
    Curve curve;
    curve.reserve(value.size());
    for (const json& point : value) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            fail("V4.4 曲线点必须为[x,y]有限数值");
        curve.push_back({point[0].get<double>(), point[1].get<double>()});
    }
    return curve;
}

void checkKeys(const json& value) {
    // With the right number of members and each name known, none can be missing, because an object
    // holds distinct keys.
    if (!value.is_object() || value.size() != std::size(kKeys))
        fail("V4.4 JSON 字段必须完整");
    for (const auto& member : value.items())
        if (std::find(std::begin(kKeys), std::end(kKeys), member.key()) == std::end(kKeys))
            fail("V4.4 JSON 含未知字段");
}

void checkVersion(const json& version) {
    // Unlike the colours, the version must be written as an integer: 1.0 is refused here.
    if (!version.is_number_integer())
        fail("V4.4 JSON 版本类型错误");
    // nlohmann stores signed and unsigned integers as separate types, so the value is read in the
    // type it has.
    const bool one = version.is_number_unsigned() ? version.get<uint64_t>() == 1 : version.get<int64_t>() == 1;
    if (!one)
        fail("V4.4 JSON 版本不支持");
}

} // namespace

Curves StudioExtra::identityCurves() {
    Curves curves;
    for (Curve& curve : curves)
        curve = {{0, 0}, {1, 1}};
    return curves;
}

StudioExtra studioDefaults() {
    return StudioExtra{};
}

bool validCurve(const Curve& curve) {
    // Must come first, as front and back need at least one point.
    if (curve.size() < kCurveMinPoints || curve.size() > kCurveMaxPoints)
        return false;
    if (curve.front().x != 0 || curve.back().x != 1 || !unitLevel(curve.front().y))
        return false;
    // Starts at 1 because the first point was checked above. Two points sharing x = 0.5 fail on
    // the second one, and this strict rise keeps the interpolation in curveValue from dividing by
    // zero.
    for (size_t i = 1; i < curve.size(); ++i) {
        const CurvePoint& point = curve[i];
        if (!unitLevel(point.x) || !unitLevel(point.y) || !(point.x > curve[i - 1].x))
            return false;
    }
    return true;
}

bool sameCurve(const Curve& a, const Curve& b) {
    // The four-iterator form of std::equal also compares lengths, so a curve that is a prefix of
    // another is not the same.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CurvePoint& p, const CurvePoint& q) { return p.x == q.x && p.y == q.y; });
}

bool identityCurve(const Curve& curve) {
    // Points on the diagonal with straight lines between them leave every input as it is. An empty
    // curve passes too, which is why neutralStudioExtra also asks validCurve.
    return std::all_of(curve.begin(), curve.end(), [](const CurvePoint& p) { return p.x == p.y; });
}

void validateStudioExtra(const StudioExtra& extra) {
    // The two colours are not looked at here; readColor bounds them when they come from text.
    for (const Adjustment& adjustment : kAdjustments)
        if (!within(extra.*adjustment.field, adjustment.low, adjustment.high))
            fail(kRangeMessage);
    for (const Curve& curve : extra.curves)
        if (!validCurve(curve))
            fail(kCurveMessage);
}

bool sameStudioExtra(const StudioExtra& a, const StudioExtra& b) {
    // Compares exactly, without tolerance, and a NaN on either side makes the blocks differ.
    for (const Adjustment& adjustment : kAdjustments)
        if (!(a.*adjustment.field == b.*adjustment.field))
            return false;
    if (a.multiplyColor != b.multiplyColor || a.addColor != b.addColor)
        return false;
    for (size_t k = 0; k < kCurveCount; ++k)
        if (!sameCurve(a.curves[k], b.curves[k]))
            return false;
    return true;
}

bool neutralStudioExtra(const StudioExtra& extra) {
    for (const Adjustment& adjustment : kAdjustments) {
        // Opacity is the one adjustment that rests at 1; the other eight rest at 0.
        const double neutral = adjustment.field == &StudioExtra::opacity ? 1.0 : 0.0;
        if (!(extra.*adjustment.field == neutral))
            return false;
    }
    // White leaves a product unchanged and black a sum. The alpha byte has to match too, so an
    // addColor of 0 does not count as neutral.
    if (extra.multiplyColor != 0xFFFFFFFFu || extra.addColor != 0xFF000000u)
        return false;
    return std::all_of(extra.curves.begin(), extra.curves.end(),
                       [](const Curve& curve) { return validCurve(curve) && identityCurve(curve); });
}

std::string serializeStudioExtra(const StudioExtra& extra) {
    // Runs before writing because nlohmann dumps NaN and infinity as null, which readNumber would
    // then refuse.
    validateStudioExtra(extra);
    json object = json::object();
    for (const Adjustment& adjustment : kAdjustments)
        object[adjustment.key] = extra.*adjustment.field;
    object["multiplyColor"] = extra.multiplyColor;
    object["addColor"] = extra.addColor;
    json curves = json::array();
    for (const Curve& curve : extra.curves) {
        json points = json::array();
        for (const CurvePoint& point : curve)
            points.push_back(json::array({point.x, point.y}));
        curves.push_back(std::move(points));
    }
    object["curves"] = std::move(curves);
    // Written as an unsigned integer, the form checkVersion accepts.
    object["version"] = 1u;
    // nlohmann's object keeps its members sorted by key, which is the order the format demands.
    return object.dump();
}

StudioExtra decodeStudioExtra(std::string_view text) {
    // Empty text stands for the default block and is not an error.
    if (text.empty())
        return studioDefaults();
    if (text.size() > kStudioExtraMaxText)
        fail("V4.4 参数文本超出大小限制");
    const json value = parse(text);
    // Every lookup below relies on this check for the presence of its key.
    checkKeys(value);
    checkVersion(value.at("version"));
    StudioExtra extra = studioDefaults();
    for (const Adjustment& adjustment : kAdjustments)
        extra.*adjustment.field = readNumber(value, adjustment.key);
    extra.multiplyColor = readColor(value, "multiplyColor");
    extra.addColor = readColor(value, "addColor");
    const json& curves = value.at("curves");
    // The count is confirmed before the loop indexes the array.
    if (!curves.is_array() || curves.size() != kCurveCount)
        fail("V4.4 必须含五条独立曲线");
    for (size_t k = 0; k < kCurveCount; ++k)
        extra.curves[k] = readCurve(curves[k]);
    // Applies the ranges and curve rules that the readers above leave open, so a decoded block can
    // be serialized again.
    validateStudioExtra(extra);
    return extra;
}

} // namespace orvane
