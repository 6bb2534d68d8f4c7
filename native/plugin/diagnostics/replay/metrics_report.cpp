/*
 * Assembles a finished analysis into one Export: a JSON document, PNG comparison pictures and a
 * summary text. buildExport() starts from the caller's meta, adds the sections made by the
 * helpers, then passes three worst lists through addWorstFrames(), which extends the files, JSON
 * entries and summary lines together. The summary is made from the filled document, so it comes
 * after the sections and before the document is moved out.
 */
#include "diagnostics/replay/metrics_report.h"

#include "diagnostics/replay/png_panels.h"
#include "diagnostics/replay/replay_statistics.h"

namespace orvane::replay {

namespace {

using nlohmann::json;

json definitions() {
    return {{"colour_cheek", "脸颊皮肤 CIELAB（sRGB、D65）：亮度 L*、彩度 C*、色相角 h，原画与输出各取中位"},
            {"crop", "按脸裁 1.8 倍方块，整数抽点（不插值），原画与输出取同一批源像素"},
            {"ground_truth", "每次识别抓帧的那一帧，用它自己的识别结果（平滑前关键点）当真值；两次抓帧之间每隔 2 "
                             "帧取一帧，关键点按帧号线性插值。不额外跑模型。capture_frames_exact "
                             "只算抓帧那一帧（那一帧的蒙版总是最新的，所以偏乐观）"},
            {"misalignment", "画在这一帧上的蒙版来自哪一帧：时间差（毫秒）；这段时间关键点平均移动多少（% "
                             "脸宽、像素）；减去插件位移补偿后还剩多少"},
            {"moving_ring", "人动时（≥3% 脸宽/100ms）：五官（眼、眉、鼻翼鼻孔、嘴唇）外 1-3% 脸宽环带里的皮肤 处理量 ÷ "
                            "脸颊处理量。处理量 = "
                            "|输出-原画| 三通道平均。只算通过本帧肤色判断的像素，五官本身不算"},
            {"ring_texture", "同一环带的磨皮量 ÷ 脸颊磨皮量；磨皮量 = 1 - 输出细纹理/原画细纹理（亮度减 3x3 均值）"},
            {"static_flicker", "静止帧（头动 <1% 脸宽/100ms）相邻两帧：脸部皮肤上 输出变化 ÷ 原画变化（每像素 RGB "
                               "三通道差的平均，0-255）。1 = "
                               "插件不自己闪；>1 = 插件在闪"}};
}

// These literals describe limits applied elsewhere: 8, 3 and the band 1 to 3 mirror the factors
// 0.08, 0.03 and 0.01 to 0.03 in regions(). Change them together, along with the texts in
// definitions(), or the report misstates how pixels were chosen.
json thresholds() {
    return {{"cheek_min_feature_distance_pct_face_width", 8},
            {"face_skin_min_feature_distance_pct_face_width", 3},
            {"moving_from_pct_face_width_per_100ms", 3.0},
            {"ring_band_pct_face_width", {1, 3}},
            {"still_below_pct_face_width_per_100ms", 1.0}};
}

// A zero divisor gives 0.0, so a reported ratio of 0 can also mean there was no input change to
// divide by.
double ratioOf(double numerator, double divisor) {
    return divisor > 0 ? numerator / divisor : 0.0;
}

json frames(const Counters& c) {
    return {{"analysis_errors", c.analysisErrors},
            {"analyzed", c.analyzed},
            {"capture_frames", c.captureFrames},
            {"dropped_while_busy", c.droppedWhileBusy},
            {"faces_with_ground_truth", c.facesWithGroundTruth},
            {"ground_truth_without_crop", c.groundTruthWithoutCrop},
            {"ground_truth_without_drawn_mask", c.groundTruthWithoutDrawnMask},
            {"recognition_results", c.recognitionResults},
            {"results_without_face", c.resultsWithoutFace},
            {"sampled_faces", c.sampledFaces},
            {"sampled_faces_exact", c.sampledFacesExact}};
}

json staticFlicker(const Analysis& a) {
    json out = json::object();
    for (size_t c = 0; c < kMotionClasses; ++c) {
        const FlickerSums& s = a.flickerSums[c];
        const double n = static_cast<double>(s.pairs);
        const Values& ratios = a.flickerRatioByMotion[c];
        // ratio and crop_ratio divide summed changes, so pairs with more input change weigh more.
        // Input changes 1 and 3 with output changes 2 and 3 give 5 / 4 = 1.25, while the mean of
        // the ratios 2 and 1 would be 1.5. The ratio quantiles come from the separate
        // flickerRatioByMotion list.
        out[className(c)] = {{"crop_ratio", ratioOf(s.cropOutputChange, s.cropInputChange)},
                             {"input_change_mean", s.pairs ? s.inputChange / n : 0.0},
                             {"output_change_mean", s.pairs ? s.outputChange / n : 0.0},
                             {"pairs", s.pairs},
                             {"ratio", ratioOf(s.outputChange, s.inputChange)},
                             {"ratio_max", ratios.at(1.0)},
                             {"ratio_p50", ratios.at(0.5)},
                             {"ratio_p95", ratios.at(0.95)}};
    }
    return out;
}

// Reports each motion class, not just the moving one. The ratios have their own value lists, so a
// median ratio need not equal ring_processing_p50 divided by cheek_processing_p50.
json movingRing(const Analysis& a) {
    json out = json::object();
    for (size_t c = 0; c < kMotionClasses; ++c)
        out[className(c)] = {{"cheek_processing_p50", a.cheekProcessingByMotion[c].at(0.5)},
                             {"cheek_texture_removed_p50", a.cheekTextureRemovedByMotion[c].at(0.5)},
                             {"ratio", low(a.ringRatioByMotion[c])},
                             {"ring_processing_p50", a.ringProcessingByMotion[c].at(0.5)},
                             {"ring_texture_removed_p50", a.ringTextureRemovedByMotion[c].at(0.5)},
                             {"texture_ratio", low(a.textureRatioByMotion[c])}};
    return out;
}

// The nine lists are laid out in threes: 0 to 2 input L, C, h; 3 to 5 the same for the output; 6
// to 8 the deltas, with C in percent. A median of differences is not the difference of medians:
// inputs 50, 60, 70 and outputs 55, 61, 90 differ by 5, 1, 20, median 5, though the medians 60 and
// 61 differ by 1.
json colourCheek(const Analysis& a) {
    const auto& v = a.cheekColour;
    return {{"delta", {{"C_pct", v[7].at(0.5)}, {"L", v[6].at(0.5)}, {"h_deg", v[8].at(0.5)}}},
            {"input", {{"C", v[1].at(0.5)}, {"L", v[0].at(0.5)}, {"h", v[2].at(0.5)}}},
            {"output", {{"C", v[4].at(0.5)}, {"L", v[3].at(0.5)}, {"h", v[5].at(0.5)}}},
            {"samples", static_cast<uint64_t>(v[0].size())}};
}

// One worst list into panel files, "worst_frames" entries and summary lines.
void addWorstFrames(const std::vector<Worst>& list, Export& out, json& entries, std::vector<std::string>& lines) {
    for (size_t i = 0; i < list.size(); ++i) {
        const Worst& w = list[i];
        const size_t crop = static_cast<size_t>(w.crop.width) * w.crop.height * 4;
        // Both pictures must be full RGBA crops, or the entry is left out. File numbers come from
        // i, so a skipped entry leaves a gap and the others keep their place in the list.
        if (w.input.size() != crop || w.output.size() != w.input.size())
            continue;
        const bool stillFlicker = w.kind == kStillFlicker;
        // Flicker compares the output with the previous output, untinted; other kinds compare
        // input with output and tint by region when regions are stored. The gains 8 and 6 are
        // repeated in the panels text below, so change them together.
        const std::vector<uint8_t> difference =
            stillFlicker ? heatPanel(w.output, w.previousOutput, 8.0f, nullptr)
                         : heatPanel(w.input, w.output, 6.0f, w.regions ? &*w.regions : nullptr);
        uint32_t totalWidth = 0;
        const std::vector<uint8_t> picture =
            sideBySide(w.crop.width, w.crop.height, {&w.input, &w.output, &difference}, totalWidth);
        const char* label = stillFlicker ? "比值" : w.kind == kMisaligned ? "残差脸宽百分比" : "环带比";
        const std::string name = w.kind + (w.kind == kMisaligned ? "最大" : "最差") + std::to_string(i + 1) + "_帧" +
                                 std::to_string(w.frame) + "_" + label + fixed(w.score, 2) + ".png";
        out.files.push_back({name, encodePng(totalWidth, w.crop.height, picture)});
        entries.push_back({{"file", name},
                           {"frame", w.frame},
                           {"kind", w.kind},
                           {"panels", stillFlicker ? "原画 | 美颜后 | 输出帧间变化×8"
                                                   : "原画 | 美颜后 | 处理量×6（黄=五官外环带，蓝=脸颊）"},
                           {"value", w.score}});
        lines.push_back("- " + name);
    }
}

} // namespace

Export buildExport(const Analysis& a, double plannedSeconds, const json& meta, double elapsedSeconds) {
    Export out;
    out.folder = meta.contains("folder") ? meta.at("folder").get<std::string>() : std::string("回放自测");
    // Meta is copied first, so keys set below replace entries of the same name.
    json doc = meta;
    doc.erase("folder"); // throws the library's type error for a meta that is not an object
    doc["schema"] = 1;
    doc["kind"] = "orvane_replay_selftest";
    doc["planned_seconds"] = plannedSeconds;
    doc["elapsed_seconds"] = elapsedSeconds;
    doc["definitions"] = definitions();
    doc["thresholds"] = thresholds();
    doc["frames"] = frames(a.counters);
    doc["motion"] = {{"speed_pct_face_width_per_100ms", high(a.speeds)}};
    doc["static_flicker"] = staticFlicker(a);
    doc["moving_ring"] = movingRing(a);
    doc["misalignment"] = {{"all", misalignment(a.misalignAll)},
                           {"capture_frames_exact", misalignment(a.misalignExact)},
                           {"moving", misalignment(a.misalignMoving)}};
    doc["colour_cheek"] = colourCheek(a);

    json worst = json::array();
    std::vector<std::string> lines;
    addWorstFrames(a.worstRing, out, worst, lines);
    addWorstFrames(a.worstFlicker, out, worst, lines);
    addWorstFrames(a.worstMisalignment, out, worst, lines);
    doc["worst_frames"] = std::move(worst);

    // Needs doc and lines complete, and must run before doc is moved from.
    out.summary = summary(doc, lines, a.counters);
    out.files.push_back({"结果摘要.txt", out.summary});
    out.metrics = std::move(doc);
    return out;
}

} // namespace orvane::replay
