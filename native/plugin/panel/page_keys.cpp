// The page key table and the edit target names.
#include "panel/page_keys.h"

#include "studio/settings/bands.h"
#include "studio/settings/fail.h"
#include "studio/settings/schema.h"

#include <array>

namespace orvane {
namespace {

// Builds the table of page keys against native keys and converts edit target names in both
// directions. The table is filled from the band list, then the custom slots, then the schema, and
// mapping() keeps the one copy. The target functions do not use the table but count through
// bands() themselves, so reordering the bands renumbers page keys and targets together. Page slots
// count from 0 and native slots from 1, a shift that every conversion has to repeat.
constexpr int kPageSlots = 4;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kBandSuffixes{{
    {"hue", "hue"},
    {"sat", "saturation"},
    {"light", "lightness"},
    {"enabled", "enabled"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSlotSuffixes{{
    {"hue", "hue"},
    {"sat", "saturation"},
    {"light", "lightness"},
    {"enabled", "enabled"},
    {"width", "width"},
    {"soft", "softness"},
    {"satTolerance", "sat_tolerance"},
    {"lightTolerance", "light_tolerance"},
}};

constexpr std::array<std::string_view, 22> kSharedPrefixes{
    "degray_",         "deyellow_", "uniform_",         "warm_",
    "cool_",           "pink_",     "undereye_",        "shine_",
    "teeth_",          "clarity_",  "shoulder_square_", "small_head_",
    "shoulder_width_", "waist_",    "body_slim_",       "shoulder_left_",
    "shoulder_right_", "hip_",      "arm_slim_",        "face_smooth_",
    "face_shape_",     "makeup_",
};

std::vector<PageKeyRow> buildMapping() {
    std::vector<PageKeyRow> rows;
    const std::vector<Band>& all = bands();
    for (size_t i = 0; i < all.size(); ++i) {
        // The index comes from the position in bands(): the third band's "band2_sat" stands for
        // that band's key followed by "_saturation".
        const std::string page = "band" + std::to_string(i) + "_";
        for (const auto& [pageSuffix, nativeSuffix] : kBandSuffixes)
            rows.emplace_back(page + std::string(pageSuffix), all[i].key + "_" + std::string(nativeSuffix));
    }
    for (int j = 0; j < kPageSlots; ++j) {
        const std::string page = "custom" + std::to_string(j) + "_";
        // Page slot 0 is native slot 1, so "custom0_satTolerance" becomes "custom1_sat_tolerance".
        const std::string native = "custom" + std::to_string(j + 1) + "_";
        for (const auto& [pageSuffix, nativeSuffix] : kSlotSuffixes)
            rows.emplace_back(page + std::string(pageSuffix), native + std::string(nativeSuffix));
    }
    for (const SettingSpec& setting : schema()) {
        for (std::string_view prefix : kSharedPrefixes) {
            if (setting.key.starts_with(prefix)) {
                rows.emplace_back(setting.key, setting.key);
                // Stops at the first fitting prefix, so a setting gets one row at most; a setting
                // with no listed prefix gets none from this loop.
                break;
            }
        }
    }
    return rows;
}

} // namespace

const std::vector<PageKeyRow>& mapping() {
    static const std::vector<PageKeyRow> rows = buildMapping();
    return rows;
}

std::string nativeTarget(std::string_view target) {
    const std::vector<Band>& all = bands();
    for (size_t i = 0; i < all.size(); ++i) {
        // Whole strings are compared, so "band1" cannot be taken for "band12".
        if (target == "band" + std::to_string(i))
            return all[i].key;
    }
    for (int j = 0; j < kPageSlots; ++j) {
        if (target == "custom" + std::to_string(j))
            return "custom" + std::to_string(j + 1);
    }
    // No return follows, so this function relies on fail() throwing.
    fail("目标色段无效");
}

std::string pageTarget(std::string_view target) {
    const std::vector<Band>& all = bands();
    for (size_t i = 0; i < all.size(); ++i) {
        if (target == all[i].key)
            return "band" + std::to_string(i);
    }
    for (int j = 0; j < kPageSlots; ++j) {
        if (target == "custom" + std::to_string(j + 1))
            return "custom" + std::to_string(j);
    }
    // Unlike nativeTarget(), an unknown name is no error here and falls back to the first band.
    return "band0";
}

} // namespace orvane
