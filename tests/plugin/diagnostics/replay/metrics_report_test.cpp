// The metrics document, the worst-frame panels and the summary file of a finished run.
#include "diagnostics/replay/metrics_report.h"

#include "shared/picture/picture_decoder.h"

#include <gtest/gtest.h>

namespace orvane::replay {
namespace {

// Builds finished analyses by hand and checks what buildExport makes of them. The meta object is
// merged with the run's numbers into one JSON document, its folder name moves to a field of the
// export, and the worst lists become PNG files followed by the summary text. The schema value here
// collides with the report's own on purpose, to show which one wins.
const nlohmann::json kMeta = {{"build", "b"},         {"folder", "2026-12-16_12-00-00_图片"},
                              {"started_local", "t"}, {"source_kind", "图片"},
                              {"source_width", 64},   {"source_height", 48},
                              {"schema", "meta's"},   {"platform", "windows_obs_plugin"}};

// Input and output are even fields of 100 and 130 with four bytes per pixel, so they differ by 30
// in each channel. previousOutput stays empty unless a test fills it.
Worst worstOf(const char* kind, uint64_t frame, double score, uint32_t side) {
    Worst w;
    w.kind = kind;
    w.frame = frame;
    w.score = score;
    w.crop = Crop{0, 0, 1, side, side};
    w.input.assign(static_cast<size_t>(side) * side * 4, 100);
    w.output.assign(w.input.size(), 130);
    return w;
}

TEST(ReplayMetrics, EmptyRunHasZerosAndOnlyTheSummaryFile) {
    // With no samples, the means, ratios and percentiles have nothing to divide by or pick from,
    // and they must come out as 0.
    const Export e = buildExport(Analysis{}, 30.0, kMeta, 31.5);
    EXPECT_EQ(e.folder, "2026-12-16_12-00-00_图片");
    const nlohmann::json& m = e.metrics;
    EXPECT_FALSE(m.contains("folder"));
    EXPECT_EQ(m["schema"], 1) << "the report's value wins over the meta's";
    EXPECT_EQ(m["kind"], "orvane_replay_selftest");
    EXPECT_EQ(m["platform"], "windows_obs_plugin");
    // Compared as text because the JSON library treats 30 and 30.0 as equal. The dump shows that
    // the value stays a floating point number.
    EXPECT_EQ(m["planned_seconds"].dump(), "30.0");
    EXPECT_EQ(m["elapsed_seconds"], 31.5);
    for (const char* cls : {"still", "slow", "moving", "unknown"}) {
        // The text also pins the key names and number types: pairs is an integer, while the empty
        // statistics are written as 0.0.
        EXPECT_EQ(m["static_flicker"][cls].dump(),
                  R"({"crop_ratio":0.0,"input_change_mean":0.0,"output_change_mean":0.0,"pairs":0,"ratio":0.0,)"
                  R"("ratio_max":0.0,"ratio_p50":0.0,"ratio_p95":0.0})");
        EXPECT_EQ(m["moving_ring"][cls]["ratio"]["samples"], 0);
        EXPECT_EQ(m["moving_ring"][cls]["ring_processing_p50"].dump(), "0.0");
    }
    EXPECT_EQ(m["colour_cheek"]["samples"], 0);
    EXPECT_EQ(m["worst_frames"], nlohmann::json::array());
    EXPECT_EQ(m["thresholds"].dump(),
              R"({"cheek_min_feature_distance_pct_face_width":8,"face_skin_min_feature_distance_pct_face_width":3,)"
              R"("moving_from_pct_face_width_per_100ms":3.0,"ring_band_pct_face_width":[1,3],)"
              R"("still_below_pct_face_width_per_100ms":1.0})");
    EXPECT_EQ(m["definitions"].size(), 7u);
    EXPECT_EQ(m["frames"].size(), 11u);
    EXPECT_EQ(m["frames"]["faces_with_ground_truth"], m["frames"]["sampled_faces_exact"]);
    // The summary is written even when there are no pictures, with the same bytes as the summary
    // field.
    ASSERT_EQ(e.files.size(), 1u);
    EXPECT_EQ(e.files[0].name, "结果摘要.txt");
    EXPECT_EQ(e.files[0].bytes, e.summary);
    // Members come out sorted by key at every level.
    const std::string text = m.dump();
    EXPECT_LT(text.find("\"build\""), text.find("\"colour_cheek\""));
    EXPECT_LT(text.find("\"thresholds\""), text.find("\"worst_frames\""));
}

TEST(ReplayMetrics, MetaWithoutFolderAndBadMeta) {
    nlohmann::json meta = kMeta;
    meta.erase("folder");
    // Without a folder in the meta, the export falls back to a fixed name.
    EXPECT_EQ(buildExport(Analysis{}, 30.0, meta, 1).folder, "回放自测");
    EXPECT_THROW(buildExport(Analysis{}, 30.0, nlohmann::json::array(), 1), nlohmann::json::type_error);
    // A folder that is not a string is refused with a type error and not converted to text.
    meta["folder"] = 5;
    EXPECT_THROW(buildExport(Analysis{}, 30.0, meta, 1), nlohmann::json::type_error);
}

TEST(ReplayMetrics, WorstFramesBecomeNamedPanels) {
    Analysis a;
    a.worstRing = {worstOf(kMovingRing, 734, 0.6249, 8), worstOf(kMovingRing, 800, 0.7, 8)};
    // One byte less makes the buffer 255 bytes where 8 by 8 pixels need 256. The entry gets
    // neither a file nor a place in the metrics.
    a.worstRing[0].input.pop_back(); // mismatched: skipped, the next keeps its number
    Worst flicker = worstOf(kStillFlicker, 87, 3.1, 6);
    a.worstFlicker = {flicker};                                      // previousOutput empty: a white difference panel
    a.worstMisalignment = {worstOf(kMisaligned, 734, 4.254999, 10)}; // the same frame in two lists
    const Export e = buildExport(a, 30.0, kMeta, 30);
    std::vector<std::string> names;
    for (const ExportFile& f : e.files)
        names.push_back(f.name);
    // Files come in the order moving ring, flicker, misalignment, and the summary last. The number
    // in a name is the position in its list, so the second ring entry stays 2. Scores are cut to
    // two decimals: 0.7 becomes 0.70 and 4.254999 becomes 4.25.
    EXPECT_EQ(names, (std::vector<std::string>{"移动环带最差2_帧800_环带比0.70.png", "静止闪烁最差1_帧87_比值3.10.png",
                                               "错位最大1_帧734_残差脸宽百分比4.25.png", "结果摘要.txt"}));
    const nlohmann::json& w = e.metrics["worst_frames"];
    ASSERT_EQ(w.size(), 3u);
    // The caption follows the kind of entry. A ring picture shows the processing enlarged 6 times
    // with tinted regions, and a flicker picture shows the change between outputs enlarged 8
    // times.
    EXPECT_EQ(w[0]["panels"], "原画 | 美颜后 | 处理量×6（黄=五官外环带，蓝=脸颊）");
    EXPECT_EQ(w[1]["panels"], "原画 | 美颜后 | 输出帧间变化×8");
    // The metrics keep the full score; the rounding applies to the file name alone.
    EXPECT_EQ(w[2]["value"], 4.254999);
    EXPECT_EQ(w[2]["frame"], 734u);
    EXPECT_NE(
        e.summary.find("最差帧对比图（左原画，中美颜后，右是差异放大）：\n- 移动环带最差2_帧800_环带比0.70.png\n- "
                       "静止闪烁最差1_帧87_比值3.10.png\n"),
        std::string::npos);
    // Each panel decodes: three crops with two 6-pixel gaps.
    orvane_picture::Picture picture;
    // The second file is the flicker entry with a side of 6 pixels, so the picture is 3 * 6 + 12 =
    // 30 pixels wide.
    const std::string& png = e.files[1].bytes;
    ASSERT_EQ(orvane_picture::decodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), true, picture),
              orvane_picture::kDecoded);
    EXPECT_EQ(picture.width, 3u * 6 + 12);
    EXPECT_EQ(picture.height, 6u);
    // Column 2 * 6 + 12 = 24 is the first one of the third panel. The missing previous output
    // turns that panel white and does not drop the file.
    EXPECT_EQ(picture.rgba[(2 * 6 + 12) * 4], 255) << "white difference panel";
}

} // namespace
} // namespace orvane::replay
