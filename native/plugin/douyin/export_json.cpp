// Reading single values of a Douyin export: truthiness, numbers, signatures and slider entries.
#include "douyin/export_json.h"

#include "douyin/number_text.h"

#include <algorithm>
#include <limits>

namespace ov::line_a::douyin::detail {

namespace {

// Gives the rest of the reader two views of an "items" object: a text for comparing states and a
// flat list of sliders for conversion. Both go through member, which turns a wrong type or an
// absent key into null, so malformed parts are skipped or get defaults instead of raising errors.
// The text uses sorted keys to be independent of document order, whereas the flat list keeps that
// order.
std::vector<std::string> sortedKeys(const Json& object) {
    std::vector<std::string> keys;
    keys.reserve(object.size());
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Keeps an absent member apart from a null one, which prints as "null"; a string holding the same
// word would print with quotes.
std::string compactOr(const Json* value) {
    return value ? compact(*value) : std::string("undefined");
}

// The switches are asked from the outside in: a section or item that is off overrides its sliders.
// Only a boolean counts as a switch, so a missing or odd "use" leaves the slider enabled.
bool sliderEnabled(bool sectionOn, const Json& item, const Json& slider) {
    if (!sectionOn)
        return false;
    const Json* itemUse = member(item, "use");
    if (itemUse && itemUse->is_boolean() && !itemUse->get<bool>())
        return false;
    if (slider.is_null())
        return true;
    const Json* use = member(slider, "use");
    if (use && use->is_boolean())
        return use->get<bool>();
    return true;
}

} // namespace

// The result points into value and is invalidated by changes to it. A member that exists but holds
// null gives a non-null pointer.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string compact(const Json& value) {
    // The replace handler substitutes invalid UTF-8; the library's default would throw on it.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool truthy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>() != 0;
    default:
        return true;
    }
}

double num(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return leadingNumber(value.get_ref<const std::string&>());
    return std::numeric_limits<double>::quiet_NaN();
}

// For example, {"b":{"use":true,"sliders":{"x":{"value":50,"use":true}}},"a":{}} gives
// "a:undefined:;b:true:x=50/true". Numbers are compared as text, so 50 and 50.0 differ.
std::string sig(const Json& items) {
    if (!items.is_object())
        return "";
    std::string text;
    bool firstItem = true;
    for (const std::string& key : sortedKeys(items)) {
        const Json& item = items[key];
        if (!firstItem)
            text += ';';
        firstItem = false;
        text += key + ":" + compactOr(member(item, "use")) + ":";
        const Json* sliders = member(item, "sliders");
        // An item without sliders has already added its name and switch, so it still counts in the
        // comparison.
        if (!sliders || !sliders->is_object())
            continue;
        bool firstSlider = true;
        for (const std::string& sliderKey : sortedKeys(*sliders)) {
            const Json& slider = (*sliders)[sliderKey];
            if (!firstSlider)
                text += ',';
            firstSlider = false;
            text += sliderKey + "=" + compactOr(member(slider, "value")) + "/" + compactOr(member(slider, "use"));
        }
    }
    return text;
}

void flatItems(const Json& items, bool sectionOn, std::vector<Entry>& out) {
    if (!items.is_object())
        return;
    for (const auto& [itemKey, item] : items.items()) {
        const Json* sliders = member(item, "sliders");
        if (!sliders || !sliders->is_object())
            continue;
        const Json* useInfo = member(item, "useInfo");
        for (const auto& [sliderKey, slider] : sliders->items()) {
            Entry entry;
            entry.slider = sliderKey;
            entry.item = itemKey;
            // NaN remains when the slider is not an object or has no "value", which keeps a
            // missing value distinct from 0.
            entry.value = std::numeric_limits<double>::quiet_NaN();
            if (slider.is_object()) {
                if (const Json* value = member(slider, "value"))
                    entry.value = num(*value);
                // Unlike "value", a numeric string is not accepted here; hasAbs tells whether
                // absVal was filled.
                if (const Json* abs = member(slider, "absVal"); abs && abs->is_number()) {
                    entry.hasAbs = true;
                    entry.absVal = abs->get<double>();
                }
            }
            // Disabled sliders are appended as well, with the flag cleared, so the list does not
            // depend on the switches.
            entry.enabled = sliderEnabled(sectionOn, item, slider);
            entry.useInfo = useInfo && truthy(*useInfo);
            out.push_back(std::move(entry));
        }
    }
}

} // namespace ov::line_a::douyin::detail
