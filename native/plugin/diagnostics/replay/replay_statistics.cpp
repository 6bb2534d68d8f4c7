/*
 * Reduces lists of samples to quantiles, packs them into JSON objects and turns the finished
 * metrics document into readable text. high(), low() and misalignment() build the statistics from
 * Values::at(). summary() goes the other way: it reads entries back by path through find() and its
 * typed wrappers, and prints the numbers with fixed(). Each of its four sections looks at a sample
 * or pair count before it prints figures, because missing entries and empty lists both read as 0.
 */
#include "diagnostics/replay/replay_statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::replay {

// The sample at position ceil(n * q), counted from 1. For 10 samples, q 0.95 gives position 10 and
// q 0.5 position 5, while q 0 falls back to the smallest. Each call sorts a copy, so samples()
// keeps its order of arrival.
double Values::at(double q) const {
    if (samples_.empty())
        return 0.0;
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    // std::clamp would pass NaN through, so it is replaced first.
    q = std::clamp(std::isnan(q) ? 0.0 : q, 0.0, 1.0);
    const double n = static_cast<double>(sorted.size());
    const double k = std::ceil(n * q);
    const size_t index = k >= 1 ? static_cast<size_t>(k) - 1 : 0;
    return sorted[std::min(index, sorted.size() - 1)];
}

nlohmann::json high(const Values& v) {
    return {{"samples", static_cast<uint64_t>(v.size())}, {"p50", v.at(0.5)}, {"p95", v.at(0.95)}, {"max", v.at(1.0)}};
}

nlohmann::json low(const Values& v) {
    double sum = 0;
    for (double x : v.samples())
        sum += x;
    // An empty list reports 0 here as in at(), so a reader must look at samples to tell it from a
    // real zero.
    const double mean = v.size() ? sum / static_cast<double>(v.size()) : 0.0;
    return {{"samples", static_cast<uint64_t>(v.size())},
            {"p50", v.at(0.5)},
            {"p05", v.at(0.05)},
            {"min", v.at(0.0)},
            {"mean", mean}};
}

nlohmann::json misalignment(const Misalignment& m) {
    // The overall count is that of the mask ages; each series carries its own as well.
    return {{"samples", static_cast<uint64_t>(m.maskAgeMs.size())},
            {"mask_age_ms", high(m.maskAgeMs)},
            {"displacement_pct_face_width", high(m.displacementPct)},
            {"displacement_px", high(m.displacementPx)},
            {"compensation_px", high(m.compensationPx)},
            {"residual_after_compensation_pct_face_width", high(m.residualPct)}};
}

std::string fixed(double x, int decimals) {
    // std::to_chars is locale-independent and rounds like printf's "%.*f" in the C locale.
    char buffer[400];
    // The widest double has 309 integer digits, so the buffer leaves room for dozens of decimals.
    // A request that does not fit returns "?".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "?";
    // With one decimal, -0.04 prints as "-0.0" and becomes "0.0" below, while "-0.1" keeps its
    // sign.
    std::string text(buffer, r.ptr);
    // A value that rounds to zero is shown as zero, never "-0".
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

namespace {

// Reads a leaf by a path of names, with a default when any step is missing.
const nlohmann::json* find(const nlohmann::json& doc, std::initializer_list<const char*> path) {
    // The returned pointer refers into doc, so it is valid only while doc lives unchanged.
    const nlohmann::json* node = &doc;
    for (const char* key : path) {
        if (!node->is_object())
            return nullptr;
        const auto it = node->find(key);
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

std::string text(const nlohmann::json& doc, std::initializer_list<const char*> path) {
    // The default covers a missing entry only; a null or a value of the wrong type makes get
    // throw. The same holds for count() and number().
    const nlohmann::json* v = find(doc, path);
    return v ? v->get<std::string>() : std::string("?");
}

uint64_t count(const nlohmann::json& doc, std::initializer_list<const char*> path) {
    const nlohmann::json* v = find(doc, path);
    return v ? v->get<uint64_t>() : 0;
}

double number(const nlohmann::json& doc, std::initializer_list<const char*> path) {
    const nlohmann::json* v = find(doc, path);
    return v ? v->get<double>() : 0.0;
}

std::string ringLine(const nlohmann::json& doc, const char* cls, const char* label) {
    std::string line = std::string("   ") + label + "：";
    const nlohmann::json* ring = find(doc, {"moving_ring", cls});
    if (!ring || count(*ring, {"ratio", "samples"}) == 0)
        return line + "样本不足\n";
    line += fixed(number(*ring, {"ratio", "p50"}), 2) + "（最差 5% " + fixed(number(*ring, {"ratio", "p05"}), 2) +
            "，样本 " + std::to_string(count(*ring, {"ratio", "samples"})) + "）；其中磨皮 ";
    // ringSample() sets its two ratios under separate thresholds, so this series can be empty
    // while the other has samples; a dash is then shown instead of 0.00.
    line += count(*ring, {"texture_ratio", "samples"}) != 0 ? fixed(number(*ring, {"texture_ratio", "p50"}), 2)
                                                            : std::string("—");
    // These entries are fractions: 0.42 prints as 42%.
    line += "（脸颊磨掉 " + fixed(100.0 * number(*ring, {"cheek_texture_removed_p50"}), 0) + "% 细纹理，环带 " +
            fixed(100.0 * number(*ring, {"ring_texture_removed_p50"}), 0) + "%）\n";
    return line;
}

} // namespace

std::string summary(const nlohmann::json& doc, const std::vector<std::string>& lines, const Counters& c) {
    std::string s = "Orvane · 回放自测结果\n";
    s += "版本：" + text(doc, {"build"}) + "    开始：" + text(doc, {"started_local"}) + "\n";
    s += "来源：" + text(doc, {"source_kind"}) + " " + std::to_string(count(doc, {"source_width"})) + "×" +
         std::to_string(count(doc, {"source_height"})) + "    时长约 " + fixed(number(doc, {"elapsed_seconds"}), 0) +
         " 秒\n";
    s += "画面帧：" + std::to_string(c.analyzed) + "（忙时跳过 " + std::to_string(c.droppedWhileBusy) + "）；识别 " +
         std::to_string(c.recognitionResults) + " 次，其中没人脸 " + std::to_string(c.resultsWithoutFace) +
         " 次；有真值的脸 " + std::to_string(c.facesWithGroundTruth) + " 张次，参与统计 " +
         std::to_string(c.sampledFaces) + " 张次\n\n";

    s += "1) 静止闪烁（越接近 1 越好；大于 1 是插件自己在闪）\n   ";
    // number() gives 0 for a missing ratio, which would read as no flicker at all, so the pair
    // count decides.
    if (count(doc, {"static_flicker", "still", "pairs"}) != 0)
        s += fixed(number(doc, {"static_flicker", "still", "ratio"}), 2) + "（静止相邻帧 " +
             std::to_string(count(doc, {"static_flicker", "still", "pairs"})) + " 对；95% 的帧 ≤ " +
             fixed(number(doc, {"static_flicker", "still", "ratio_p95"}), 2) + "，最差 " +
             fixed(number(doc, {"static_flicker", "still", "ratio_max"}), 2) + "）\n";
    else
        s += "样本不足：这段画面里几乎没有静止的时候\n";

    s += "2) 五官外环带处理量 ÷ 脸颊（越接近 1 越好；人动时比静止时小，说明美颜没跟上）\n";
    s += ringLine(doc, "moving", "人动时");
    s += ringLine(doc, "still", "静止时");
    s += ringLine(doc, "slow", "慢动时");

    s += "3) 错位（画上去的蒙版比画面晚多少）\n   ";
    if (count(doc, {"misalignment", "all", "samples"}) != 0) {
        const auto all = [&](const char* series, const char* key) {
            return number(doc, {"misalignment", "all", series, key});
        };
        s += "晚 " + fixed(all("mask_age_ms", "p50"), 0) + " 毫秒（95% ≤ " + fixed(all("mask_age_ms", "p95"), 0) +
             "，最长 " + fixed(all("mask_age_ms", "max"), 0) + "）；这段时间脸移动 " +
             fixed(all("displacement_pct_face_width", "p50"), 1) + "% 脸宽（95% " +
             fixed(all("displacement_pct_face_width", "p95"), 1) + "%），插件补偿后剩 " +
             fixed(all("residual_after_compensation_pct_face_width", "p50"), 1) + "%（95% " +
             fixed(all("residual_after_compensation_pct_face_width", "p95"), 1) + "%）\n";
    } else {
        s += "样本不足：没有在画蒙版的帧上拿到真值\n";
    }

    s += "4) 脸颊颜色（原画 → 美颜后）\n   ";
    // C_pct is printed as it stands, already in per cent, unlike the texture fractions in
    // ringLine().
    if (count(doc, {"colour_cheek", "samples"}) != 0) {
        const auto cheek = [&](const char* side, const char* key) { return number(doc, {"colour_cheek", side, key}); };
        s += "亮度 L* " + fixed(cheek("input", "L"), 1) + " → " + fixed(cheek("output", "L"), 1) + "；彩度 C* " +
             fixed(cheek("input", "C"), 1) + " → " + fixed(cheek("output", "C"), 1) + "（" +
             fixed(cheek("delta", "C_pct"), 0) + "%）；色相 h " + fixed(cheek("input", "h"), 0) + "° → " +
             fixed(cheek("output", "h"), 0) + "°\n";
    } else {
        s += "样本不足\n";
    }

    // summaryHead() cuts the text at the line break followed by the first three characters of this
    // heading. A change of wording here must be made there too, or the result box shows the whole
    // summary.
    s += "\n最差帧对比图（左原画，中美颜后，右是差异放大）：\n";
    if (lines.empty())
        s += "- 没有（样本不足或没有明显问题帧）\n";
    for (const std::string& line : lines)
        s += line + "\n";
    s += "\n分段耗时、蒙版年龄和识别周期的分布在 指标.json 的 face_timing 部分。整个文件夹发回即可。\n";
    return s;
}

} // namespace orvane::replay
