/*
 * Tests how submitted edits are matched against the state read back from the host. Submitted
 * states wait in a queue. A read-back that equals a queued one confirms it, while an unexpected
 * one counts as an outside change, empties the queue and raises the generation. A submission
 * carries the generation it was based on and is refused once that is out of date. The last test
 * covers `hostDelta`, which reduces a write to the fields that differ from the read-back.
 */
#include "studio/edits/edit_reconciler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

namespace {

// Starts from the defaults so that two states built here differ only in the named key.
Values valuesWith(const std::string& key, double value) {
    Values values = defaults();
    values[key] = value;
    return values;
}

const SlotFlags kFree{};
const Values kA = valuesWith("red_hue", 10);
const Values kB = valuesWith("red_hue", 20);
const Values kOutside = valuesWith("blue_hue", 5);

// Fills in the arguments that most tests leave alone: no used slots, the default extra block and
// empty texts. `observe` returns true for an outside change, `submit` returns true when the edit
// is accepted.
struct Fixture {
    EditReconciler reconciler;
    bool observe(const Values& values, const std::string& rejected = "", const std::string& refine = "") {
        return reconciler.observe(values, kFree, studioDefaults(), rejected, refine);
    }
    bool submit(const Values& values, uint64_t revision, const std::string& refine = "") {
        return reconciler.submit(values, kFree, revision, studioDefaults(), "", refine);
    }
};

} // namespace

TEST(EditReconciler, FreshReconcilerMatchesAnythingAndFirstObservationIsOutside) {
    Fixture f;
    EXPECT_EQ(f.reconciler.generation(), 0u);
    // Before the first observation there is nothing to compare with, so any state matches.
    EXPECT_TRUE(f.reconciler.renderMatches(kA, kFree, studioDefaults()));
    // With nothing observed or queued, the values passed in come back as the shown scheme.
    const Scheme shown = f.reconciler.forUI(kB, kFree);
    EXPECT_EQ(shown.values, kB);
    EXPECT_EQ(shown.name, "当前滤镜状态");
    EXPECT_EQ(shown.savedAt.size(), 20u);
    EXPECT_TRUE(shown.association.incomplete);
    // The first read-back has no predecessor, so even the defaults count as an outside change.
    EXPECT_TRUE(f.observe(defaults()));
    EXPECT_EQ(f.reconciler.generation(), 1u);
    EXPECT_FALSE(f.observe(defaults()));
    EXPECT_EQ(f.reconciler.generation(), 1u);
}

TEST(EditReconciler, SameSubmissionTwiceIsQueuedOnce) {
    Fixture f;
    f.observe(defaults());
    EXPECT_TRUE(f.submit(kA, 1));
    // The repeat is still reported as accepted although it adds no second entry.
    EXPECT_TRUE(f.submit(kA, 1));
    EXPECT_EQ(f.reconciler.pending().size(), 1u);
}

TEST(EditReconciler, ReadBackRemovesTheMatchedWriteAndOlderOnes) {
    Fixture both;
    both.observe(defaults());
    both.submit(kA, 1);
    both.submit(kB, 1);
    // The read-back equals the newest write, so the older `kA` can no longer arrive and goes too.
    // The generation stays, since the change was our own.
    EXPECT_FALSE(both.observe(kB));
    EXPECT_TRUE(both.reconciler.pending().empty());
    EXPECT_EQ(both.reconciler.generation(), 1u);

    Fixture older;
    older.observe(defaults());
    older.submit(kA, 1);
    older.submit(kB, 1);
    // Here only the older write has arrived. `kB` stays queued and remains what the UI shows and
    // what a render must match.
    EXPECT_FALSE(older.observe(kA));
    ASSERT_EQ(older.reconciler.pending().size(), 1u);
    EXPECT_EQ(older.reconciler.forUI(defaults(), kFree).values, kB);
    EXPECT_FALSE(older.reconciler.renderMatches(kA, kFree, studioDefaults()));
    EXPECT_TRUE(older.reconciler.renderMatches(kB, kFree, studioDefaults()));
}

TEST(EditReconciler, UnchangedReadBackKeepsTheQueue) {
    Fixture f;
    f.observe(defaults());
    f.submit(kA, 1);
    // The host has not applied the write yet. Seeing the old state again must not be taken for an
    // outside change.
    EXPECT_FALSE(f.observe(defaults()));
    EXPECT_EQ(f.reconciler.pending().size(), 1u);
}

TEST(EditReconciler, OutsideChangeDropsTheQueueAndRefusesStaleRevisions) {
    Fixture f;
    f.observe(defaults());
    f.submit(kA, 1);
    EXPECT_TRUE(f.observe(kOutside));
    EXPECT_TRUE(f.reconciler.pending().empty());
    EXPECT_EQ(f.reconciler.generation(), 2u);
    // Revision 1 was current before the outside change raised the generation to 2, so this edit
    // rests on values that are gone.
    EXPECT_FALSE(f.submit(kB, 1));
    EXPECT_TRUE(f.reconciler.pending().empty());
    EXPECT_EQ(f.reconciler.forUI(defaults(), kFree).values, kOutside);
    EXPECT_TRUE(f.submit(kB, 2));
}

TEST(EditReconciler, RejectedExtraTextIsPartOfTheState) {
    Fixture f;
    f.observe(defaults(), "{broken");
    // The values are the same as before; only the rejected text differs, and that alone raises the
    // generation. The three observations therefore give 1, 2 and 3.
    EXPECT_TRUE(f.observe(defaults(), ""));
    EXPECT_TRUE(f.observe(defaults(), "{broken"));
    EXPECT_EQ(f.reconciler.generation(), 3u);
}

TEST(EditReconciler, RenderMatchIgnoresFaceRefineButNotTheExtraBlock) {
    Fixture f;
    const std::string refine = R"({"v":1,"on":true,"manual":[],"auto":{"mode":"","list":[],"amt":0}})";
    // `renderMatches` takes no refine text, so a state that carries one must still match, while
    // the UI gets the text back unchanged.
    f.observe(kA, "", refine);
    EXPECT_TRUE(f.reconciler.renderMatches(kA, kFree, studioDefaults()));
    EXPECT_EQ(f.reconciler.forUI(defaults(), kFree).faceRefine, refine);
    StudioExtra brighter = studioDefaults();
    brighter.brightness = 0.25;
    EXPECT_FALSE(f.reconciler.renderMatches(kA, kFree, brighter));
    // Same values and extra block, but one slot flag differs.
    EXPECT_FALSE(f.reconciler.renderMatches(kA, {true, false, false, false}, studioDefaults()));
}

TEST(EditReconciler, SmallestDifferenceDoesNotMatch) {
    Fixture f;
    f.observe(kA);
    // The next double above 10 must count as a different state, because the comparison is exact
    // and has no tolerance.
    const Values nudged = valuesWith("red_hue", std::nextafter(10.0, 11.0));
    EXPECT_FALSE(f.reconciler.renderMatches(nudged, kFree, studioDefaults()));
    EXPECT_TRUE(f.observe(nudged));
}

TEST(EditReconciler, InvalidInputThrowsAndChangesNothing) {
    Fixture f;
    f.observe(defaults());
    f.submit(kA, 1);
    StudioExtra bad = studioDefaults();
    bad.opacity = 2;
    // `kOutside` would empty the queue and raise the generation if it were taken in, so the checks
    // below show that validation comes first.
    EXPECT_THROW(f.reconciler.observe(kOutside, kFree, bad, "", ""), std::invalid_argument);
    EXPECT_THROW(f.reconciler.submit(valuesWith("red_hue", 500), kFree, 1, studioDefaults(), "", ""),
                 std::invalid_argument);
    EXPECT_EQ(f.reconciler.generation(), 1u);
    EXPECT_EQ(f.reconciler.pending().size(), 1u);
}

TEST(HostDelta, HoldsOnlyWhatTheWriteChanges) {
    HostState readBack{defaults(), kFree, studioDefaults(), "", ""};
    Model model;
    // A null extra pointer means the write leaves the extra block alone. A block equal to the
    // read-back gives an empty delta as well.
    EXPECT_TRUE(hostDelta(readBack, model, nullptr).empty());
    const StudioExtra same = studioDefaults();
    EXPECT_TRUE(hostDelta(readBack, model, &same).empty());

    model.addPicked(0xFF00FF00u);
    model.set("red_hue", 3);
    StudioExtra warmer = studioDefaults();
    warmer.temperature = 0.5;
    const HostDelta delta = hostDelta(readBack, model, &warmer);
    // Picking a colour takes slot 1, so only flag 0 is set. The other flags stay without a value
    // because they did not change.
    EXPECT_EQ(delta.occupied[0], std::optional<bool>(true));
    EXPECT_FALSE(delta.occupied[1].has_value());
    EXPECT_EQ(delta.values.size(), 3u); // red_hue, custom1_enabled and custom1_color
    EXPECT_EQ(delta.values.at("red_hue"), 3);
    ASSERT_TRUE(delta.extra.has_value());
    EXPECT_EQ(delta.extra->temperature, 0.5);
    EXPECT_FALSE(delta.faceRefine.has_value());
}
