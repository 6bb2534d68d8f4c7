/*
 * Defines the colour bands and maps the name of an adjustment group to the setting keys it covers.
 * Most groups are found by prefix in the schema, so a new key joins its group through its name
 * alone, while "global" and "look" have their keys listed by hand. A new group name must be known
 * to isPrefixGroup or be handled in both isGroup and groupKeys.
 */
#include "studio/settings/bands.h"

#include "studio/settings/fail.h"
#include "studio/settings/schema.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvane {

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Colours hold red in the lowest byte: red is 0xFF0000FF and blue 0xFFFF0000.
const std::vector<Band>& bands() {
    static const std::vector<Band> list = {
        {"red", "红色", 0, 0xFF0000FFu},       {"vermilion", "朱红", 15, 0xFF0040FFu},
        {"orange", "橙色", 30, 0xFF0080FFu},   {"gold", "金黄", 45, 0xFF00BFFFu},
        {"yellow", "黄色", 60, 0xFF00FFFFu},   {"lime", "黄绿", 90, 0xFF00FF80u},
        {"green", "绿色", 120, 0xFF00FF00u},   {"spring", "青绿", 150, 0xFF80FF00u},
        {"cyan", "青色", 180, 0xFFFFFF00u},    {"azure", "天蓝", 210, 0xFFFF8000u},
        {"blue", "蓝色", 240, 0xFFFF0000u},    {"indigo", "蓝紫", 255, 0xFFFF0040u},
        {"purple", "紫色", 270, 0xFFFF0080u},  {"violet", "紫红", 285, 0xFFFF00BFu},
        {"magenta", "洋红", 300, 0xFFFF00FFu}, {"rose", "玫红", 330, 0xFF8000FFu},
    };
    return list;
}

namespace {

// Groups whose keys are every schema key beginning with the group name and "_".
constexpr std::string_view kPrefixGroups[] = {
    "degray",         "deyellow", "uniform",         "custom1",
    "custom2",        "custom3",  "custom4",         "warm",
    "cool",           "pink",     "shine",           "undereye",
    "teeth",          "clarity",  "shoulder_square", "small_head",
    "shoulder_width", "waist",    "body_slim",       "shoulder_left",
    "shoulder_right", "hip",      "arm_slim",        "face_smooth",
};

bool isPrefixGroup(const std::string& group) {
    if (group.empty())
        return false;
    if (std::find(std::begin(kPrefixGroups), std::end(kPrefixGroups), group) != std::end(kPrefixGroups))
        return true;
    return std::any_of(bands().begin(), bands().end(), [&](const Band& b) { return b.key == group; });
}

} // namespace

bool isGroup(const std::string& group) {
    return group == "global" || group == "look" || isPrefixGroup(group);
}

std::vector<std::string> groupKeys(const std::string& group) {
    if (group == "global")
        return {"enabled", "global_intensity"};
    if (group == "look")
        return {"look_mode", "look_enabled"};
    if (!isPrefixGroup(group))
        fail("未知调整项目：" + group);
    // The underscore ends the name, so "custom1" matches keys that start with "custom1_" and not
    // those of a longer group name. Keys come back in schema order.
    const std::string prefix = group + "_";
    std::vector<std::string> keys;
    for (const SettingSpec& s : schema())
        if (s.key.compare(0, prefix.size(), prefix) == 0)
            keys.push_back(s.key);
    return keys;
}

} // namespace orvane
