// Loading of the range table and calibration curves, and the range lookup with its fallbacks.
#include "douyin/tables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace ov::line_a::douyin {

namespace {

using Json = nlohmann::ordered_json;

double numberOf(const Json& value) {
    // The exception ends the whole load: loadTables catches it and puts its text into loadError.
    if (!value.is_number())
        throw std::runtime_error(std::string("type must be number, but is ") + value.type_name());
    return value.get<double>();
}

// The root's member named name when the root is an object that has it, else the root.
const Json& section(const Json& root, const char* name) {
    if (root.is_object()) {
        const auto it = root.find(name);
        if (it != root.end())
            return *it;
    }
    // This lets the ranges stand at the top level of the file, without a "ranges" member around
    // them.
    return root;
}

void readRanges(const Json& root, Tables& tables) {
    const Json& ranges = section(root, "ranges");
    if (!ranges.is_object())
        return;
    for (const auto& [key, value] : ranges.items()) {
        // An entry of the wrong shape is skipped, but a pair holding something other than numbers
        // makes numberOf throw and fails the load.
        if (!value.is_array() || value.size() < 2)
            continue;
        const std::pair<double, double> range{numberOf(value[0]), numberOf(value[1])};
        tables.ranges[key] = range;
        // "7/BigEye" is also filed under "BigEye", which rangeOf needs for borrowing. A key
        // without a slash stays in ranges only.
        const size_t slash = key.find('/');
        if (slash != std::string::npos)
            tables.bySlider[key.substr(slash + 1)].push_back(range);
    }
}

void readCurves(const Json& root, Tables& tables) {
    if (!root.is_object() || !root.contains("curves"))
        return;
    // The check above is required: on a const object, operator[] must not be used with a missing
    // key.
    const Json& curves = root["curves"];
    if (!curves.is_object())
        return;
    for (const auto& [slider, curve] : curves.items()) {
        if (!curve.is_object())
            throw std::runtime_error("curve " + slider + " is not an object");
        // A curve without points is not an error; it ends up with no pairs and is not stored.
        const Json points = curve.contains("points") ? curve["points"] : Json::array();
        std::vector<std::pair<double, double>> pairs;
        if (points.is_array())
            for (const Json& point : points)
                if (point.is_array() && point.size() >= 2)
                    pairs.emplace_back(numberOf(point[0]), numberOf(point[1]));
        // Interpolation relies on ascending x. Points with equal x keep their order in the file.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // With fewer than two usable points the slider has no curve, and calibrated passes its
        // number through unchanged.
        if (pairs.size() >= 2)
            tables.curves[slider] = std::move(pairs);
    }
}

// Ranges by slider name for sliders the range table does not list.
const std::map<std::string, std::pair<double, double>>& extraRanges() {
    static const std::map<std::string, std::pair<double, double>> extra = {
        {"DISTORTION_V3_ZOOM_FACE", {0, 100}},
        {"Face_ALL_boy", {0, 100}},
        {"Foundation_ALL_02", {0, 100}},
        {"Foundation_ALL_03", {0, 100}},
        {"sharpen", {0, 100}},
        {"LongLeg", {0, 35}},
        {"ScreenScalePos", {20, 70}},
        {"ScreenScaleIntensity", {0, 30}},
    };
    return extra;
}

} // namespace

Tables loadTables(const std::string& rangesText, const std::string& curvesText) {
    Tables tables;
    try {
        readRanges(Json::parse(rangesText), tables);
        // Curves are optional, so an empty text is not parsed; the ranges are required.
        if (!curvesText.empty())
            readCurves(Json::parse(curvesText), tables);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the text, so it is passed on to the caller.
        throw;
    } catch (const std::exception& e) {
        // Whatever was read before the failure remains in the maps, so test loaded, not whether
        // the maps are empty.
        tables.loaded = false;
        tables.loadError = std::string("范围表或校准表读不了：") + e.what();
        return tables;
    }
    tables.loaded = !tables.ranges.empty();
    if (!tables.loaded)
        tables.loadError = "范围表是空的";
    return tables;
}

namespace detail {

bool rangeOf(const Tables& tables, const std::string& item, const std::string& slider, double& minimum, double& maximum,
             bool& borrowed) {
    const auto exact = tables.ranges.find(item + "/" + slider);
    if (exact != tables.ranges.end()) {
        minimum = exact->second.first;
        maximum = exact->second.second;
        borrowed = false;
        return true;
    }
    const auto siblings = tables.bySlider.find(slider);
    // The built-in ranges are consulted only when no resource lists the slider, so they never
    // override the table.
    if (siblings == tables.bySlider.end() || siblings->second.empty()) {
        const auto extra = extraRanges().find(slider);
        if (extra == extraRanges().end())
            return false;
        minimum = extra->second.first;
        maximum = extra->second.second;
        borrowed = false;
        return true;
    }
    const std::pair<double, double> first = siblings->second.front();
    // A range is borrowed only if all resources agree exactly. With 0 to 100 in one and -50 to 50
    // in another, position 0.5 could mean 50 or 0, so the lookup fails.
    for (const auto& range : siblings->second)
        if (range != first)
            return false;
    minimum = first.first;
    maximum = first.second;
    borrowed = true;
    return true;
}

} // namespace detail

} // namespace ov::line_a::douyin
