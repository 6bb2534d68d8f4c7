// The per-person plans' lines on the render thread: once warm, taking them allocates nothing,
// whether a line is written or held back.
#include "failing_allocation.h"
#include "person/plan_lines.h"

#include <gtest/gtest.h>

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

TEST(QuietLinesAllocation, TakingTheLinesOnceWarmAllocatesNothing) {
    PlanLines lines;
    ParamSecond second;
    BoundedLine text(4096);
    std::vector<ov::base::Rect> boxes = {{0.2f, 0.2f, 0.1f, 0.1f}, {0.6f, 0.2f, 0.1f, 0.1f}};
    std::vector<PickTag> tags(2);
    std::vector<float> strengths;
    strengths.reserve(8);
    int written = 0;
    double lastLine = 0.0, now = 0.0;
    const ApplyFrame plans[2] = {planFor(7), planFor(8)};
    // One second of the given plan and face position, then the take; armed, it must not allocate.
    const auto oneSecond = [&](int plan, float x, bool armed) {
        second.add(plans[plan]); // the accumulator's own map is not the lines' concern
        boxes[0].x = x;
        strengths.push_back(0.5f);
        now += 1.0;
        const orvane::test::FailingAllocation failing(armed ? 1 : 1000000);
        lines.take(now, lastLine, second, boxes, tags, strengths, text, [&written](const BoundedLine&) { ++written; });
        return !failing.fired();
    };
    // Warm: every kind of line written and held back twice over.
    for (const auto& [plan, x] : {std::pair{0, 0.2f}, std::pair{0, 0.2f}, std::pair{1, 0.5f}, std::pair{1, 0.5f},
                                  std::pair{0, 0.2f}, std::pair{0, 0.2f}})
        oneSecond(plan, x, false);
    const int warm = written;
    EXPECT_TRUE(oneSecond(1, 0.5f, true)) << "changed: written";
    EXPECT_TRUE(oneSecond(1, 0.5f, true)) << "unchanged: held back";
    EXPECT_TRUE(oneSecond(0, 0.2f, true));
    EXPECT_GT(written, warm);
}

} // namespace
