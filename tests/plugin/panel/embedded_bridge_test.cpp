// The bridge's mirror against a scripted filter: commits, drags, the history and its cap, adoption
// of outside changes, the blocked state, scheme loads, desktop picks and the still frame.
#include "fake_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using ::testing::ThrowsMessage;

namespace {

// The state is taken by value, so the caller's copy stays as it was and everything except the one
// key is carried along. A key the map does not hold is inserted, so a misspelt name would go
// unnoticed here.
EmbeddedBridge::State withValue(EmbeddedBridge::State state, const std::string& key, double value) {
    state.scheme.values[key] = value;
    return state;
}

// The byte count is given separately from the size so that a test can build a frame whose buffer
// does not fit it. Four bytes per pixel fit: 4 x 2 needs 32.
std::shared_ptr<const Frame> frameOf(uint32_t width, uint32_t height, size_t bytes) {
    auto frame = std::make_shared<Frame>();
    frame->width = width;
    frame->height = height;
    frame->pixels.assign(bytes, 0x80);
    return frame;
}

} // namespace

TEST(EmbeddedBridge, StartsFromTheFilter) {
    FakeFilter filter;
    // Set before bridge() is called, since the constructor's read is what is being tested.
    filter.held.scheme.values["red_hue"] = 5;
    auto bridge = filter.bridge();
    EXPECT_EQ(bridge->model().values.at("red_hue"), 5);
    EXPECT_EQ(bridge->hostRevision(), filter.revision);
    // The generation is the bridge's own counter and starts at 1; hostRevision repeats the
    // filter's number. The two move independently.
    EXPECT_EQ(bridge->generation(), 1u);
    EXPECT_EQ(bridge->model().selected, "red");
    EXPECT_EQ(bridge->current().scheme.name, "当前滤镜");

    // A bridge that cannot read its filter at the start throws instead of coming up blocked, as it
    // has no confirmed state to show.
    filter.readFails = true;
    EXPECT_THROW(filter.bridge(), std::invalid_argument);
}

// The gesture runs "begin", any number of "update", then "end". Every step is written to the
// filter at once, but only "end" records history.
TEST(EmbeddedBridge, DragIsOneUndoStepBackToBeforeBegin) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    const auto start = bridge->current();
    ASSERT_TRUE(bridge->commit(withValue(start, "red_hue", 1), "begin", false));
    for (double v : {2.0, 3.0, 4.0})
        ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", v), "update", false));
    EXPECT_TRUE(bridge->history().empty()) << "intermediate steps are not undo steps";
    EXPECT_EQ(filter.held.scheme.values.at("red_hue"), 4) << "but they are written";
    ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", 5), "end", false));
    // One edit takes two entries, the state before and the state after. Here they hold 0, from
    // before "begin", and 5, from "end"; the values 1 to 4 appear in neither.
    ASSERT_EQ(bridge->history().size(), 2u);
    EXPECT_EQ(bridge->cursor(), 2u);
    EXPECT_EQ(bridge->history()[0].scheme.values.at("red_hue"), 0);
    EXPECT_EQ(bridge->history()[1].scheme.values.at("red_hue"), 5);
    EXPECT_FALSE(bridge->dragging());
}

// "update" and "end" need a running gesture and "begin" needs that there is none. A call in the
// wrong phase throws instead of returning false, which commit keeps for edits the filter did not
// take.
TEST(EmbeddedBridge, GesturePhaseErrorsWriteNothing) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    const auto next = withValue(bridge->current(), "red_hue", 3);
    EXPECT_THAT([&] { bridge->commit(next, "update", false); }, ThrowsMessage<std::invalid_argument>("拖动代次无效"));
    EXPECT_THAT([&] { bridge->commit(next, "end", false); }, ThrowsMessage<std::invalid_argument>("拖动代次无效"));
    ASSERT_TRUE(bridge->commit(next, "begin", false));
    // Counted after the valid "begin", which may write itself, so the comparison covers the
    // refused second "begin" alone.
    const int applies = filter.applies;
    EXPECT_THAT([&] { bridge->commit(withValue(next, "red_hue", 4), "begin", false); },
                ThrowsMessage<std::invalid_argument>("上一次拖动尚未结束"));
    EXPECT_EQ(filter.applies, applies);
    EXPECT_TRUE(bridge->dragging()) << "the running gesture stays";
}

// A "single" commit equal to the current state is accepted and moves the generation from 1 to 2,
// but it neither writes nor leaves an undo step.
TEST(EmbeddedBridge, UnchangedSingleEditMovesGenerationOnly) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    ASSERT_TRUE(bridge->commit(bridge->current(), "single", false));
    EXPECT_EQ(bridge->generation(), 2u);
    EXPECT_TRUE(bridge->history().empty());
    EXPECT_EQ(filter.applies, 0);
}

TEST(EmbeddedBridge, HistoryKeepsTheLastEightyEditsAndDropsTheRedoTail) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    // Each round uses a new value because an unchanged edit would add no history. 81 edits make
    // 162 entries; the limit of 160 drops the first pair (0, 1), so the list now begins with the
    // "before" of the edit 1 -> 2.
    for (int i = 1; i <= 81; ++i)
        ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", i), "single", false));
    EXPECT_EQ(bridge->history().size(), EmbeddedBridge::kHistoryLimit);
    EXPECT_EQ(bridge->cursor(), 160u);
    EXPECT_EQ(bridge->history()[0].scheme.values.at("red_hue"), 1) << "the oldest edit (0 -> 1) was dropped";

    // Recording straight into a full history adds one pair and drops another, so the size stays at
    // 160.
    bridge->remember(bridge->current(), withValue(bridge->current(), "red_hue", 90));
    EXPECT_EQ(bridge->history().size(), 160u);
}

// An edit made against an old revision is discarded, not merged: blue_hue becomes the outside 9
// and red_hue stays at 3, not the attempted 4. The history goes too, since its entries are states
// from before the outside change and undoing to one would wipe that change out.
TEST(EmbeddedBridge, StaleRevisionAdoptsTheFilterAndEmptiesHistory) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", 3), "single", false));
    filter.outsideChange("blue_hue", 9);
    // Read after the outside change, which the bridge has not noticed yet; the commit below is
    // what discovers it.
    const uint64_t generation = bridge->generation();
    EXPECT_FALSE(bridge->commit(withValue(bridge->current(), "red_hue", 4), "single", false));
    EXPECT_EQ(bridge->model().values.at("blue_hue"), 9);
    EXPECT_EQ(bridge->model().values.at("red_hue"), 3);
    EXPECT_EQ(bridge->hostRevision(), filter.revision);
    EXPECT_TRUE(bridge->history().empty());
    EXPECT_GT(bridge->generation(), generation);
}

// followFilter returns true when it adopted and false when there was nothing to do, and a false
// result leaves generation and history untouched.
TEST(EmbeddedBridge, FollowingTheFilterAdoptsOnlyWhenItsRevisionMovedOrTheBridgeIsBlocked) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", 3), "single", false));
    const uint64_t generation = bridge->generation();
    EXPECT_FALSE(bridge->followFilter());
    EXPECT_EQ(bridge->generation(), generation);
    EXPECT_EQ(bridge->cursor(), 2u) << "nothing moved: the history stays";

    // Somebody pressed OBS's defaults: the filter is back at 0 under a new revision.
    filter.outsideChange("red_hue", 0);
    EXPECT_TRUE(bridge->followFilter());
    EXPECT_EQ(bridge->model().values.at("red_hue"), 0);
    EXPECT_EQ(bridge->hostRevision(), filter.revision);
    EXPECT_EQ(bridge->generation(), generation + 1);
    EXPECT_TRUE(bridge->history().empty());
    EXPECT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", 6), "single", false))
        << "the next edit is written against the adopted revision";
    EXPECT_EQ(filter.held.scheme.values.at("red_hue"), 6);

    // An unreadable filter makes followFilter throw and also leaves the bridge blocked, so a
    // caller that catches the exception still has a blocked bridge to deal with.
    filter.readFails = true;
    EXPECT_THAT([&] { bridge->followFilter(); }, ThrowsMessage<std::invalid_argument>("无法读取当前调色设置"));
    EXPECT_TRUE(bridge->blocked());
    filter.readFails = false;
    EXPECT_TRUE(bridge->followFilter()) << "readable again: adopted although nothing changed";
    EXPECT_FALSE(bridge->blocked());
}

// The bridge blocks when a write fails and the filter cannot be read afterwards either, because it
// then no longer knows what the filter holds.
TEST(EmbeddedBridge, FailedWriteAndUnreadableFilterBlockWithTheLastConfirmedMirror) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    ASSERT_TRUE(bridge->commit(withValue(bridge->current(), "red_hue", 3), "single", false));
    filter.applyThrows = true;
    filter.readFails = true;
    EXPECT_FALSE(bridge->commit(withValue(bridge->current(), "red_hue", 8), "single", false));
    EXPECT_TRUE(bridge->blocked());
    EXPECT_EQ(bridge->model().values.at("red_hue"), 3) << "the mirror is back at the state before the commit";
    // The caller asks for "ok" and a message of its own; while blocked, both are replaced, and the
    // undo, redo and reset flags are all false whatever the history holds.
    const auto snapshot = bridge->snapshot(4, "ok", "anything");
    EXPECT_EQ(snapshot.at("status"), "blocked");
    EXPECT_EQ(snapshot.at("message"), EmbeddedBridge::kBlockedMessage);
    EXPECT_FALSE(snapshot.at("authoritative"));
    EXPECT_FALSE(snapshot.at("canUndo"));
    EXPECT_FALSE(snapshot.at("canRedo"));
    EXPECT_FALSE(snapshot.at("canReset"));
    EXPECT_EQ(bridge->feedback(0, "", "ok").at("status"), "blocked");

    // Readable again: synchronize adopts even though nothing changed.
    filter.readFails = false;
    filter.applyThrows = false;
    const uint64_t generation = bridge->generation();
    // synchronize returns false here although it did adopt the filter and lift the block, unlike
    // followFilter, which returns true in that situation. Look at blocked() to learn whether it
    // worked.
    EXPECT_FALSE(bridge->synchronize());
    EXPECT_FALSE(bridge->blocked());
    EXPECT_EQ(bridge->generation(), generation + 1);
    EXPECT_EQ(bridge->feedback(0, "已重新读取并同步滤镜当前状态", "ok").at("status"), "ok");
}

TEST(EmbeddedBridge, VerifiedWriteThatReadsBackDifferentlyAdoptsWhatTheFilterHolds) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    // Makes the filter end up with 1 where the commit asked for 6. The last argument of commit is
    // true here, unlike in the other tests, and the difference is found by reading back: commit
    // returns false, the mirror takes the 1, and no undo step remains.
    filter.applyTwists = std::make_pair(std::string("red_hue"), 1.0);
    EXPECT_FALSE(bridge->commit(withValue(bridge->current(), "red_hue", 6), "single", true));
    EXPECT_EQ(bridge->model().values.at("red_hue"), 1);
    EXPECT_TRUE(bridge->history().empty());
}

// The selected target survives an adoption only while its slot is still occupied in the adopted
// snapshot; otherwise it falls back to "red".
TEST(EmbeddedBridge, AdoptionKeepsAnOccupiedCustomTargetOnly) {
    for (const bool occupied : {true, false}) {
        FakeFilter filter;
        Model model;
        // Three picks in different colours, so that custom3 exists and can be selected.
        model.addPicked(0xFF102030u);
        model.addPicked(0xFF102031u);
        model.addPicked(0xFF102032u);
        filter.held.scheme.values = model.values;
        filter.held.scheme.occupied = model.occupied;
        auto bridge = filter.bridge();
        auto state = bridge->current();
        state.selected = "custom3";
        // The target is part of the state, so selecting it goes through an ordinary commit.
        ASSERT_TRUE(bridge->commit(state, "single", false));
        StudioSnapshot changed = filter.held;
        if (!occupied) {
            Model freed = modelOf(bridge->current());
            // deletePicked counts from one: 3 frees custom3. commitDesktopPick counts from zero
            // and reaches the same slot with 2.
            freed.deletePicked(3);
            changed.scheme.values = freed.values;
            changed.scheme.occupied = freed.occupied;
        }
        // adopt is called directly with a made-up revision, so the outcome depends on the snapshot
        // alone and not on how a change is detected.
        bridge->adopt(changed, 99);
        EXPECT_EQ(bridge->model().selected, occupied ? "custom3" : "red");
    }
}

TEST(EmbeddedBridge, SchemeLoadIsOneUndoableEditOrRefusedAgainstAChangedFilter) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    StudioSnapshot scheme = FakeFilter::fresh();
    scheme.scheme.values["cyan_hue"] = 7;
    scheme.extra.gamma = 0.5;
    // Loading a scheme leaves the two entries of a single edit, even though it changes a scheme
    // value and an extra one together.
    bridge->restoreStudio(scheme);
    EXPECT_EQ(filter.held.scheme.values.at("cyan_hue"), 7);
    EXPECT_EQ(bridge->history().size(), 2u);

    filter.outsideChange("blue_hue", 4);
    scheme.scheme.values["cyan_hue"] = 8;
    // Where commit returns false for a changed filter, restoreStudio throws. The adoption has
    // already happened by then: the mirror holds blue_hue 4, and the filter keeps cyan_hue 7
    // instead of 8.
    EXPECT_THAT([&] { bridge->restoreStudio(scheme); },
                ThrowsMessage<std::invalid_argument>("滤镜已改变，载入方案被拒绝"));
    EXPECT_EQ(bridge->model().values.at("blue_hue"), 4) << "the changed filter was adopted";
    EXPECT_EQ(filter.held.scheme.values.at("cyan_hue"), 7);
}

TEST(EmbeddedBridge, DesktopPickLandsInTheAskedSlot) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    // The colour comes with red in the lowest byte and an empty top byte. The bridge stores it
    // with alpha FF, as 0xFF332211, and the page sees "#112233". Zero-based slot 2 is custom3,
    // which also becomes the target.
    const auto reply = bridge->commitDesktopPick(2, 0x00332211u, bridge->generation());
    EXPECT_EQ(reply.at("status"), "ok");
    EXPECT_EQ(reply.at("message"), "桌面颜色已加入取色点");
    EXPECT_EQ(bridge->model().occupied, (SlotFlags{false, false, true, false}));
    EXPECT_EQ(bridge->model().selected, "custom3");
    EXPECT_EQ(filter.held.scheme.values.at("custom3_color"), double(0xFF332211u));
    EXPECT_EQ(reply.at("state").at("samples"), nlohmann::json::parse(R"([null,null,"#112233",null])"));

    struct Case {
        uint32_t slot;
        uint64_t generation;
        const char* message;
    };
    // Each pick has one thing wrong: slot 4 lies past the last index, 3; slot 1 is free but its
    // generation is one behind; slot 2 was filled by the pick above.
    const Case cases[] = {
        {4, bridge->generation(), "取色槽无效"},
        {1, bridge->generation() - 1, "取色期间滤镜已改变，请重新取色"},
        {2, bridge->generation(), "此取色点已使用，请先删除后取色"},
    };
    for (const Case& c : cases) {
        const auto refused = bridge->commitDesktopPick(c.slot, 0x445566u, c.generation);
        EXPECT_EQ(refused.at("status"), "rejected");
        EXPECT_EQ(refused.at("message"), c.message);
    }
    // Slot 0 is free and the generation is current, so only the write can fail. The failure comes
    // back as a reply, not as an exception.
    filter.applyRefuses = true;
    EXPECT_EQ(bridge->commitDesktopPick(0, 0x445566u, bridge->generation()).at("message"),
              "桌面取色提交失败，已恢复滤镜当前状态");
}

TEST(EmbeddedBridge, StillFrameAndTurns) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    const auto good = frameOf(4, 2, 32);
    // Turns given along with a frame are brought into 0 to 3: 7 comes out as 3, which is 7 modulo
    // 4.
    bridge->setFrame(good, 7);
    EXPECT_EQ(bridge->turns(), 3u);
    bridge->setFrame(good, -1);
    EXPECT_EQ(bridge->turns(), 0u) << "an unknown rotation counts as none";
    // The first frame has a buffer that fits its 1601 x 1 size, so the width itself is refused;
    // the second is one byte short of 32; the third has no width; the last is null.
    for (const auto& bad :
         {frameOf(1601, 1, 1601 * 4), frameOf(4, 2, 31), frameOf(0, 2, 0), std::shared_ptr<const Frame>()}) {
        EXPECT_THAT([&] { bridge->setFrame(bad, 1); }, ThrowsMessage<std::invalid_argument>("静帧尺寸无效"));
        // A refused frame changes nothing: the earlier frame stays, and the turn passed with the
        // bad one is not applied either.
        EXPECT_EQ(bridge->frame(), good);
        EXPECT_EQ(bridge->turns(), 0u);
    }
    // setTurns is stricter than setFrame: 4 is refused, not reduced to 0.
    EXPECT_THAT([&] { bridge->setTurns(4); }, ThrowsMessage<std::invalid_argument>("旋转次数无效"));
    bridge->setTurns(2);
    EXPECT_EQ(bridge->turns(), 2u);
}
