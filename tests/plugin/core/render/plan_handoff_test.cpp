// The per-person plan handed to the face geometry worker: any changed value makes a new record,
// an unchanged plan keeps its record, records a reader holds are never written, and a warm frame
// allocates nothing.
#include "core/render/people/plan_handoff.h"
#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {
namespace {

using ov::line_b::ApplyFrame;
using ov::line_b::SlotApply;

// Builds an equal plan at each call but in storage of its own, so the tests can tell comparison by
// value from comparison by address. The two slots differ throughout: persons 10 and 11, tracks 20
// and 21, profiles 5 and 6, boxes starting at x 0.1 and 0.6.
ApplyFrame twoPeople() {
    ApplyFrame plan;
    plan.active = true;
    plan.restSource = ov::line_b::kDefault;
    plan.restProfile = 3;
    plan.rest.makeup[2] = 0.4f;
    for (int k = 0; k < 2; ++k) {
        SlotApply slot;
        slot.person = 10 + k;
        slot.track = 20 + k;
        slot.box = {0.1f + 0.5f * static_cast<float>(k), 0.2f, 0.3f, 0.7f};
        slot.anchor = {0.25f + 0.5f * static_cast<float>(k), 0.3f};
        slot.source = ov::line_b::kProfile;
        slot.profile = 5 + k;
        slot.params.shape[0] = 0.5f;
        slot.params.bodyAmount[1] = 0.25f;
        // Copied after both amounts are set, so target and params start out equal and the "fade
        // target" row below changes the target alone.
        slot.target = slot.params;
        plan.slots.push_back(slot);
    }
    return plan;
}

// Each row changes one value to something twoPeople() does not hold, such as profile 0 where slot
// 1 has 6. A field added to the plan is covered only once it has a row here.
TEST(PlanHandOff, EveryValueTakesPartInTheComparison) {
    const ApplyFrame base = twoPeople();
    const struct {
        const char* what;
        std::function<void(ApplyFrame&)> change;
    } cases[] = {
        {"active", [](ApplyFrame& p) { p.active = false; }},
        {"paused", [](ApplyFrame& p) { p.paused = true; }},
        {"rest source", [](ApplyFrame& p) { p.restSource = ov::line_b::kGlobal; }},
        {"rest profile", [](ApplyFrame& p) { p.restProfile = 4; }},
        {"rest values", [](ApplyFrame& p) { p.rest.makeup[8] = 0.1f; }},
        {"one person fewer", [](ApplyFrame& p) { p.slots.pop_back(); }},
        {"person", [](ApplyFrame& p) { p.slots[1].person = 99; }},
        {"track", [](ApplyFrame& p) { p.slots[0].track = 99; }},
        {"box", [](ApplyFrame& p) { p.slots[1].box.h += 0.001f; }},
        {"anchor", [](ApplyFrame& p) { p.slots[0].anchor.y += 0.001f; }},
        {"source", [](ApplyFrame& p) { p.slots[0].source = ov::line_b::kDefault; }},
        {"profile", [](ApplyFrame& p) { p.slots[1].profile = 0; }},
        {"face shape", [](ApplyFrame& p) { p.slots[1].params.shape[99] = 0.2f; }},
        {"body amount", [](ApplyFrame& p) { p.slots[0].params.bodyAmount2 = 0.2f; }},
        {"hip", [](ApplyFrame& p) { p.slots[0].params.bodyAmount3[3] = 0.2f; }},
        {"corrections", [](ApplyFrame& p) { p.slots[0].params.corrections[2] = 0.2f; }},
        {"style", [](ApplyFrame& p) { p.slots[0].params.style[1] = 0.2f; }},
        {"beauty extras", [](ApplyFrame& p) { p.slots[0].params.beautyExtras[3] = 0.2f; }},
        {"blending", [](ApplyFrame& p) { p.slots[1].blending = true; }},
        {"fade target", [](ApplyFrame& p) { p.slots[1].target.makeup[0] = 0.2f; }},
        {"negative zero", [](ApplyFrame& p) { p.slots[0].params.shape[5] = -0.0f; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row: if changes piled up, one noticed difference would hide every
        // later value that the comparison ignores.
        ApplyFrame changed = base;
        c.change(changed);
        EXPECT_FALSE(samePlan(base, changed)) << c.what;
        // The swapped order matters for "one person fewer", where a walk over the shorter list
        // alone would find no difference.
        EXPECT_FALSE(samePlan(changed, base)) << c.what;
    }
    EXPECT_TRUE(samePlan(base, twoPeople()));
    ApplyFrame notANumber = base;
    notANumber.slots[0].params.shape[7] = std::numeric_limits<float>::quiet_NaN();
    // Float == would fail here, as NaN is unequal to itself, and also in the "negative zero" row,
    // as -0.0f equals 0.0f. A plan holding a NaN would then count as changed on every frame.
    EXPECT_TRUE(samePlan(notANumber, ApplyFrame(notANumber))) << "the same value, though not a number";
}

TEST(PlanHandOff, AnUnchangedPlanKeepsItsRecordAndAChangedOneLeavesTheOldIntact) {
    PlanHandOff handOff;
    ApplyFrame plan = twoPeople();
    const auto first = handOff.share(plan);
    ASSERT_NE(first, nullptr);
    // The argument is a newly built plan, so the record is kept because the values match, not
    // because the same object came in twice.
    EXPECT_EQ(handOff.share(twoPeople()), first);

    plan.slots[0].box.x = 0.15f;
    const auto second = handOff.share(plan);
    ASSERT_NE(second, first);
    EXPECT_FLOAT_EQ(second->slots[0].box.x, 0.15f);
    EXPECT_FLOAT_EQ(first->slots[0].box.x, 0.1f) << "a reader's record is never written";

    // The plan has not changed since second was shared, so only clear() can account for a new
    // record. As second is still held, its address cannot be reused and the pointer comparison is
    // reliable.
    handOff.clear();
    const auto third = handOff.share(plan);
    EXPECT_NE(third, second) << "after clear the plan is handed over afresh";
    EXPECT_TRUE(samePlan(*third, plan));
}

TEST(PlanHandOff, WarmFramesAllocateNothingAndEveryRecordHeldStillWorks) {
    PlanHandOff handOff;
    ApplyFrame plan = twoPeople();
    std::shared_ptr<const ApplyFrame> worker; // the worker's pending plan
    // Each frame moves box.x (0, 0.01, up to 0.07), so no share is answered with the unchanged
    // record.
    for (int frame = 0; frame < 8; ++frame) { // warm: every record's slot list has grown once
        plan.slots[0].box.x = 0.01f * static_cast<float>(frame);
        worker = handOff.share(plan);
    }
    for (int frame = 0; frame < 200; ++frame) {
        plan.slots[0].box.x = 0.5f + 0.001f * static_cast<float>(frame);
        // Made after the plan is edited and gone at the end of the iteration, so it watches just
        // the hand-over.
        const test::FailingAllocation failing(1);
        // The previous record is released only by this assignment, after share() has returned, so
        // each call must find a record other than the one the worker holds.
        worker = handOff.share(plan);
        ASSERT_FALSE(failing.fired()) << "frame " << frame;
    }
    // Every record held elsewhere: the plan still reaches its reader, in a record of its own.
    std::vector<std::shared_ptr<const ApplyFrame>> held;
    for (int k = 0; k < 6; ++k) {
        plan.slots[1].box.y = 0.01f * static_cast<float>(k);
        held.push_back(handOff.share(plan));
        EXPECT_FLOAT_EQ(held.back()->slots[1].box.y, 0.01f * static_cast<float>(k));
    }
    // Read again once all six are held, which would show an earlier record overwritten by a later
    // share.
    for (size_t k = 0; k < held.size(); ++k)
        EXPECT_FLOAT_EQ(held[k]->slots[1].box.y, 0.01f * static_cast<float>(k)) << "record " << k;
}

// The worker takes the newest plan under its lock and reads it at length while the road hands
// over new ones: each record it reads holds one frame's plan throughout.
TEST(PlanHandOff, AWorkerReadingMeanwhileSeesWholePlans) {
    PlanHandOff handOff;
    std::mutex mutex;
    std::shared_ptr<const ApplyFrame> pending;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread worker([&] {
        while (!done.load()) {
            std::shared_ptr<const ApplyFrame> plan;
            {
                // The lock covers only the pointer copy. The worker's own shared_ptr then keeps
                // the record alive while it is read unlocked, even after pending has moved on.
                std::lock_guard lock(mutex);
                plan = pending;
            }
            if (!plan)
                continue;
            // Slot 0 gives the frame's mark and the whole shape of slot 1 must match it, so a
            // record rewritten during the read shows up as two marks.
            const float mark = plan->slots[0].params.shape[0];
            for (const float v : plan->slots[1].params.shape)
                if (v != mark)
                    ++torn;
        }
    });
    ApplyFrame plan = twoPeople();
    for (int frame = 0; frame < 3000; ++frame) {
        // Integer division: frames 6 and 7 both give 3, so kept records and new ones alternate
        // under the reader.
        const float mark = static_cast<float>(frame / 2); // every other frame repeats the plan
        plan.slots[0].params.shape[0] = mark;
        plan.slots[1].params.shape.fill(mark);
        std::shared_ptr<const ApplyFrame> shared = handOff.share(plan);
        // Taken after share(), so the worker never waits for a plan to be compared or copied.
        std::lock_guard lock(mutex);
        pending = std::move(shared);
    }
    // Must come before join(), since the worker's loop ends only on this flag.
    done.store(true);
    worker.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace orvane
