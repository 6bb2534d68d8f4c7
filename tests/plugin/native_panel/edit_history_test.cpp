// The native panel's edit history: the 80-step bound, the redo tail, drags as one step, what a
// pending drag blocks, snapshots that restore or refuse, and the in-step check against the
// filter's revisions.
#include "native_panel/edit_history.h"

#include "studio/schemes/scheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvane::EditHistory;
using orvane::EditorEvent;
using orvane::EditSnapshot;
using orvane::Model;

// Builds a snapshot from a default model with only red_hue set, so two snapshots with different
// hues differ in one parameter and two with the same hue count as no change.
EditSnapshot withHue(double hue) {
    Model model;
    model.set("red_hue", hue);
    return EditSnapshot::from(model);
}

// An empty optional becomes NaN, which equals nothing. A refused undo or redo therefore fails the
// EXPECT_EQ instead of dereferencing an empty snapshot.
double hueOf(const std::optional<EditSnapshot>& snapshot) {
    return snapshot ? snapshot->values.at("red_hue") : std::nan("");
}

TEST(EditHistory, KeepsTheNewestEightySteps) {
    EditHistory history;
    // Step i runs from hue i to i + 1. The 81st record pushes out step 0 (0 to 1), so the oldest
    // step left begins at hue 1 and the cursor stays at 80.
    for (int i = 0; i < 81; ++i)
        ASSERT_TRUE(history.record(withHue(i), withHue(i + 1), "调整参数"));
    EXPECT_EQ(history.entries().size(), 80u);
    EXPECT_EQ(history.cursor(), 80u);
    EXPECT_EQ(history.entries().front().before.values.at("red_hue"), 1);
    // With room for 81 steps, a history already holding 80 can take one more without reallocating.
    EXPECT_GE(history.entries().capacity(), 81u);
}

TEST(EditHistory, UndoRedoWalkTheStepsAndANewStepDropsTheRedoTail) {
    EditHistory history;
    for (int i = 0; i < 4; ++i)
        history.record(withHue(i), withHue(i + 1), "调整参数");
    // Undo hands back the state before the step it leaves and redo the state after the step it
    // enters. From 4 this gives 3, then 2, and the redo returns to 3 with the cursor at 3.
    EXPECT_EQ(hueOf(history.undo()), 3);
    EXPECT_EQ(hueOf(history.undo()), 2);
    EXPECT_EQ(hueOf(history.redo()), 3);
    EXPECT_EQ(history.cursor(), 3u);
    EXPECT_EQ(hueOf(history.undo()), 2);
    // The cursor stands at 2 with two steps ahead of it. Recording drops those two and appends the
    // new one, which leaves 2 + 1 = 3 entries and nothing to redo.
    ASSERT_TRUE(history.record(withHue(2), withHue(50), "调整参数"));
    EXPECT_EQ(history.entries().size(), 3u);
    EXPECT_FALSE(history.redo());
    EXPECT_FALSE(history.canRedo());
    // Undo returns an empty optional at cursor 0, which ends the loop.
    while (history.undo()) {
    }
    EXPECT_EQ(history.cursor(), 0u);
    EXPECT_FALSE(history.canUndo());
}

TEST(EditHistory, RefusesStepsThatChangeNoParameter) {
    EditHistory history;
    // Only the selected group differs here. Selection is stored in a snapshot but does not make a
    // step by itself.
    EditSnapshot selectionOnly = withHue(5);
    selectionOnly.selected = "green";
    EXPECT_FALSE(history.record(withHue(5), selectionOnly, "调整参数"));
    EditSnapshot notANumber = withHue(5);
    notANumber.values["red_hue"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(history.record(notANumber, notANumber, "调整参数")) << "NaN never equals itself";
    // The values are equal on both sides, but a changed occupied flag is enough for a step.
    EditSnapshot slot = withHue(5);
    slot.occupied[2] = true;
    EXPECT_TRUE(history.record(withHue(5), slot, "调整参数"));
    EXPECT_EQ(history.entries().size(), 2u);
}

TEST(EditHistory, ADragIsOneStepFromWhereItFirstBegan) {
    EditHistory history;
    Model model;
    ASSERT_TRUE(history.begin(model, "调整参数"));
    // The model moves between the two begin calls. If the second one replaced the start, the
    // step's before value would be 10 instead of 0, and its label would be "later".
    model.set("red_hue", 10);
    EXPECT_FALSE(history.begin(model, "later")) << "the first begin of a drag wins";
    model.set("red_hue", 20);
    ASSERT_TRUE(history.finish(model));
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].before.values.at("red_hue"), 0);
    EXPECT_EQ(history.entries()[0].after.values.at("red_hue"), 20);
    EXPECT_EQ(history.entries()[0].label, "调整参数");

    // This drag starts at 20, the value the first one left. Finish compares only start and end, so
    // passing through 30 does not count, yet the pending state still ends and another finish
    // returns false.
    ASSERT_TRUE(history.begin(model, "调整参数"));
    model.set("red_hue", 30);
    model.set("red_hue", 20);
    EXPECT_FALSE(history.finish(model)) << "a drag back to its start records nothing";
    EXPECT_FALSE(history.pending());
    EXPECT_FALSE(history.finish(model));
}

TEST(EditHistory, APendingDragBlocksRecordUndoAndRedoUntilResetDropsIt) {
    EditHistory history;
    Model model;
    history.record(withHue(0), withHue(1), "调整参数");
    history.record(withHue(1), withHue(2), "调整参数");
    // One undo leaves a step on each side of the cursor. Both undo and redo would succeed here, so
    // their refusals below come from the pending drag alone.
    history.undo();
    history.begin(model, "调整参数");
    EXPECT_FALSE(history.undo());
    EXPECT_FALSE(history.redo());
    EXPECT_FALSE(history.record(withHue(7), withHue(8), "调整参数"));

    model.set("red_hue", 9);
    // Setting the baseline replaces only that snapshot: the drag, both entries and the cursor
    // stay. Reset, further down, also takes a new baseline but discards all three.
    history.setBaseline(model);
    EXPECT_TRUE(history.pending());
    EXPECT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.cursor(), 1u);
    EXPECT_EQ(history.baseline().values.at("red_hue"), 9);

    history.reset(Model());
    EXPECT_FALSE(history.pending());
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(history.cursor(), 0u);
    EXPECT_EQ(history.baseline().values.at("red_hue"), 0);
}

TEST(EditSnapshot, RestoresValuesAndSelectionButKeepsTheFaceRefinement) {
    Model model;
    model.set("red_hue", 12);
    model.select("green");
    const EditSnapshot snapshot = EditSnapshot::from(model);

    Model other;
    other.faceRefine = R"({"v":1,"on":true,"manual":[],"auto":{"mode":"","list":[],"amt":0}})";
    ASSERT_TRUE(snapshot.restore(other));
    EXPECT_EQ(other.values.at("red_hue"), 12);
    EXPECT_EQ(other.selected, "green");
    EXPECT_EQ(other.faceRefine, R"({"v":1,"on":true,"manual":[],"auto":{"mode":"","list":[],"amt":0}})");

    // A selection the model cannot resolve does not refuse the snapshot: restore still succeeds
    // and falls back to "red".
    EditSnapshot gone = snapshot;
    gone.selected = "no-such-group";
    ASSERT_TRUE(gone.restore(other));
    EXPECT_EQ(other.selected, "red");

    EditSnapshot refused = snapshot;
    refused.values["red_hue"] = 1e9;
    // Hue 3 differs from both the snapshot's original 12 and the refused 1e9, so a write made
    // before the refusal would show.
    other.set("red_hue", 3);
    EXPECT_FALSE(refused.restore(other));
    EXPECT_EQ(other.values.at("red_hue"), 3) << "a refused snapshot leaves the model as it was";
}

TEST(BaselineComparison, TakesTheModelAsAAndEndsTheComparison) {
    Model model;
    model.set("red_hue", 4);
    orvane::panelui::BaselineComparison comparison;
    comparison.active = true;
    comparison.revision = 9;
    // Reset takes the model's values under a fixed name and time and clears active, but leaves
    // revision alone: it is still 9 afterwards.
    comparison.reset(model);
    EXPECT_FALSE(comparison.active);
    EXPECT_EQ(comparison.revision, 9u);
    EXPECT_EQ(comparison.scheme.name, "调试基准");
    EXPECT_EQ(comparison.scheme.savedAt, "1970-01-01T00:00:00Z");
    EXPECT_EQ(comparison.scheme.values.at("red_hue"), 4);
}

// Makes the filter's side of a sync. Hue 25 differs from a new model's 0, so a test can tell
// whether the scheme was adopted. The occupied flags are copied from the model, where setting
// custom3_color fills the third slot.
orvane::Scheme filterScheme(bool slot3Occupied) {
    Model filter;
    filter.set("red_hue", 25);
    if (slot3Occupied)
        filter.set("custom3_color", 4278190335.0);
    orvane::Scheme scheme;
    scheme.values = filter.values;
    scheme.occupied = filter.occupied;
    scheme.name = "filter";
    scheme.savedAt = "session";
    return scheme;
}

TEST(SyncEditorForAction, ActsOnlyOnTheRevisionAndSelectionTheInputBeganWith) {
    Model model;
    model.select("green");
    uint64_t adopted = 4;
    const orvane::Scheme scheme = filterScheme(false);
    EXPECT_TRUE(orvane::syncEditorForAction(model, scheme, 4, adopted, std::nullopt));
    EXPECT_EQ(model.values.at("red_hue"), 0) << "an unchanged revision leaves the model alone";
    // With the revision unchanged, an event passes only if both its revision and its target match.
    // The next two calls break one of them each.
    EXPECT_TRUE(orvane::syncEditorForAction(model, scheme, 4, adopted, EditorEvent{4, "green"}));
    EXPECT_FALSE(orvane::syncEditorForAction(model, scheme, 4, adopted, EditorEvent{4, "red"}));
    EXPECT_FALSE(orvane::syncEditorForAction(model, scheme, 4, adopted, EditorEvent{3, "green"}));

    // Revision 5 is newer than the adopted 4, so the scheme is copied into the model and adopted
    // is updated through the reference. The result is false although "green" still matches,
    // because the input began on the old values.
    EXPECT_FALSE(orvane::syncEditorForAction(model, scheme, 5, adopted, EditorEvent{4, "green"}));
    EXPECT_EQ(adopted, 5u);
    EXPECT_EQ(model.values.at("red_hue"), 25);
    EXPECT_EQ(model.selected, "green");
}

TEST(SyncEditorForAction, KeepsACustomSlotSelectedOnlyWhileTheFilterStillHasIt) {
    struct Case {
        const char* selected;
        bool occupied;
        const char* expected;
    };
    const Case cases[] = {
        {"custom3", false, "red"},
        {"custom3", true, "custom3"},
        {"blue", false, "blue"},
    };
    for (const Case& c : cases) {
        Model model;
        // The slot is filled in the editor's model before it is selected. What decides the outcome
        // is whether the filter's scheme has it too: without it the selection falls back to "red",
        // while "blue" does not depend on a slot.
        model.set("custom3_color", 4278190335.0);
        model.select(c.selected);
        uint64_t adopted = 1;
        // Even without an event, a new revision returns false.
        EXPECT_FALSE(orvane::syncEditorForAction(model, filterScheme(c.occupied), 2, adopted, std::nullopt));
        EXPECT_EQ(model.selected, c.expected) << c.selected << " occupied=" << c.occupied;
    }
}

} // namespace
