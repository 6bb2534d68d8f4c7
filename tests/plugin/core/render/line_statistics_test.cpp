// The render road's statistics lines from their samples: the body worker's windows of observations
// and its sync lag, the line E slimming window with its drops and side views, the bust window and
// the multi-person line once a second. Golden strings of what each window prints.
#include "core/render/lines/body_stats.h"
#include "core/render/lines/bust_stats.h"
#include "core/render/lines/multi_stats.h"
#include "core/render/lines/slim_e_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

using namespace orvane;
using namespace orvane::render_lines;
using namespace std::chrono_literals;

namespace {

const SteadyTime t0 = SteadyTime{} + 1000s;

bool contains(const LineText& line, std::string_view part) {
    return line.view().find(part) != std::string_view::npos;
}

} // namespace

TEST(BodyStatistics, AWindowOfObservationsWithAndWithoutSyncFrames) {
    BodyStats stats;
    BodyLine current;
    current.gpu = 1;
    current.tracking = 1;
    current.people = 1;
    std::optional<LineText> line;
    for (int k = 0; k < 300; ++k) {
        ASSERT_FALSE(line);
        // Observations made two frames before the road's counter; one in ten ran the detector; one
        // made "after" the counter lags 0, never less.
        const int64_t frame = k == 7 ? 1000 : k;
        line = stats.accept({t0 + k * 33ms, frame, 10.0 + k % 5, k % 10 == 0}, static_cast<uint64_t>(k + 2), current);
    }
    ASSERT_TRUE(line) << "300 observations in the first three minutes";
    EXPECT_EQ(line->view(), "[orvane body] results=300 gpu=1 infer_ms_med=12.00 infer_ms_p95=14.00 lag_frames_med=2.0 "
                            "lag_frames_p95=2.0 detector=30 tracking=1 reacq=0 sync_delay=2 sync_lag_med=-1.0 "
                            "sync_lag_p95=-1.0 people=1 multi_gate=0.00 gender=0 bust=0.00 bust_gate=0.000/0.000 "
                            "bust_amp=0.000 female=0.00 bust_pending=0 gender_prob=0.000 gender_valid=0 "
                            "gender_invalid=side0/small0/vis0 want_gender=0 gen_lost=0.0");

    // The next window: sync frames three frames after their observation, and a late phase of 3000.
    for (int k = 0; k < 299; ++k) {
        stats.addSyncLag(static_cast<uint64_t>(k + 3), k);
        ASSERT_FALSE(stats.accept({t0 + 10s, k, 8.0, false}, static_cast<uint64_t>(k), current));
    }
    line = stats.accept({t0 + 10s, 0, 8.0, false}, 0, current);
    ASSERT_TRUE(line);
    EXPECT_TRUE(contains(*line, "results=600 ")) << line->view();
    EXPECT_TRUE(contains(*line, " detector=0 tracking=1 reacq=0 sync_delay=2 sync_lag_med=3.0 sync_lag_p95=3.0 ")) << line->view();
    for (int k = 0; k < 2999; ++k)
        ASSERT_FALSE(stats.accept({t0 + 200s, 0, 8.0, false}, 0, current)) << "after three minutes: 3000";
    EXPECT_TRUE(stats.accept({t0 + 200s, 0, 8.0, false}, 0, current));
    EXPECT_EQ(stats.results(), 3600u);
}

TEST(SlimEStatistics, DropsSideViewsHoldsAndLostFramesOverTwoSeconds) {
    SlimEStats stats;
    const auto frame = [](SteadyTime t, float strength, float frontal, bool fresh) {
        SlimEFrame f;
        f.time = t;
        f.strength = strength;
        f.fast = strength + 0.25f;
        f.frontal = frontal;
        f.fresh = fresh;
        f.slim = 0.3;
        f.waist = 0.2;
        f.reacquisitions = 2;
        return f;
    };
    // The first frame writes at once (no line yet) and starts the window.
    ASSERT_TRUE(stats.sample(frame(t0, 0.5f, 0.6f, true), t0));
    // Frontal, then side views (the last two more than 500 ms into the side run), a lost frame and a
    // drop of 0.25 within 200 ms; a rise and a drop more than 200 ms apart do not count.
    EXPECT_FALSE(stats.sample(frame(t0 + 100ms, 0.75f, 0.6f, true), t0 + 100ms));
    EXPECT_FALSE(stats.sample(frame(t0 + 200ms, 0.5f, 0.35f, true), t0 + 200ms)); // drop 0.25
    EXPECT_FALSE(stats.sample(frame(t0 + 650ms, 0.625f, 0.32f, true), t0 + 650ms));
    EXPECT_FALSE(stats.sample(frame(t0 + 900ms, 0.375f, 0.42f, true), t0 + 900ms)); // > 200 ms: no drop
    EXPECT_FALSE(stats.sample(frame(t0 + 1100ms, 0.25f, 0.3f, false), t0 + 1100ms));
    const std::optional<LineText> line = stats.sample(frame(t0 + 2000ms, 0.5f, 0.9f, true), t0 + 2000ms);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->view(), "[orvane slim_e] n=6 strength_med=0.500 strength_p10=0.375 strength_min=0.250 "
                            "drop_max=0.250 fast_med=0.750 fast_min=0.500 frontal_med=0.420 frontal_min=0.300 "
                            "slim=0.30 waist=0.20 side70_n=3 side70_min=0.375 reacq=2 lost_n=1 hold_n=2 "
                            "hold_min=0.375");
    const std::optional<LineText> next = stats.sample(frame(t0 + 4100ms, 0.5f, 0.9f, true), t0 + 4100ms);
    ASSERT_TRUE(next);
    EXPECT_TRUE(contains(*next, "n=1 ")) << next->view();
    EXPECT_TRUE(contains(*next, " drop_max=0.000 ")) << next->view();
    EXPECT_TRUE(contains(*next, " side70_n=0 side70_min=-1.000 reacq=2 lost_n=0 hold_n=0 hold_min=-1.000"))
        << next->view();
}

TEST(BustStatistics, AWindowOfTwoSecondsAndTheSliderAtZeroRestartsIt) {
    BustStats stats;
    BustFrame f;
    f.bust = 0.5;
    f.amplitude = 0.8f;
    f.female = 1.0f;
    f.current.people = 1;
    f.current.frameWidth = 1920;
    f.current.frameHeight = 1080;
    // Observations: frame 10 missed (code 2) twice over, frame 11 with code 9 (counted as 5).
    f.observation = BustObservation{10, 2, 0.75f};
    EXPECT_FALSE(stats.sample(f, t0));
    EXPECT_FALSE(stats.sample(f, t0 + 500ms)) << "the same observation counts once";
    f.observation = BustObservation{11, 9, 0.5f};
    f.amplitude = 0.4f;
    EXPECT_FALSE(stats.sample(f, t0 + 1000ms));
    f.observation.reset();
    f.amplitude = 0.0f;
    const std::optional<LineText> line = stats.sample(f, t0 + 2000ms);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->view(), "[orvane bust_d] n=4 k_med=0.1800 k_max=0.1800 k_min=0.0000 amp_med=0.800 female=1.00 "
                            "gate=0.000/0.000 tracking=0 people=1 gender_free=0 slider=0.50 miss=0/0/1/0/0/1 "
                            "pres_max=0.750 frontal=0.00 front=0.00 arm=0.00/0.00 loose=0.00/0.00 shv=0.00/0.00 "
                            "c=0,0/0,0 s=0 frame=1920x1080 guard=0 prot=0.00/0.00 tune=0.00/0.00/0");

    // The slider at zero drops the samples; the next positive frame opens a new window.
    EXPECT_FALSE(stats.sample(f, t0 + 2500ms));
    stats.idle();
    EXPECT_FALSE(stats.sample(f, t0 + 4100ms)) << "a new window starts here";
    EXPECT_FALSE(stats.sample(f, t0 + 6000ms));
    const std::optional<LineText> next = stats.sample(f, t0 + 6100ms);
    ASSERT_TRUE(next);
    EXPECT_TRUE(contains(*next, "n=3 ")) << next->view();
    EXPECT_TRUE(contains(*next, " miss=0/0/0/0/0/0 pres_max=-1.000 ")) << next->view();
}

TEST(MultiStatistics, OnceASecondWithTheGlueThreadsTimes) {
    MultiStats stats;
    EXPECT_TRUE(stats.due(t0));
    GlueTimes times;
    times.renderMs = {3.0f, 1.0f, 2.0f, 4.0f};
    times.composeMs = {0.5f};
    times.errors = 1;
    for (int k = 0; k < 30; ++k)
        stats.countFrame(k % 3 != 0);
    MultiFrame f;
    f.people = 2;
    f.gridWidth = 32;
    f.gridHeight = 18;
    f.weight = 0.75;
    f.worker = "running";
    EXPECT_EQ(stats.write(f, t0, times).view(),
              "[orvane body_multi] people=2 frames=4 render_ms_med=3.00 render_ms_max=4.00 compose_ms_med=0.50 "
              "compose_ms_max=0.50 grid=32x18 weight=0.75 used_draws=20/30 too_many=0 errors=1 worker=running");
    EXPECT_TRUE(times.renderMs.empty());
    EXPECT_FALSE(stats.due(t0 + 999ms));
    ASSERT_TRUE(stats.due(t0 + 1s));
    EXPECT_EQ(stats.write(MultiFrame{}, t0 + 1s, times).view(),
              "[orvane body_multi] people=-1 frames=0 render_ms_med=-1.00 render_ms_max=-1.00 compose_ms_med=-1.00 "
              "compose_ms_max=-1.00 grid=0x0 weight=0.00 used_draws=0/0 too_many=0 errors=0 worker=");
}
