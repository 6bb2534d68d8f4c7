/*
 * Tests the editing model: parameter values, the selected group, the four slots for picked colours
 * and the start values used by undo. Edits go in by key, and the group a key belongs to decides
 * what undo and zero act on. Undo returns a group to its values before the first edit, not one
 * step back. A failed edit must leave the model as it was, which a shared helper checks by
 * comparing with a copy taken beforehand.
 */
#include "studio/settings/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using ::testing::ThrowsMessage;

namespace {
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

// Runs an operation that must throw the given message, then compares values, selection, slot flags
// and start values with the copy. An edit that stores something before it validates fails here.
template <class F>
void expectFailureKeepsModel(Model& model, F&& operation, const std::string& message) {
    const Model before = model;
    EXPECT_THAT(operation, ThrowsMessage<std::invalid_argument>(message));
    EXPECT_EQ(model.values, before.values);
    EXPECT_EQ(model.selected, before.selected);
    EXPECT_EQ(model.occupied, before.occupied);
    EXPECT_EQ(model.startValues, before.startValues);
}
} // namespace

TEST(Model, NewModelHoldsDefaults) {
    const Model model;
    EXPECT_EQ(model.values, defaults());
    EXPECT_EQ(model.selected, "red");
    EXPECT_EQ(model.occupied, (SlotFlags{false, false, false, false}));
    EXPECT_TRUE(model.faceRefine.empty());
    EXPECT_TRUE(model.startValues.empty());
}

TEST(Model, AddPickedFillsFirstFreeSlotAndUndoReturnsToFilledValues) {
    Model model;
    // Slots 1 and 3 are taken, so the first free one is 2. Their enabled values are set as well,
    // to keep the values in step with the flags.
    model.occupied = {true, false, true, false};
    model.values["custom1_enabled"] = 1;
    model.values["custom3_enabled"] = 1;
    EXPECT_EQ(model.addPicked(kGreen), 2);
    EXPECT_EQ(model.values["custom2_enabled"], 1);
    EXPECT_EQ(model.values["custom2_color"], double(kGreen));
    EXPECT_EQ(model.values["custom2_width"], 15);
    EXPECT_EQ(model.values["custom2_softness"], 50);
    EXPECT_TRUE(model.occupied[1]);
    EXPECT_EQ(model.selected, "custom2");

    // Filling a slot is the starting point for undo: both later edits go, while the picked colour
    // and the width of 15 stay.
    const Values filled = model.values;
    model.set("custom2_width", 90);
    model.set("custom2_hue", -40);
    model.undo("custom2");
    EXPECT_EQ(model.values, filled);

    // Slot 4 is the last free one. The next pick returns -1 and must leave values and selection
    // alone.
    EXPECT_EQ(model.addPicked(kBlue), 4);
    const Model full = model;
    EXPECT_EQ(model.addPicked(kBlue), -1);
    EXPECT_EQ(model.values, full.values);
    EXPECT_EQ(model.selected, full.selected);
}

TEST(Model, SetMarksSlotsUsedOnlyForNonDefaultsOrColour) {
    Model model;
    // 15 is already the default width, so this changes nothing and the slot stays free.
    model.set("custom2_width", 15);
    EXPECT_FALSE(model.occupied[1]);
    model.set("custom2_width", 16);
    EXPECT_TRUE(model.occupied[1]);
    model.set("custom2_width", 15);
    EXPECT_TRUE(model.occupied[1]) << "a default value never frees a slot";
    // 4278190335 is 0xFF0000FF, opaque red with red in the low byte. Setting a colour marks the
    // slot used.
    model.set("custom3_color", 4278190335.0);
    EXPECT_TRUE(model.occupied[2]);
}

TEST(Model, UndoReturnsToValuesBeforeFirstEditEveryTime) {
    Model model;
    model.set("red_hue", 10);
    // The second edit must not replace the captured start value, otherwise undo would stop at 10.
    model.set("red_hue", 20);
    model.undo("red");
    EXPECT_EQ(model.values["red_hue"], 0);
    // Editing again after an undo must lead back to 0 once more, not to a value from the earlier
    // round.
    model.set("red_hue", 30);
    model.undo("red");
    EXPECT_EQ(model.values["red_hue"], 0);
    model.undo("blue"); // nothing captured: nothing happens
    EXPECT_EQ(model.values, defaults());
}

TEST(Model, FailedEditsChangeNothing) {
    Model model;
    model.set("red_hue", 5);
    // The value 1.5 is refused because `look_mode` takes whole numbers.
    expectFailureKeepsModel(
        model, [&] { model.set("look_mode", 1.5); }, "参数类型或范围不正确：look_mode");
    // `groupOfKey` does map this key to `arm`, but the model has no such group to edit, so the
    // error names the group and not the key.
    expectFailureKeepsModel(
        model, [&] { model.set("arm_slim_strength", 10); }, "未知调整项目：arm");
    expectFailureKeepsModel(
        model, [&] { model.set("face_shape_small", 10); }, "未知调整项目：face");
    expectFailureKeepsModel(
        model, [&] { model.set("nope", 1); }, "未知调色参数：nope");
    expectFailureKeepsModel(
        model, [&] { model.select("bogus"); }, "未知调整项目：bogus");
    expectFailureKeepsModel(
        model, [&] { model.undo("bogus"); }, "未知调整项目：bogus");
    // Slot 2 is free, and only a slot in use can have its colour replaced.
    expectFailureKeepsModel(
        model, [&] { model.replacePicked(2, kGreen); }, "请选中已使用取色点并确认替换");
    expectFailureKeepsModel(
        model, [&] { model.deletePicked(5); }, "取色点编号必须为 1 到 4");
    expectFailureKeepsModel(
        model, [&] { model.deletePicked(0); }, "取色点编号必须为 1 到 4");
}

TEST(Model, ZeroClearsShiftsAndStrengthsOnly) {
    Model model;
    model.addPicked(kGreen);
    // All five get the same nonzero value, so whatever still reads 20 afterwards was left alone by
    // `zero`.
    for (const char* key :
         {"custom1_hue", "custom1_saturation", "custom1_lightness", "custom1_width", "custom1_softness"})
        model.set(key, 20);
    model.zero("custom1");
    EXPECT_EQ(model.values["custom1_hue"], 0);
    EXPECT_EQ(model.values["custom1_saturation"], 0);
    EXPECT_EQ(model.values["custom1_lightness"], 0);
    EXPECT_EQ(model.values["custom1_width"], 20);
    EXPECT_EQ(model.values["custom1_softness"], 20);
    EXPECT_EQ(model.values["custom1_color"], double(kGreen));
    EXPECT_EQ(model.values["custom1_enabled"], 1);
    EXPECT_TRUE(model.occupied[0]);

    // For the global group only the intensity drops to 0; the `enabled` switch stays on.
    model.zero("global");
    EXPECT_EQ(model.values["global_intensity"], 0);
    EXPECT_EQ(model.values["enabled"], 1);
    model.set("look_mode", 2);
    model.zero("look");
    EXPECT_EQ(model.values["look_mode"], 0);
    EXPECT_EQ(model.values["look_enabled"], 1);
}

TEST(Model, ReplaceAndDeletePicked) {
    Model model;
    ASSERT_EQ(model.addPicked(kGreen), 1);
    model.set("custom1_width", 60);
    // Replacing the colour also puts the width back to 15, as for a fresh pick.
    model.replacePicked(1, kBlue);
    EXPECT_EQ(model.values["custom1_color"], double(kBlue));
    EXPECT_EQ(model.values["custom1_width"], 15);
    // The edit to width 60 captured the start values while the slot was still green. Replacing
    // keeps that capture, so undo crosses the replacement and brings green back.
    model.undo("custom1");
    EXPECT_EQ(model.values["custom1_color"], double(kGreen)) << "undo returns to the values before the first edit";

    model.deletePicked(3); // free: nothing happens
    EXPECT_EQ(model.selected, "custom1");
    // Deleting frees the slot, restores its defaults, moves the selection back to red and drops
    // the start values, so a later pick in this slot cannot undo into the deleted colour.
    model.deletePicked(1);
    EXPECT_FALSE(model.occupied[0]);
    EXPECT_EQ(model.selected, "red");
    EXPECT_EQ(model.values, defaults());
    EXPECT_EQ(model.startValues.count("custom1"), 0u);
}

TEST(Model, OccupancyCheckRefusesUsedValuesInFreeSlots) {
    Values values = defaults();
    EXPECT_NO_THROW(validateOccupancy(values, {}));
    // A slot flagged as free must hold defaults only. The same value passes below once flag 4 is
    // set.
    values["custom4_hue"] = 5;
    EXPECT_THAT([&] { validateOccupancy(values, {}); },
                ThrowsMessage<std::invalid_argument>("未使用取色点不能含已用参数"));
    EXPECT_NO_THROW(validateOccupancy(values, {false, false, false, true}));
}

// In these cases the group is the text before the first underscore, even for `arm_slim_strength`.
// The plain key `enabled` has no underscore and belongs to `global`.
TEST(Model, GroupOfKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"enabled", "global"},
        {"global_intensity", "global"},
        {"look_mode", "look"},
        {"look_enabled", "look"},
        {"red_hue", "red"},
        {"custom2_width", "custom2"},
        {"deyellow_temperature", "deyellow"},
        {"hip_strength", "hip"},
        {"arm_slim_strength", "arm"},
        {"makeup_lip", "makeup"},
    };
    for (const auto& [key, group] : cases)
        EXPECT_EQ(groupOfKey(key), group) << key;
}
