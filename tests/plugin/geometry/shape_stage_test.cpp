// The geometry worker's face-shaping stage with a scripted engine: when shaping runs, which face
// carries the point-control refinement and for how long, held faces, the widest-first order and
// per-person amounts with their tags.
#include "geometry/person_plan.h"
#include "geometry/smooth_face_worker.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::SceneFace;

constexpr const char* kRefine = R"({"v":1,"manual":[[152,0,0.02,0.2,0.5]]})";

class ShapeStage : public ::testing::Test {
protected:
    ShapeStage() {
        SmoothFaceWorker::Seams seams;
        seams.engines = engine.factory();
        seams.log = [](std::string_view) {};
        worker = std::make_unique<SmoothFaceWorker>(std::move(seams));
    }

    // One 640 x 480 frame (output 1280 x 960) captured at `ms`, processed to the end.
    std::shared_ptr<const SmoothFaceResult> run(double ms) {
        worker->submit(test::frame(640, 480, ++frame, ms), 1280, 960);
        EXPECT_TRUE(test::waitIdle(*worker, std::chrono::seconds(60))); // slow under sanitizers
        return worker->pick(kNewestFrame);
    }

    static bool hasGrid(const SmoothFaceResult& r) { return !r.shapes.empty() && r.shapes[0].grid.size() == 8192; }

    test::ScriptedEngine engine;
    std::unique_ptr<SmoothFaceWorker> worker;
    std::uint64_t frame = 0;
};

TEST_F(ShapeStage, RunsOnlyWhenSomeAmountCounts) {
    engine.setScene({SceneFace{320, 240, 120}});
    struct Case {
        const char* name;
        std::size_t index;
        float left, right;
        bool shapes;
    };
    const Case cases[] = {
        {"nothing", 0, 0.0f, 0.0f, false},
        {"equal smoothing halves are no shaping", 0, 0.5f, 0.5f, false},
        {"unequal smoothing halves shape", 0, 0.5f, 0.4f, true},
        {"a tiny amount on both sides", 9, 0.00004f, 0.00004f, false},
        {"chin", 9, 0.3f, 0.3f, true},
    };
    double ms = 10000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<float, 100> shape{};
        shape[2 * c.index] = c.left;
        shape[2 * c.index + 1] = c.right;
        worker->setShape(shape, true);
        for (int k = 0; k < 3; ++k)
            run(ms += 33.0);
        const auto r = run(ms += 33.0);
        EXPECT_EQ(r->shapes.size(), c.shapes ? 1u : 0u);
        if (c.shapes) {
            ASSERT_TRUE(hasGrid(*r));
            EXPECT_EQ(r->shapes[0].tag.track, -1);
            EXPECT_LT(r->shapes[0].box[0], r->shapes[0].box[2]);
        }
    }
}

TEST_F(ShapeStage, TheLargestFaceIsBoundAfterHalfASecondAndKeptThroughShortGaps) {
    engine.setScene({SceneFace{320, 240, 120}});
    worker->setRefine(kRefine);
    const double start = 10000.0;
    double firstBound = -1.0;
    for (double ms = start; ms < start + 1000.0; ms += 33.0) {
        const auto r = run(ms);
        if (hasGrid(*r) && firstBound < 0)
            firstBound = ms;
        if (firstBound >= 0) {
            EXPECT_TRUE(hasGrid(*r)) << ms;
        }
    }
    // A new face's strength starts at 0, so it is visible (and the largest) from its second
    // frame on; it is bound on the first frame at least 0.5 s after that.
    EXPECT_GE(firstBound, start + 33.0 + 500.0);
    EXPECT_LT(firstBound, start + 33.0 + 500.0 + 33.0);
}

TEST_F(ShapeStage, ABoundFaceMissingForMoreThanOneAndAHalfSecondsIsUnbound) {
    engine.setScene({SceneFace{320, 240, 120}});
    worker->setRefine(kRefine);
    double ms = 10000.0;
    for (int n = 0; n < 25; ++n)
        run(ms += 33.0);
    ASSERT_TRUE(hasGrid(*run(ms += 33.0)));
    // The face leaves; a new face appears far away after 1.6 s and waits 0.5 s to be bound,
    // as any unbound face does (a binding kept for good would never move to it).
    engine.setScene({});
    for (const double end = ms + 1600.0; ms < end;)
        run(ms += 33.0); // the face coasts a few frames, then is gone
    engine.setScene({SceneFace{150, 150, 80}});
    int waited = 0;
    while (!hasGrid(*run(ms += 33.0)) && waited < 100)
        ++waited;
    EXPECT_GE(waited * 33.0, 500.0);
    EXPECT_LT(waited, 100);
}

TEST_F(ShapeStage, AnExplicitBindingCarriesTheRefinementAtOnce) {
    engine.setScene({SceneFace{200, 240, 150}, SceneFace{470, 240, 90}});
    const auto first = run(10000.0);
    ASSERT_EQ(first->stills.size(), 2u);
    std::uint64_t smaller = 0;
    float rightmost = 0.0f;
    for (const StillFaceLm& s : first->stills)
        if (s.points[0] > rightmost) { // the face on the right is the smaller one
            rightmost = s.points[0];
            smaller = s.id;
        }
    worker->setRefine(kRefine);
    worker->bindRefine(smaller);
    const auto r = run(10033.0);
    ASSERT_EQ(r->shapes.size(), 2u);
    // Widest first: the big face has nothing to do, the small one carries the brush.
    EXPECT_TRUE(r->shapes[0].grid.empty());
    EXPECT_EQ(r->shapes[1].grid.size(), 8192u);
}

TEST_F(ShapeStage, ShapesAreOrderedWidestFirstAndHeldFacesCarryTheirResults) {
    std::vector<SceneFace> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(SceneFace{90.0 + 150.0 * i, 240, 70.0 + 15.0 * i});
    engine.setScene(four);
    std::array<float, 100> shape{};
    shape[2 * 1] = shape[2 * 1 + 1] = 0.5f; // small
    worker->setShape(shape, true);
    std::uint32_t carried = 0;
    for (int n = 0; n < 40; ++n) {
        const auto r = run(10000.0 + 33.0 * n);
        if (n < 20)
            continue;
        carried += r->carriedCount;
        ASSERT_EQ(r->shapes.size(), 4u) << n;
        for (std::size_t k = 1; k < 4; ++k)
            EXPECT_GE(r->shapes[k - 1].box[2] - r->shapes[k - 1].box[0], r->shapes[k].box[2] - r->shapes[k].box[0]);
    }
    EXPECT_GT(carried, 0u);
}

TEST_F(ShapeStage, PerPersonAmountsShapeTheirFaceWithItsTag) {
    engine.setScene({SceneFace{320, 240, 120}});
    auto plan = std::make_shared<ov::line_b::ApplyFrame>();
    plan->active = true;
    ov::line_b::SlotApply slot;
    slot.person = 7;
    slot.track = 3;
    slot.box = {0.2f, 0.3f, 0.6f, 0.8f};
    slot.anchor = {0.5f, 0.5f};
    slot.params.shape[2 * 9] = slot.params.shape[2 * 9 + 1] = 0.6f; // chin
    plan->slots = {slot};
    worker->setShapeOverrides(plan);
    worker->setShape({}, true); // the filter's own amounts are all zero
    std::shared_ptr<const SmoothFaceResult> r;
    for (int n = 0; n < 10; ++n)
        r = run(10000.0 + 33.0 * n);
    ASSERT_EQ(r->shapes.size(), 1u);
    EXPECT_EQ(r->shapes[0].grid.size(), 8192u);
    EXPECT_TRUE(r->shapes[0].tag.matched);
    EXPECT_EQ(r->shapes[0].tag.person, 7);

    // No person shapes: the stage stops and forgets its results.
    auto flat = std::make_shared<ov::line_b::ApplyFrame>(*plan);
    flat->slots[0].params.shape = {};
    worker->setShapeOverrides(flat);
    EXPECT_TRUE(run(10000.0 + 33.0 * 11)->shapes.empty());
}

} // namespace
} // namespace orvane
