/*
 * Checks the settings table and the value maps built on it: the order of the keys, the key on
 * which each format version ends, the defaults, and the exact texts of refusals. The tests share
 * no state of their own; they read the table through schema() and take a new map from defaults(),
 * damaging it where a refusal is wanted. A version is a prefix of the table, so inserting or
 * moving a key in the middle changes what an older version holds.
 */
#include "studio/settings/bands.h"
#include "studio/settings/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace orvane;
using ::testing::HasSubstr;

namespace {
// Returns the text validate refuses with, or an empty string when it accepts. Other exception
// types pass through and fail the test.
std::string failureOf(const Values& values) {
    try {
        validate(values);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(Schema, HasTheFixedOrderAndUniqueKeys) {
    const auto& list = schema();
    ASSERT_EQ(list.size(), 226u);
    // Both calls must give the same object, so the table is not rebuilt per call.
    EXPECT_EQ(&list, &schema());
    std::set<std::string> keys;
    for (const auto& s : list)
        keys.insert(s.key);
    EXPECT_EQ(keys.size(), 226u);

    const std::pair<size_t, const char*> positions[] = {
        {0, "enabled"},
        {1, "global_intensity"},
        {2, "red_enabled"},
        {65, "rose_lightness"},
        {66, "degray_enabled"},
        {70, "deyellow_temperature"},
        {73, "look_mode"},
        {79, "pink_temperature"},
        {80, "custom1_enabled"},
        {115, "custom4_lightness"},
        {116, "look_enabled"},
        {124, "clarity_strength"},
        {134, "body_slim_strength"},
        {140, "hip_strength"},
        {142, "arm_slim_strength"},
        {144, "face_smooth_strength"},
        {145, "face_shape_smooth_l"},
        {146, "face_shape_smooth_r"},
        {147, "face_shape_small"},
        {213, "face_shape_browthick_l"},
        {215, "face_shape_nasolabial"},
        {216, "face_shape_bust"},
        {217, "makeup_cream"},
        {225, "makeup_contour"},
    };
    for (const auto& [index, key] : positions)
        EXPECT_EQ(list[index].key, key) << "position " << index;
}

TEST(Schema, VersionPrefixesEndAtTheirLastKey) {
    const std::pair<int, const char*> lastKeys[] = {
        {1, "custom4_lightness"}, {2, "look_enabled"},      {3, "clarity_strength"},     {4, "body_slim_strength"},
        {5, "hip_strength"},      {6, "arm_slim_strength"}, {7, "face_smooth_strength"}, {8, "face_shape_nasolabial"},
        {9, "face_shape_bust"},   {10, "makeup_contour"},
    };
    // The function gives a count, so the last key sits one below it: version 1 has 116 keys and
    // ends at index 115.
    for (const auto& [version, key] : lastKeys)
        EXPECT_EQ(schema()[keyCountOfVersion(version) - 1].key, key) << "version " << version;
    EXPECT_EQ(schema()[kLegacyBandKeyCount - 1].key, "rose_lightness");
    // Versions outside 1 to 10 give 0, so subtracting 1 from an unchecked result would wrap
    // around.
    EXPECT_EQ(keyCountOfVersion(0), 0u);
    EXPECT_EQ(keyCountOfVersion(11), 0u);
}

TEST(Schema, DefaultsAreValidAndAsDocumented) {
    // Starts from 0 for all keys and then lists the exceptions, so a new setting with another
    // default needs a line here.
    Values expected;
    for (const auto& s : schema())
        expected[s.key] = 0;
    expected["enabled"] = 1;
    expected["look_enabled"] = 1;
    expected["global_intensity"] = 100;
    for (const Band& band : bands())
        expected[band.key + "_enabled"] = 1;
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string name = "custom" + std::to_string(slot);
        expected[name + "_color"] = 4278190335.0;
        expected[name + "_width"] = 15;
        expected[name + "_softness"] = 50;
        expected[name + "_sat_tolerance"] = 30;
        expected[name + "_light_tolerance"] = 35;
    }
    const Values values = defaults();
    EXPECT_EQ(values, expected);
    EXPECT_NO_THROW(validate(values));
}

TEST(Schema, CountMismatchFailsWithTheFieldCountMessage) {
    Values fewer = defaults();
    fewer.erase("makeup_contour");
    EXPECT_EQ(failureOf(fewer), "调色参数必须完整且只含 226 个字段");
    Values more = defaults();
    more["extra"] = 0;
    EXPECT_EQ(failureOf(more), "调色参数必须完整且只含 226 个字段");
    // Swapping one key for another keeps the count at 226, which gets past the count check to the
    // search for missing keys.
    Values renamed = defaults();
    renamed.erase("red_hue");
    renamed["unknown"] = 0;
    EXPECT_EQ(failureOf(renamed), "缺少参数：red_hue");
}

TEST(Schema, ValuesOutsideKindOrRangeFail) {
    // NaN compares false with both bounds, so refusing it takes more than a plain below-or-above
    // test.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> bad[] = {
        {"enabled", 0.5},     {"look_mode", 2.5},   {"custom1_color", -1},        {"custom1_color", 4294967296.0},
        {"hip_strength", -1}, {"custom2_width", 0}, {"custom3_sat_tolerance", 0}, {"global_intensity", 100.5},
        {"red_hue", nan},     {"enabled", inf},     {"look_mode", -inf},          {"face_shape_smooth_l", -1},
    };
    for (const auto& [key, value] : bad) {
        Values values = defaults();
        values[key] = value;
        EXPECT_EQ(failureOf(values), std::string("参数类型或范围不正确：") + key) << key << "=" << value;
    }
    // Values on or inside the edges: -1 is refused for hip_strength yet fits
    // shoulder_left_strength, and 4294967295 is the top of custom1_color, one below the refused
    // 4294967296.
    const std::pair<const char*, double> good[] = {
        {"red_hue", 12.5}, {"shoulder_left_strength", -1},  {"face_shape_small", -100},
        {"look_mode", 3},  {"custom1_color", 4294967295.0},
    };
    for (const auto& [key, value] : good) {
        Values values = defaults();
        values[key] = value;
        EXPECT_EQ(failureOf(values), "") << key;
    }
}

TEST(Schema, SpecFindsKeysAndRefusesUnknownOnes) {
    EXPECT_EQ(spec("look_mode").kind, SettingKind::Integer);
    EXPECT_EQ(spec("custom1_color").maximum, 4294967295.0);
    EXPECT_EQ(spec("hip_strength").minimum, 0);
    EXPECT_THAT([] { spec("nope"); }, ::testing::ThrowsMessage<std::invalid_argument>("未知调色参数：nope"));
}
