// Nearest-rank statistics and the exact summary text, independent of the process locale.
#include "diagnostics/replay/metrics_report.h"
#include "diagnostics/replay/replay_statistics.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace orvane::replay {
namespace {

// Every element goes through Values::add, so the list meets the same filter as measured samples: a
// NaN or an infinity in it leaves a result smaller than the list.
Values valuesOf(std::initializer_list<double> list) {
    Values v;
    for (double x : list)
        v.add(x);
    return v;
}

// The rank is q times the count, rounded up and counted from 1. For twenty samples, 0.95 gives
// rank 19 and 0.05 gives rank 1; for {1, 2, 3, 4}, 0.5 gives rank 2, so the answer is a real
// sample and not the midpoint 2.5.
TEST(ReplayValues, NearestRankQuantiles) {
    Values twenty;
    // Added in descending order, so a lookup that trusted insertion order would return 2 instead
    // of 19 for q = 0.95.
    for (int i = 20; i >= 1; --i)
        twenty.add(i);
    struct Case {
        Values values;
        double q, expected;
    };
    // A q of 0 or below lands on the smallest sample and a q above 1 on the largest, so a bad
    // quantile cannot index outside the list. An empty set answers 0, which callers can tell from
    // a measured zero only by the sample count.
    const Case cases[] = {
        {valuesOf({1, 2, 3, 4}), 0.5, 2},
        {twenty, 0.95, 19},
        {twenty, 0.05, 1},
        {twenty, 1.0, 20},
        {twenty, 0.0, 1},
        {twenty, -1.0, 1},
        {twenty, 2.0, 20},
        {valuesOf({7}), 0.3, 7},
        {valuesOf({}), 0.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.values.at(c.q), c.expected) << c.q;
}

TEST(ReplayValues, NonFiniteSamplesAreDropped) {
    // Only 2.5 survives. A NaN left in the list would break the ordering that sorting depends on,
    // and an infinity would take over the mean and the maximum.
    Values v = valuesOf({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 2.5});
    EXPECT_EQ(v.size(), 1u);
}

TEST(ReplayValues, MotionClasses) {
    // Lower bounds are inclusive: 0 up to but not including 1 is class 0, 1 up to 3 is class 1,
    // and 3 starts class 2. A negative speed gets its own class 3 instead of counting as still.
    const std::pair<double, size_t> cases[] = {{-1, 3}, {0.999, 0}, {1, 1}, {2.999, 1}, {3, 2}, {0, 0}};
    for (const auto& [speed, cls] : cases)
        EXPECT_EQ(motionClass(speed), cls) << speed;
    EXPECT_STREQ(className(2), "moving");
}

TEST(ReplayStatistics, EmptyObjectsAreZeros) {
    // The dump compares types as well as values: statistics print as 0.0 because they are doubles,
    // the count as 0 because it is an integer. Keys come out alphabetically, since the json
    // library keeps objects sorted.
    EXPECT_EQ(high(Values{}).dump(), R"({"max":0.0,"p50":0.0,"p95":0.0,"samples":0})");
    EXPECT_EQ(low(Values{}).dump(), R"({"mean":0.0,"min":0.0,"p05":0.0,"p50":0.0,"samples":0})");
    Misalignment m;
    // Only the residual list is filled. The section's own sample count stays 0 while the residual
    // maximum is already 4, so that count must come from another list.
    m.residualPct.add(4);
    EXPECT_EQ(misalignment(m)["samples"], 0u);
    EXPECT_EQ(misalignment(m)["residual_after_compensation_pct_face_width"]["max"], 4.0);
    EXPECT_DOUBLE_EQ(low(valuesOf({3, 1, 2})).at("mean").get<double>(), 2.0);
}

TEST(ReplayStatistics, FixedFormatRoundsLikePrintf) {
    EXPECT_EQ(fixed(33.6, 0), "34");
    EXPECT_EQ(fixed(1.5, 2), "1.50");
    EXPECT_EQ(fixed(0.125, 2), "0.12"); // exactly representable half: to even, as printf does
    // A value that rounds to zero carries no sign; one that does not keeps it.
    EXPECT_EQ(fixed(-0.004, 2), "0.00");
    // Plain printf would write "-0" here. The sign goes only when all the digits left are zero,
    // which is why -0.6 still becomes "-1".
    EXPECT_EQ(fixed(-0.3, 0), "0");
    EXPECT_EQ(fixed(-0.0, 1), "0.0");
    EXPECT_EQ(fixed(-0.6, 0), "-1");
    EXPECT_EQ(fixed(-0.05, 2), "-0.05");
}

// The summary of a run with nothing measured, under a decimal-comma locale when one exists.
TEST(ReplaySummary, EmptyRunIsExact) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied at once because the string setlocale returns may be overwritten by the
    // next setlocale call.
    const std::string saved = previous ? previous : "C";
    // Stops at the first locale that is installed. With none of them present the locale stays as
    // it was, and the text is still compared, only without the decimal-comma pressure.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            break;
    Analysis a;
    a.counters.analyzed = 900;
    a.counters.droppedWhileBusy = 3;
    a.counters.recognitionResults = 40;
    a.counters.resultsWithoutFace = 40;
    nlohmann::json meta = {{"build", "4.9.10-test"}, {"started_local", "2026-12-16 12:00:00"},
                           {"source_kind", "图片"},  {"source_width", 1280},
                           {"source_height", 720},   {"folder", "x"}};
    // The last argument is the length in seconds: 33.6 is rounded to the 34 in the summary's third
    // line.
    const Export e = buildExport(a, 30.0, meta, 33.6);
    // Restored before the comparison, so that neither the rest of this test nor later tests in the
    // process run under the borrowed locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(e.summary, "Orvane · 回放自测结果\n"
                         "版本：4.9.10-test    开始：2026-12-16 12:00:00\n"
                         "来源：图片 1280×720    时长约 34 秒\n"
                         "画面帧：900（忙时跳过 3）；识别 40 次，其中没人脸 40 次；有真值的脸 0 张次，参与统计 0 张次\n"
                         "\n"
                         "1) 静止闪烁（越接近 1 越好；大于 1 是插件自己在闪）\n"
                         "   样本不足：这段画面里几乎没有静止的时候\n"
                         "2) 五官外环带处理量 ÷ 脸颊（越接近 1 越好；人动时比静止时小，说明美颜没跟上）\n"
                         "   人动时：样本不足\n"
                         "   静止时：样本不足\n"
                         "   慢动时：样本不足\n"
                         "3) 错位（画上去的蒙版比画面晚多少）\n"
                         "   样本不足：没有在画蒙版的帧上拿到真值\n"
                         "4) 脸颊颜色（原画 → 美颜后）\n"
                         "   样本不足\n"
                         "\n"
                         "最差帧对比图（左原画，中美颜后，右是差异放大）：\n"
                         "- 没有（样本不足或没有明显问题帧）\n"
                         "\n"
                         "分段耗时、蒙版年龄和识别周期的分布在 指标.json 的 face_timing 部分。整个文件夹发回即可。\n");
}

TEST(ReplaySummary, MeasuredSectionsAreExact) {
    // The document is written by hand, so the summary's wording and rounding are checked apart
    // from the code that computes the numbers. It carries no run details, and the first
    // expectation below shows the placeholders used for them: "?" for text and 0 for sizes and
    // duration.
    nlohmann::json doc = nlohmann::json::parse(R"({
      "static_flicker": {"still": {"pairs": 12, "ratio": 1.234, "ratio_p95": 2.5, "ratio_max": 3.999}},
      "moving_ring": {
        "moving": {"ratio": {"samples": 5, "p50": 0.62, "p05": 0.4}, "texture_ratio": {"samples": 0},
                   "cheek_texture_removed_p50": 0.456, "ring_texture_removed_p50": 0.0},
        "still": {"ratio": {"samples": 2, "p50": 1.0, "p05": 0.9}, "texture_ratio": {"samples": 2, "p50": 0.875},
                  "cheek_texture_removed_p50": 0.5, "ring_texture_removed_p50": 0.25},
        "slow": {"ratio": {"samples": 0}}},
      "misalignment": {"all": {"samples": 3,
        "mask_age_ms": {"p50": 33.4, "p95": 50.5, "max": 70},
        "displacement_pct_face_width": {"p50": 1.25, "p95": 4.0},
        "residual_after_compensation_pct_face_width": {"p50": 0.5, "p95": 1.05}}},
      "colour_cheek": {"samples": 9, "input": {"L": 60.04, "C": 20.0, "h": 45.4},
                        "output": {"L": 65.0, "C": 18.0, "h": 44.6}, "delta": {"C_pct": -10.0}}
    })");
    const std::string s = summary(doc, {"- a.png", "- b.png"}, Counters{});
    EXPECT_NE(s.find("版本：?    开始：?\n来源：? 0×0    时长约 0 秒\n"), std::string::npos);
    EXPECT_NE(s.find("\n   1.23（静止相邻帧 12 对；95% 的帧 ≤ 2.50，最差 4.00）\n"), std::string::npos);
    // A texture ratio without samples prints as a dash, while the removed shares beside it are
    // still written: 0.456 becomes 46% and 0.0 becomes 0%.
    EXPECT_NE(s.find("\n   人动时：0.62（最差 5% 0.40，样本 5）；其中磨皮 —（脸颊磨掉 46% 细纹理，环带 0%）\n"),
              std::string::npos);
    EXPECT_NE(s.find("\n   静止时：1.00（最差 5% 0.90，样本 2）；其中磨皮 0.88（脸颊磨掉 50% 细纹理，环带 25%）\n"),
              std::string::npos);
    EXPECT_NE(s.find("\n   慢动时：样本不足\n"), std::string::npos);
    // Ties go to the even digit: 50.5 prints as 50 and 1.25 as 1.2. The 1.05 is no tie, because
    // its nearest double lies slightly above it, so it prints as 1.1.
    EXPECT_NE(s.find("\n   晚 33 毫秒（95% ≤ 50，最长 70）；这段时间脸移动 1.2% 脸宽（95% 4.0%），插件补偿后剩 "
                     "0.5%（95% 1.1%）\n"),
              std::string::npos);
    // The two hues, 45.4 and 44.6, round to the same 45°, so equal printed numbers do not mean
    // equal measurements.
    EXPECT_NE(s.find("\n   亮度 L* 60.0 → 65.0；彩度 C* 20.0 → 18.0（-10%）；色相 h 45° → 45°\n"), std::string::npos);
    // The caller's lines are copied as given, dash included, and replace the "none" line that an
    // empty list produces.
    EXPECT_NE(s.find("：\n- a.png\n- b.png\n\n分段耗时"), std::string::npos);
}

} // namespace
} // namespace orvane::replay
