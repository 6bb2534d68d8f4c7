/*
 * Builds the ordered list of settings once and answers range, default and completeness questions
 * from it. The order is part of the contract: an older scheme version holds the first so many
 * keys, so a setting inserted in the middle would shift the meaning of every count in
 * keyCountOfVersion. defaults, validate and spec all read the same static list, which keeps the
 * maps, their checks and the lookups in step. The name tables below feed buildSchema and their
 * order fixes the key order.
 */
#include "studio/settings/schema.h"

#include "studio/settings/bands.h"
#include "studio/settings/fail.h"

#include <cmath>
#include <string_view>

namespace orvane {

namespace {

struct FaceShapeSlot {
    std::string_view name;
    // Chooses the range -100..100 over 0..100.
    bool isSigned;
    // Gives the slot separate "_l" and "_r" settings instead of a single one.
    bool twoSided;
};

// Has 49 slots, 22 of them two-sided, which makes 71 settings. Adding, moving or flipping an entry
// changes the positions of all later keys.
constexpr FaceShapeSlot kFaceShape[] = {
    {"smooth", false, true},      {"small", true, false},     {"thin", true, true},         {"narrow", true, false},
    {"jawline", true, true},      {"jawbone", true, true},    {"cheekbone", true, true},    {"short", true, false},
    {"vface", true, true},        {"chin", true, false},      {"lower", true, false},       {"middle", true, false},
    {"upper", true, false},       {"hairline", true, false},  {"bigeye", false, true},      {"brighteye", false, false},
    {"eyedist", true, true},      {"eyecorner", false, true}, {"eyeheight", true, true},    {"eyetilt", true, true},
    {"nosethin", false, false},   {"bridge", false, false},   {"noseheight", true, false},  {"nosesize", true, false},
    {"nose3d", false, false},     {"tipup", false, false},    {"hump", false, false},       {"root", false, false},
    {"teeth", false, false},      {"mouthsize", true, false}, {"mouthheight", true, false}, {"mouthtilt", true, false},
    {"lips", true, false},        {"smilelip", false, true},  {"smile", false, true},       {"browheight", true, true},
    {"browdist", true, true},     {"browpeak", true, true},   {"browtilt", true, true},     {"browsmooth", false, true},
    {"willow", false, true},      {"sword", false, true},     {"forehead", true, false},    {"temple", true, false},
    {"lowerlid", true, true},     {"noserot", true, false},   {"mlip", true, false},        {"browthick", true, true},
    {"nasolabial", false, false},
};

constexpr std::string_view kToneFamilies[] = {"degray", "deyellow", "uniform"};
constexpr std::string_view kTints[] = {"warm", "cool", "pink"};
constexpr std::string_view kDetails[] = {"shine", "undereye", "teeth", "clarity"};
constexpr std::string_view kBodies[] = {"shoulder_square", "small_head", "shoulder_width", "waist", "body_slim"};
constexpr std::string_view kMakeup[] = {"makeup_cream", "makeup_filter", "makeup_lip",   "makeup_brow",   "makeup_lash",
                                        "makeup_eye",   "makeup_base",   "makeup_blush", "makeup_contour"};

// Collects the settings in call order; onOff and number are shorthands that fix the kind and, for
// switches, the range 0..1.
class Builder {
public:
    void add(std::string key, SettingKind kind, double minimum, double maximum, double defaultValue) {
        list.push_back({std::move(key), kind, minimum, maximum, defaultValue});
    }
    void onOff(const std::string& key, double defaultValue) { add(key, SettingKind::Switch, 0, 1, defaultValue); }
    void number(const std::string& key, double minimum, double maximum, double defaultValue = 0) {
        add(key, SettingKind::Number, minimum, maximum, defaultValue);
    }
    std::vector<SettingSpec> list;
};

std::vector<SettingSpec> buildSchema() {
    Builder b;
    b.onOff("enabled", 1);
    b.number("global_intensity", 0, 100, 100);
    // Sixteen bands of four keys plus the two global ones give 66, the value of
    // kLegacyBandKeyCount.
    for (const Band& band : bands()) {
        b.onOff(band.key + "_enabled", 1);
        b.number(band.key + "_hue", -180, 180);
        b.number(band.key + "_saturation", -100, 100);
        b.number(band.key + "_lightness", -100, 100);
    }
    for (std::string_view family : kToneFamilies) {
        const std::string name(family);
        b.onOff(name + "_enabled", 0);
        b.number(name + "_strength", 0, 100);
        // Only this family has a temperature, so the three families add 2 + 3 + 2 = 7 keys.
        if (name == "deyellow")
            b.number(name + "_temperature", -100, 100);
    }
    b.add("look_mode", SettingKind::Integer, 0, 3, 0);
    for (std::string_view tint : kTints) {
        const std::string name(tint);
        b.number(name + "_strength", 0, 100);
        b.number(name + "_temperature", -100, 100);
    }
    // Nine keys per slot, 36 in all, bring the total to 116, the size of version 1. The names must
    // match the "customN" groups that the model builds.
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string name = "custom" + std::to_string(slot);
        b.onOff(name + "_enabled", 0);
        // The colour is a packed 32-bit value held in a double, which represents every such
        // integer exactly. The default 4278190335 is 0xFF0000FF, opaque red with red in the low
        // byte.
        b.add(name + "_color", SettingKind::Integer, 0, 4294967295.0, 4278190335.0);
        b.number(name + "_width", 1, 180, 15);
        b.number(name + "_softness", 0, 100, 50);
        b.number(name + "_sat_tolerance", 1, 100, 30);
        b.number(name + "_light_tolerance", 1, 100, 35);
        b.number(name + "_hue", -180, 180);
        b.number(name + "_saturation", -100, 100);
        b.number(name + "_lightness", -100, 100);
    }
    // From here on each appended block closes a version: this switch makes 117, the details 125
    // and the bodies 135.
    b.onOff("look_enabled", 1);
    for (std::string_view detail : kDetails) {
        b.onOff(std::string(detail) + "_enabled", 0);
        b.number(std::string(detail) + "_strength", 0, 100);
    }
    for (std::string_view body : kBodies) {
        b.onOff(std::string(body) + "_enabled", 0);
        b.number(std::string(body) + "_strength", -100, 100);
    }
    // Both shoulders and the hip together raise the count from 135 to 141. The hip strength is
    // one-directional, unlike its neighbours.
    b.onOff("shoulder_left_enabled", 0);
    b.number("shoulder_left_strength", -100, 100);
    b.onOff("shoulder_right_enabled", 0);
    b.number("shoulder_right_strength", -100, 100);
    b.onOff("hip_enabled", 0);
    b.number("hip_strength", 0, 100);
    b.onOff("arm_slim_enabled", 0);
    b.number("arm_slim_strength", -100, 100);
    b.onOff("face_smooth_enabled", 0);
    b.number("face_smooth_strength", 0, 100);
    for (const FaceShapeSlot& slot : kFaceShape) {
        // The prefix keeps these names apart from other settings, such as face_shape_teeth from
        // teeth_strength. The entry "thin" yields face_shape_thin_l and face_shape_thin_r, both
        // -100..100.
        const std::string key = "face_shape_" + std::string(slot.name);
        const double minimum = slot.isSigned ? -100 : 0;
        if (slot.twoSided) {
            b.number(key + "_l", minimum, 100);
            b.number(key + "_r", minimum, 100);
        } else {
            b.number(key, minimum, 100);
        }
    }
    // Makes 217 keys after the 216 of version 8; the nine makeup keys complete the 226.
    b.number("face_shape_bust", 0, 100);
    for (std::string_view key : kMakeup)
        b.number(std::string(key), 0, 100);
    // A member of a local is not moved implicitly, so without std::move the list would be copied.
    return std::move(b.list);
}

} // namespace

const std::vector<SettingSpec>& schema() {
    // Initialisation of a function-local static is thread-safe, and references into the list stay
    // valid for the rest of the program.
    static const std::vector<SettingSpec> list = buildSchema();
    return list;
}

size_t keyCountOfVersion(int version) {
    // Entry 0 is a filler so that the version number indexes the table directly. Version 3, for
    // example, holds the first 125 keys.
    static constexpr size_t kCounts[] = {0, 116, 117, 125, 135, 141, 143, 145, 216, 217, 226};
    if (version < 1 || version > 10)
        return 0;
    return kCounts[version];
}

Values defaults() {
    Values values;
    // emplace ignores a repeated key, so a duplicate in the schema would leave this map shorter
    // than the list and make validate reject it.
    for (const SettingSpec& s : schema())
        values.emplace(s.key, s.defaultValue);
    return values;
}

bool acceptable(const SettingSpec& setting, double value) {
    // The finiteness test is what stops NaN, since both comparisons are false for it.
    if (!std::isfinite(value) || value < setting.minimum || value > setting.maximum)
        return false;
    // Switches and integers must be whole numbers; with its range of 0..1 a switch can therefore
    // only be 0 or 1.
    if (setting.kind != SettingKind::Number && value != std::trunc(value))
        return false;
    return true;
}

void validate(const Values& values) {
    // Equal sizes plus every schema key found below mean that no foreign key can be present.
    if (values.size() != schema().size())
        fail("调色参数必须完整且只含 226 个字段");
    for (const SettingSpec& s : schema()) {
        const auto it = values.find(s.key);
        if (it == values.end())
            fail("缺少参数：" + s.key);
        if (!acceptable(s, it->second))
            fail("参数类型或范围不正确：" + s.key);
    }
}

// Returns a reference into the static list. Each call scans from the front, so settings late in
// the order cost the most comparisons.
const SettingSpec& spec(const std::string& key) {
    for (const SettingSpec& s : schema())
        if (s.key == key)
            return s;
    fail("未知调色参数：" + key);
}

} // namespace orvane
