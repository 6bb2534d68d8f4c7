// The per-person plans' lines on the render thread: once warm, taking them allocates nothing,
// whether a line is written or held back.
#include "failing_allocation.h"
#include "person/plan_lines.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace ov::line_b;

ApplyFrame planFor(std::int32_t profile) {
    ApplyFrame f;
    f.active = true;
    SlotApply s;
    s.person = profile;
    s.track = 3;
    s.source = kProfile;
    s.profile = profile;
    f.slots = {s, s};
    f.slots[1].track = 4;
    return f;
}

// One filter's lines over two people, taken once a second.
struct TwoPeopleLines {
    PlanLines lines;
    ParamSecond second;
    BoundedLine text{4096};
    std::vector<ov::base::Rect> boxes = {{0.2f, 0.2f, 0.1f, 0.1f}, {0.6f, 0.2f, 0.1f, 0.1f}};
    std::vector<PickTag> tags = std::vector<PickTag>(2);
    std::vector<float> strengths = [] {
        std::vector<float> v;
        v.reserve(8);
        return v;
    }();
    int written = 0;
    double lastLine = 0.0, now = 0.0;
    const ApplyFrame plans[2] = {planFor(7), planFor(8)};

    // One second of the given plan and face position, then the take; armed, it must not allocate.
    bool oneSecond(int plan, float x, bool armed) {
        second.add(plans[plan]); // the accumulator's own map is not the lines' concern
        boxes[0].x = x;
        strengths.push_back(0.5f);
        now += 1.0;
        const orvane::test::FailingAllocation failing(armed ? 1 : 1000000);
        lines.take(now, lastLine, second, boxes, tags, strengths, text, [this](const BoundedLine&) { ++written; });
        return !failing.fired();
    }
};

// Every kind of line written and held back twice over.
constexpr std::pair<int, float> kWarmSeconds[] = {{0, 0.2f}, {0, 0.2f}, {1, 0.5f}, {1, 0.5f}, {0, 0.2f}, {0, 0.2f}};

TEST(QuietLinesAllocation, TakingTheLinesOnceWarmAllocatesNothing) {
    TwoPeopleLines t;
    for (const auto& [plan, x] : kWarmSeconds)
        t.oneSecond(plan, x, false);
    const int warm = t.written;
    EXPECT_TRUE(t.oneSecond(1, 0.5f, true)) << "changed: written";
    EXPECT_TRUE(t.oneSecond(1, 0.5f, true)) << "unchanged: held back";
    EXPECT_TRUE(t.oneSecond(0, 0.2f, true));
    EXPECT_GT(t.written, warm);
}

// The lines' states start with room for a few people: the first takes do not grow them either.
TEST(QuietLinesAllocation, TheFirstTakesAllocateNothingEither) {
    TwoPeopleLines t;
    int take = 0;
    for (const auto& [plan, x] : kWarmSeconds)
        EXPECT_TRUE(t.oneSecond(plan, x, true)) << "take " << ++take;
    EXPECT_GT(t.written, 0);
}

} // namespace
