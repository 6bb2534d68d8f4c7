/*
 * Sorts setting keys into four scope bits and converts between those bits and their names. Beauty
 * and body keys come from fixed lists, while face and makeup keys are recognised by name or prefix
 * and must also exist in the schema. scopeOfKey makes that decision, and personKeys runs the whole
 * schema through it to collect the keys for a mask. The name functions share one rule: bit 1 << i
 * belongs to kScopeNames[i]. The only state is the two constant key sets, each built on first use.
 */
#include "profiles/scopes.h"

#include "profiles/profile.h"
#include "studio/settings/fail.h"
#include "studio/settings/schema.h"

#include <set>

namespace orvane::anchor {

namespace {

using KeySet = std::set<std::string, std::less<>>;

const KeySet& beautyKeys() {
    static const KeySet keys = {
        "deyellow_enabled", "deyellow_strength", "deyellow_temperature", "uniform_enabled",  "uniform_strength",
        "look_enabled",     "look_mode",         "warm_strength",        "warm_temperature", "cool_strength",
        "cool_temperature", "pink_strength",     "pink_temperature",     "shine_enabled",    "shine_strength",
        "undereye_enabled", "undereye_strength", "teeth_enabled",        "teeth_strength",   "clarity_enabled",
        "clarity_strength",
    };
    return keys;
}

const KeySet& bodyKeys() {
    static const KeySet keys = {
        "shoulder_square_enabled", "shoulder_square_strength", "small_head_enabled",    "small_head_strength",
        "shoulder_width_enabled",  "shoulder_width_strength",  "waist_enabled",         "waist_strength",
        "body_slim_enabled",       "body_slim_strength",       "shoulder_left_enabled", "shoulder_left_strength",
        "shoulder_right_enabled",  "shoulder_right_strength",  "hip_enabled",           "hip_strength",
        "arm_slim_enabled",        "arm_slim_strength",        "face_shape_bust",
    };
    return keys;
}

bool starts(std::string_view text, std::string_view prefix) {
    // substr clips to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// Searches the schema from the front and returns a pointer to the entry itself, not to a copy.
const SettingSpec* specOf(std::string_view key) {
    for (const SettingSpec& setting : schema())
        if (setting.key == key)
            return &setting;
    return nullptr;
}

uint32_t scopeOfKey(std::string_view key) {
    if (beautyKeys().contains(key))
        return kScopeBeauty;
    // Has to come before the face test: face_shape_bust is a body key but also starts with
    // "face_shape_", and would otherwise land in the face scope.
    if (bodyKeys().contains(key))
        return kScopeBody;
    if (key == "face_smooth_strength" || key == "face_smooth_enabled" || starts(key, "face_shape_"))
        return specOf(key) ? kScopeFace : 0;
    if (starts(key, "makeup_") && specOf(key))
        return kScopeMakeup;
    return 0;
}

// A mask of 0 gives an empty list, because keys without a scope never match.
std::vector<std::string> personKeys(uint32_t mask) {
    std::vector<std::string> keys;
    for (const SettingSpec& setting : schema())
        if ((mask & scopeOfKey(setting.key)) != 0)
            keys.push_back(setting.key);
    return keys;
}

std::string scopeName(uint32_t bit) {
    for (uint32_t index = 0; index < 4; ++index)
        if (bit == (1u << index))
            return kScopeNames[index];
    return "";
}

std::vector<std::string> scopeNames(uint32_t mask) {
    std::vector<std::string> names;
    for (uint32_t index = 0; index < 4; ++index)
        if ((mask & (1u << index)) != 0)
            names.emplace_back(kScopeNames[index]);
    return names;
}

// Repeated names are harmless because bits are ORed, and an empty list gives 0. "face" and "body"
// give 2 | 8 = 10.
uint32_t scopeFromNames(const std::vector<std::string>& names) {
    uint32_t mask = 0;
    for (const std::string& name : names) {
        uint32_t bit = 0;
        for (uint32_t index = 0; index < 4 && bit == 0; ++index)
            if (name == kScopeNames[index])
                bit = 1u << index;
        // One unknown name rejects the whole list, so a misspelt scope is not silently dropped.
        if (bit == 0)
            fail("未知的切换范围：" + name);
        mask |= bit;
    }
    return mask;
}

} // namespace orvane::anchor
