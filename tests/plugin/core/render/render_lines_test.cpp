// The render road's statistics lines keep their exact formats: support engineers read them from
// users' logs. Golden strings, the statistics they print, the switches that turn the optional ones
// on, and the face geometry line's windows.
#include "core/render/lines/face_smooth_stats.h"
#include "core/render/lines/line_switches.h"
#include "core/render/lines/packed_dump.h"
#include "core/render/lines/render_lines.h"
#include "core/render/lines/sample_stats.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;
using namespace orvane::render_lines;
using namespace std::chrono_literals;

// Most fields get values that differ from their neighbours', so a swapped pair shows up in the
// text. Exact ties round to the even digit: 3.25 prints as 3.2 and 1.25 as 1.2, while 0.875 prints
// as 0.88.
TEST(RenderLines, BodyLine) {
    BodyLine v;
    v.results = 300;
    v.gpu = 1;
    v.inferMed = 12.345;
    v.inferP95 = 20.5;
    v.lagMed = 2;
    v.lagP95 = 3.25;
    v.detector = 17;
    v.tracking = 1;
    v.reacquisitions = 4;
    // Minus one goes through the ordinary number format and prints as -1.0; the line has no
    // special word for a missing value.
    v.syncLagMed = -1;
    v.syncLagP95 = -1;
    v.people = 1;
    v.multiGate = 0.875;
    v.gender = 2;
    v.bust = 0.4;
    v.bustGateA = 0.1234;
    v.bustGateB = 1;
    v.bustAmp = 0.5;
    v.female = 0.66;
    v.bustPending = 0;
    v.genderProb = 0.25;
    v.genderValid = 9;
    // Three counters share one token, each behind its own short label: side1/small2/vis3.
    v.invalidSide = 1;
    v.invalidSmall = 2;
    v.invalidVisibility = 3;
    v.wantGender = 1;
    v.genderLost = 1.25;
    EXPECT_EQ(formatBodyLine(v).view(),
              "[orvane body] results=300 gpu=1 infer_ms_med=12.35 infer_ms_p95=20.50 lag_frames_med=2.0 "
              "lag_frames_p95=3.2 detector=17 tracking=1 reacq=4 sync_delay=2 sync_lag_med=-1.0 sync_lag_p95=-1.0 "
              "people=1 multi_gate=0.88 gender=2 bust=0.40 bust_gate=0.123/1.000 bust_amp=0.500 female=0.66 "
              "bust_pending=0 gender_prob=0.250 gender_valid=9 gender_invalid=side1/small2/vis3 want_gender=1 "
              "gen_lost=1.2");
}

// The printed keys differ from the field names in places: sideN and sideMin appear as side70_n and
// side70_min, and lost as lost_n. The drop of 0.0625 is an exact tie at three decimals and prints
// as 0.062.
TEST(RenderLines, SlimELine) {
    SlimELine v;
    v.n = 60;
    v.strengthMed = 0.5;
    v.strengthP10 = 0.25;
    v.strengthMin = 0.125;
    v.dropMax = 0.0625;
    v.fastMed = 0.75;
    v.fastMin = 0.5;
    v.frontalMed = 0.375;
    v.frontalMin = 0.33;
    v.slim = 0.3;
    v.waist = 0.2;
    v.sideN = 0;
    v.sideMin = -1;
    v.reacquisitions = 2;
    v.lost = 5;
    v.holdN = 3;
    v.holdMin = 0.4;
    EXPECT_EQ(formatSlimELine(v).view(),
              "[orvane slim_e] n=60 strength_med=0.500 strength_p10=0.250 strength_min=0.125 drop_max=0.062 "
              "fast_med=0.750 fast_min=0.500 frontal_med=0.375 frontal_min=0.330 slim=0.30 waist=0.20 side70_n=0 "
              "side70_min=-1.000 reacq=2 lost_n=5 hold_n=3 hold_min=0.400");
}

// Nine significant digits are enough to read a float back exactly, which is why 0.1f shows as
// 0.100000001 while whole numbers stay short. The 92 values are joined by commas without spaces.
TEST(RenderLines, PackedBodyValues) {
    float values[92] = {};
    values[0] = 1.0f;
    values[1] = 0.1f;
    values[91] = -2.5f;
    const LineText packed = packedBodyValues(values);
    // Slots 2 to 90 were left at zero, so 89 zeros stand between the two leading values and the
    // closing -2.5.
    std::string expected = "1,0.100000001";
    for (int i = 2; i < 91; ++i)
        expected += ",0";
    expected += ",-2.5";
    EXPECT_EQ(packed.view(), expected);
    EXPECT_EQ(formatPackedLine("1,2").view(), "[orvane slim_e packed] 1,2");
    // The per-frame form puts the frame number and a time with four decimals before the values, so
    // 12.34567 becomes 12.3457.
    EXPECT_EQ(formatPackedFrameLine(42, 12.34567, "1,2").view(), "[orvane slim_e packed_f] 42,12.3457,1,2");
}

TEST(RenderLines, BustLine) {
    BustLine v;
    v.n = 61;
    v.kMed = 0.01234;
    v.kMax = 0.5;
    v.kMin = 0;
    v.ampMed = 0.25;
    v.female = 1;
    v.gateA = 0.5;
    v.gateB = 0.75;
    v.tracking = 1;
    v.people = 1;
    v.genderFree = 0;
    v.slider = 0.6;
    // Only the first and last of the six miss counters are set; the four between print as zeros,
    // which pins both the count and the order.
    v.miss[0] = 50;
    v.miss[5] = 2;
    v.presenceMax = 0.9;
    v.frontal = 0.4;
    v.front = 0.5;
    v.armA = 0.1;
    v.armB = 0.2;
    v.looseA = 0.3;
    v.looseB = 0.4;
    v.shoulderA = 0.5;
    v.shoulderB = 0.6;
    // The four corners are not printed in index order: c0 and c2 come before the slash, c1 and c3
    // after it, giving 10,12/11,13.
    v.c0 = 10;
    v.c1 = 11;
    v.c2 = 12;
    v.c3 = 13;
    v.scale = 200.4;
    v.frameWidth = 1920;
    v.frameHeight = 1080;
    v.guard = 1;
    v.protectA = 0.05;
    v.protectB = 0.25;
    v.tuneFloor = 0.15;
    v.tuneGain = 0.8;
    v.tuneSteps = 2;
    EXPECT_EQ(formatBustLine(v).view(),
              "[orvane bust_d] n=61 k_med=0.0123 k_max=0.5000 k_min=0.0000 amp_med=0.250 female=1.00 "
              "gate=0.500/0.750 tracking=1 people=1 gender_free=0 slider=0.60 miss=50/0/0/0/0/2 pres_max=0.900 "
              "frontal=0.40 front=0.50 arm=0.10/0.20 loose=0.30/0.40 shv=0.50/0.60 c=10,12/11,13 s=200 "
              "frame=1920x1080 guard=1 prot=0.05/0.25 tune=0.15/0.80/2");
}

// The upload time has three decimals where the other times have two, so 0.4567 prints as 0.457.
// The tie 2.125 goes to the even digit, 2.12.
TEST(RenderLines, FaceSmoothLine) {
    FaceSmoothLine v;
    v.results = 300;
    v.gpu = 0;
    v.totalMed = 18.25;
    v.totalP95 = 30;
    v.meshMed = 4.5;
    v.fieldMed = 2.125;
    v.fieldP95 = 3;
    v.uploadMed = 0.4567;
    v.detectMed = -1;
    v.shapeMed = 1;
    v.shapeP95 = 1.5;
    v.lagMed = 3;
    v.lagP95 = 5;
    v.detector = 0;
    v.facesAvg = 1.5;
    v.detected = 1;
    v.meshed = 2;
    v.coasted = 0;
    EXPECT_EQ(formatFaceSmoothLine(v).view(),
              "[orvane face_smooth] results=300 gpu=0 total_ms_med=18.25 total_ms_p95=30.00 mesh_ms_med=4.50 "
              "field_ms_med=2.12 field_ms_p95=3.00 upload_ms_med=0.457 detect_ms_med=-1.00 shape_ms_med=1.00 "
              "shape_ms_p95=1.50 lag_frames_med=3.0 lag_frames_p95=5.0 detector=0 faces_avg=1.50 detected=1 meshed=2 "
              "coasted=0");
}

TEST(RenderLines, MultiPersonAndPairLines) {
    BodyMultiLine m;
    m.people = 2;
    m.frames = 30;
    m.renderMed = 1.5;
    m.renderMax = 2.25;
    m.composeMed = -1;
    m.composeMax = -1;
    m.gridWidth = 64;
    m.gridHeight = 36;
    m.weight = 0.5;
    m.drawn = 28;
    m.counted = 30;
    m.tooMany = 0;
    m.errors = 1;
    // The worker text is put at the end as it stands, spaces and equals signs included.
    m.worker = "running jobs=30";
    EXPECT_EQ(
        formatBodyMultiLine(m).view(),
        "[orvane body_multi] people=2 frames=30 render_ms_med=1.50 render_ms_max=2.25 compose_ms_med=-1.00 "
        "compose_ms_max=-1.00 grid=64x36 weight=0.50 used_draws=28/30 too_many=0 errors=1 worker=running jobs=30");

    PairBLine p;
    p.people = 2;
    p.n = 10;
    p.fadeMed = 0.5;
    p.fadeP10 = 0.25;
    p.fadeMin = 0;
    p.fadeMax = 1;
    p.weight = 0.75;
    p.shadowN = 0;
    p.shadowMed = -1;
    p.allMed = 0.5;
    // The tail brings its own leading space, because it is joined directly to the all_med value.
    p.tail = " gate=-1.00 big=-1..-1 per=none ff=-1";
    EXPECT_EQ(formatPairBLine(p).view(),
              "[orvane pair_b] people=2 n=10 fade_med=0.500 fade_p10=0.250 fade_min=0.000 fade_max=1.000 weight=0.75 "
              "shadow_n=0 shadow_med=-1.000 all_med=0.500 gate=-1.00 big=-1..-1 per=none ff=-1");

    EXPECT_EQ(formatMultiModeLine(true).view(), "[orvane body_multi] enter multi");
    EXPECT_EQ(formatMultiModeLine(false).view(), "[orvane body_multi] back to single");
    EXPECT_EQ(formatPairModeLine(true).view(), "[orvane pair_b_id] on (pair recognition + PairBinder)");
    EXPECT_EQ(formatPairModeLine(false).view(), "[orvane pair_b_id] off");
    EXPECT_EQ(formatPairGateLine("paused=1 big=3").view(), "[orvane pair_b_gate] paused=1 big=3");
}

TEST(RenderLines, QuantilesHalfMediansAndExtremes) {
    std::vector<float> samples = {5, 1, 4, 2, 3};
    EXPECT_FLOAT_EQ(quantile(samples, 0.5), 3);
    EXPECT_FLOAT_EQ(quantile(samples, 0.95), 5);
    EXPECT_FLOAT_EQ(quantile(samples, 0.1), 1) << "index floor(4 x 0.1 + 0.5) = 0";
    EXPECT_FLOAT_EQ(quantile(samples, 0), 1);
    std::vector<float> even = {4, 1, 3, 2};
    EXPECT_FLOAT_EQ(quantile(even, 0.5), 3) << "index floor(3 x 0.5 + 0.5) = 2";
    // With four values the upper of the two middle ones is taken: 1, 2, 3, 4 gives 3, not the mean
    // 2.5.
    EXPECT_FLOAT_EQ(halfMedian(even), 3);
    std::vector<float> none;
    // An empty list yields -1, the same figure the statistics lines print where no sample came in.
    EXPECT_FLOAT_EQ(quantile(none, 0.5), -1);
    EXPECT_FLOAT_EQ(halfMedian(none), -1);
    EXPECT_FLOAT_EQ(smallest(none), -1);
    EXPECT_FLOAT_EQ(largest(none), -1);
    EXPECT_FLOAT_EQ(smallest(samples), 1);
    EXPECT_FLOAT_EQ(largest(samples), 5);
}

// The switch compares text, not numbers or words: null, empty and exactly "0" are off, so "00" and
// even "false" turn it on.
TEST(RenderLines, OptionalLinesAreSwitchedByTheEnvironment) {
    EXPECT_FALSE(forceLogSwitch(nullptr));
    EXPECT_FALSE(forceLogSwitch(""));
    EXPECT_FALSE(forceLogSwitch("0"));
    EXPECT_TRUE(forceLogSwitch("00"));
    EXPECT_TRUE(forceLogSwitch("false"));
    EXPECT_EQ(packedDumpModeOf(nullptr), 0);
    EXPECT_EQ(packedDumpModeOf("dump"), 0);
    EXPECT_EQ(packedDumpModeOf("packed"), 1);
    // The mode name is found inside a longer value. "packed_f" also contains "packed", so the
    // longer name has to win to give mode 2.
    EXPECT_EQ(packedDumpModeOf("x,packed_f"), 2);
}

namespace {

// The frame number tells one result from the next. The detection time is filled in even when the
// detector flag is false, which lets the test see whether it is then left out.
SmoothFaceResult geometry(uint64_t frame, bool detector) {
    SmoothFaceResult r;
    r.frameKey = frame;
    r.faceCount = 2;
    r.meshCount = 2;
    r.totalMs = 10;
    r.meshMs = 4;
    r.fieldMs = 2;
    r.shapeMs = 1;
    r.detectMs = 6;
    r.detected = detector;
    return r;
}

} // namespace

TEST(FaceSmoothStatistics, OneSamplePerNewResultAndALineEveryWindow) {
    FaceSmoothStats stats;
    // The clock starts away from zero, so a zero time cannot pass for the first sample's time.
    const SteadyTime t0 = SteadyTime{} + 100s;
    EXPECT_FALSE(stats.sample(nullptr, 1, t0, 0));
    std::optional<LineText> line;
    // At 33 ms a frame, 300 results take 9.9 seconds, well inside three minutes. The check at the
    // top of each round proves that no line came before the 300th.
    for (uint64_t frame = 1; frame <= 300; ++frame) {
        const SmoothFaceResult r = geometry(frame, false);
        ASSERT_FALSE(line);
        line = stats.sample(&r, frame + 3, t0 + std::chrono::milliseconds(frame * 33), 0);
        // The repeat carries a lag of 4 instead of 3. Were it counted, the 95th percentile in the
        // line below would show 4.0.
        EXPECT_FALSE(stats.sample(&r, frame + 4, t0, 0)) << "the same result counts once";
    }
    ASSERT_TRUE(line) << "300 results in the first three minutes";
    // The detection time stays at -1.00 although each result carries 6 ms, because the detector
    // flag was false. The upload time is -1.000 since none was added yet.
    EXPECT_EQ(line->view(),
              "[orvane face_smooth] results=300 gpu=0 total_ms_med=10.00 total_ms_p95=10.00 mesh_ms_med=4.00 "
              "field_ms_med=2.00 field_ms_p95=2.00 upload_ms_med=-1.000 detect_ms_med=-1.00 shape_ms_med=1.00 "
              "shape_ms_p95=1.00 lag_frames_med=3.0 lag_frames_p95=3.0 detector=0 faces_avg=2.00 detected=2 "
              "meshed=2 coasted=0");

    // After three minutes a window holds 3000 results.
    const SteadyTime late = t0 + 200s;
    stats.addUpload(0.5);
    // These 2999 results stay silent, and the next one completes the window of 3000. The time
    // stands still at 200 seconds, so it is the count that brings the line.
    for (uint64_t frame = 301; frame < 301 + 2999; ++frame) {
        const SmoothFaceResult r = geometry(frame, true);
        ASSERT_FALSE(stats.sample(&r, frame, late, 1));
    }
    const SmoothFaceResult last = geometry(3300, true);
    line = stats.sample(&last, 3300, late, 1);
    ASSERT_TRUE(line);
    // The result count runs on across windows: 300 from the first and 3000 from the second.
    EXPECT_NE(line->view().find("results=3300 gpu=1 "), std::string_view::npos);
    EXPECT_NE(line->view().find(" upload_ms_med=0.500 detect_ms_med=6.00 "), std::string_view::npos);
    EXPECT_NE(line->view().find(" detector=3000 "), std::string_view::npos);
}

namespace orvane::render_lines {
namespace {

// The 23 rows of four make the same 92 values as the flat array. Rows 1 to 21 are the 84 zeros in
// the expected text.
TEST(PackedDump, LinesEvery500MsAndEveryFrameInTheFrameMode) {
    std::array<std::array<float, 4>, 23> values{};
    values[0] = {1.0f, 0.5f, -2.0f, 0.0f};
    values[22] = {0.0f, 0.0f, 0.0f, 1.0f / 3.0f};
    std::string zeros;
    for (int i = 0; i < 84; ++i)
        zeros += ",0";
    const std::string text = "1,0.5,-2,0" + zeros + ",0,0,0,0.333333343";
    const SteadyTime t0 = SteadyTime{} + std::chrono::seconds(100);
    const SteadyTime body = SteadyTime{} + std::chrono::milliseconds(12500);

    PackedDump dump;
    // A call with the dump off must not start the 500 ms interval, or the next call, at the same
    // time, would give no packed line.
    EXPECT_FALSE(dump.lines(0, values, 7, body, t0).packed) << "off";
    PackedDumpLines first = dump.lines(2, values, 7, body, t0);
    ASSERT_TRUE(first.packed && first.perFrame);
    EXPECT_EQ(first.packed->view(), "[orvane slim_e packed] " + text);
    EXPECT_EQ(first.perFrame->view(), "[orvane slim_e packed_f] 7,12.5000," + text);

    // At 499 ms the packed line is still held back, while the frame mode prints its own line at
    // each call here.
    const PackedDumpLines soon = dump.lines(2, values, 8, body, t0 + std::chrono::milliseconds(499));
    EXPECT_FALSE(soon.packed);
    ASSERT_TRUE(soon.perFrame);
    EXPECT_EQ(soon.perFrame->view().substr(0, 34), "[orvane slim_e packed_f] 8,12.5000");
    EXPECT_FALSE(dump.lines(1, values, 9, body, t0 + std::chrono::milliseconds(499)).packed);
    // The limit is inclusive and runs from the last packed line printed at t0; the calls at 499 ms
    // did not restart it.
    const PackedDumpLines later = dump.lines(1, values, 9, body, t0 + std::chrono::milliseconds(500));
    EXPECT_TRUE(later.packed);
    EXPECT_FALSE(later.perFrame) << "only the 500 ms line without the frame mode";
}

} // namespace
} // namespace orvane::render_lines
