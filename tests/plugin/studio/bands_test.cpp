/*
 * Checks the fixed table of colour bands and the lookup from an adjustment group to its setting
 * keys. The table tests pin single entries and then rules that hold for every band, and the lookup
 * tests pin key order and the error for unknown names.
 */
#include "studio/settings/bands.h"
#include "studio/settings/colour.h"
#include "studio/settings/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using ::testing::ElementsAre;

TEST(Bands, SixteenFixedBandsWithSwatchesMatchingTheirHex) {
    const auto& list = bands();
    ASSERT_EQ(list.size(), 16u);
    // Both calls must return the same object, not a fresh copy.
    EXPECT_EQ(&list, &bands());
    EXPECT_EQ(list[0].key, "red");
    EXPECT_EQ(list[0].label, "红色");
    EXPECT_EQ(list[11].key, "indigo");
    EXPECT_EQ(list[11].hue, 255);
    EXPECT_EQ(list[15].key, "rose");
    EXPECT_EQ(list[15].hue, 330);
    EXPECT_EQ(colorHex(list[1].swatch), "#FF4000");
    EXPECT_EQ(colorHex(list[15].swatch), "#FF0080");
    for (const Band& band : list) {
        // The top byte of a swatch is alpha and must be opaque; colorHex leaves it out.
        EXPECT_EQ(band.swatch >> 24, 0xFFu) << band.key;
        EXPECT_GE(band.hue, 0);
        EXPECT_LT(band.hue, 360);
    }
}

TEST(Bands, GroupKeysFollowSchemaOrder) {
    // Keys cannot be built from the group name alone: global has a bare "enabled", look puts its
    // mode first and warm has no switch.
    EXPECT_THAT(groupKeys("red"), ElementsAre("red_enabled", "red_hue", "red_saturation", "red_lightness"));
    EXPECT_THAT(groupKeys("deyellow"), ElementsAre("deyellow_enabled", "deyellow_strength", "deyellow_temperature"));
    EXPECT_THAT(groupKeys("look"), ElementsAre("look_mode", "look_enabled"));
    EXPECT_THAT(groupKeys("global"), ElementsAre("enabled", "global_intensity"));
    EXPECT_THAT(groupKeys("hip"), ElementsAre("hip_enabled", "hip_strength"));
    EXPECT_THAT(groupKeys("teeth"), ElementsAre("teeth_enabled", "teeth_strength"));
    EXPECT_THAT(groupKeys("warm"), ElementsAre("warm_strength", "warm_temperature"));
    const auto slot = groupKeys("custom3");
    ASSERT_EQ(slot.size(), 9u);
    EXPECT_EQ(slot.front(), "custom3_enabled");
    EXPECT_EQ(slot.back(), "custom3_lightness");
}

TEST(Bands, UnknownGroupsFail) {
    // Names are case-sensitive, and the message must match in full, ending with the rejected name.
    for (const char* group : {"face_shape", "makeup", "custom5", "custom0", "", "Red", "arm", "shoulder"})
        EXPECT_THAT([&] { groupKeys(group); },
                    ::testing::ThrowsMessage<std::invalid_argument>(std::string("未知调整项目：") + group));
}
