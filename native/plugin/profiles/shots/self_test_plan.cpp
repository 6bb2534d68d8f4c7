// The self-test's plan reader, timing breakdown and report writer.
#include "profiles/shots/self_test_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace ov::line_a {

namespace {

// Carries a refusal from any depth of the reader to the single handler in parseSelfTestPlan. It
// does not derive from std::exception, so a handler for that type would miss it.
struct Refused {
    std::string message;
};

// Reads one batch or throws Refused. number counts from 1 and gives the default name, so messages
// can point at a batch that has no name of its own.
SelfTestBatch readBatch(const nlohmann::json& element, size_t number, int32_t maxFiles) {
    SelfTestBatch batch;
    batch.name = "批" + std::to_string(number);
    if (!element.is_object())
        throw Refused{batch.name + " 不是对象"};
    if (const auto name = element.find("名"); name != element.end()) {
        if (!name->is_string())
            throw Refused{batch.name + " 的“名”不是字符串"};
        // An empty name keeps the default. Once a name is set, the refusals below use it.
        if (!name->get_ref<const std::string&>().empty())
            batch.name = name->get<std::string>();
    }
    if (const auto profile = element.find("档案"); profile != element.end()) {
        if (!profile->is_number_integer())
            throw Refused{batch.name + " 的“档案”不是整数"};
        // Unsigned values are compared as unsigned, because one above the int64 range would turn
        // negative if read as signed. The bound is the largest int32, which makes the cast below
        // lossless.
        const bool inRange = profile->is_number_unsigned()
                                 ? profile->get<uint64_t>() <= 2147483647u
                                 : profile->get<int64_t>() >= 0 && profile->get<int64_t>() <= 2147483647;
        if (!inRange)
            throw Refused{batch.name + " 的“档案”不能是负数"};
        batch.profile = static_cast<int32_t>(profile->get<int64_t>());
    }
    const auto files = element.find("文件");
    if (files == element.end() || !files->is_array() || files->empty())
        throw Refused{batch.name + " 没有“文件”"};
    // A negative limit counts as 0, and then every batch that has files is refused.
    const size_t most = static_cast<size_t>(std::max(maxFiles, 0));
    if (files->size() > most)
        throw Refused{batch.name + " 有 " + std::to_string(files->size()) + " 张，一次最多 " + std::to_string(most) +
                      " 张"};
    for (const auto& file : *files) {
        if (!file.is_string() || file.get_ref<const std::string&>().empty())
            throw Refused{batch.name + " 的“文件”里有不是路径的东西"};
        batch.files.push_back(file.get<std::string>());
    }
    return batch;
}

} // namespace

SelfTestPlan parseSelfTestPlan(const std::string& text, int32_t maxFiles) {
    SelfTestPlan plan;
    try {
        // With exceptions switched off, bad JSON comes back as a discarded value, which the next
        // test turns into an ordinary refusal.
        const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
        if (root.is_discarded() || !root.is_object())
            throw Refused{"不是 JSON 对象"};
        const auto result = root.find("结果");
        if (result == root.end() || !result->is_string() || result->get_ref<const std::string&>().empty())
            throw Refused{"没写“结果”（结果文件放哪）"};
        const auto batches = root.find("批");
        if (batches == root.end() || !batches->is_array() || batches->empty())
            throw Refused{"没有“批”"};
        for (size_t i = 0; i < batches->size(); ++i)
            plan.batches.push_back(readBatch((*batches)[i], i + 1, maxFiles));
        plan.result = result->get<std::string>();
    } catch (const Refused& refused) {
        // A plan is accepted whole or not at all: batches read before the faulty one are dropped,
        // leaving only the error.
        plan = SelfTestPlan{};
        plan.error = "清单不对：" + refused.message;
    }
    return plan;
}

// Splits a run into the time before the first shot activity, the read and judge time of each shot,
// and the time after the last judgement. With start 10, begin 12, decoded 12.5, judged 13 and end
// 15, total is 5, core 2, read 0.5, judge 0.5 and check 2.
SelfTestTiming selfTestTiming(const SelfTestClock& clock) {
    SelfTestTiming timing;
    timing.total = clock.end - clock.start;
    // Without shots nothing separates the phases, so the whole run counts as core.
    if (clock.shots.empty()) {
        timing.core = timing.total;
        return timing;
    }
    // m becomes the earliest stamp seen. Starting at the end time makes core equal the total when
    // no shot has a stamp.
    double m = clock.end;
    double last = -1;
    for (const SelfTestShotClock& shot : clock.shots) {
        // A negative stamp means the step was not reached. Such shots still add a 0 to both lists,
        // so index i in read and judge stays shot i.
        const bool valid = shot.begin >= 0 && shot.begin <= shot.decoded;
        timing.read.push_back(valid ? shot.decoded - shot.begin : 0);
        timing.judge.push_back(valid && shot.judged >= 0 ? shot.judged - shot.decoded : 0);
        if (shot.begin >= 0 && shot.begin < m)
            m = shot.begin;
        if (shot.judged >= 0) {
            // A shot may be judged without a begin stamp, and its judgement must then bound the
            // core time too.
            m = std::min(m, shot.judged);
            last = std::max(last, shot.judged);
        }
    }
    timing.core = m - clock.start;
    timing.check = last >= 0 ? clock.end - last : 0;
    return timing;
}

const char* selfTestVerdictName(int32_t verdict) {
    static constexpr std::array<const char*, 11> kNames{"ok",   "badfile",  "toolarge", "noface", "multi", "small",
                                                        "blur", "occluded", "side",     "tilt",   "unsure"};
    // The verdict number is the position in the table, so a new name needs the array size and this
    // bound raised together.
    return verdict >= 0 && verdict < 11 ? kNames[static_cast<size_t>(verdict)] : "failed";
}

std::string selfTestReportJson(const SelfTestReport& report) {
    using Json = nlohmann::ordered_json;
    // This JSON type keeps insertion order, so the assignments below fix the order of keys in the
    // report.
    Json batches = Json::array();
    for (const SelfTestBatchResult& batch : report.batches) {
        Json shots = Json::array();
        for (const SelfTestShot& shot : batch.shots) {
            Json one;
            one["文件"] = shot.file;
            one["结论"] = shot.verdict;
            one["原因"] = shot.reason;
            one["角度"] = shot.angle;
            one["脸数"] = shot.faces;
            one["提醒"] = shot.notes;
            one["读图毫秒"] = shot.readMs;
            one["判定毫秒"] = shot.judgeMs;
            shots.push_back(std::move(one));
        }
        Json review;
        review["做了"] = batch.reviewed;
        review["收下"] = batch.accepted;
        review["能存"] = batch.canSave;
        review["建议"] = batch.advice;
        review["可疑"] = batch.flagged;
        review["像谁"] = batch.similarProfile;
        review["像谁相似度"] = batch.similarity;
        Json one;
        one["名"] = batch.name;
        one["档案"] = batch.profile;
        one["错误"] = batch.error;
        one["总毫秒"] = batch.totalMs;
        one["建核心毫秒"] = batch.coreMs;
        one["核对毫秒"] = batch.checkMs;
        one["张"] = std::move(shots);
        one["核对"] = std::move(review);
        batches.push_back(std::move(one));
    }
    Json root;
    root["协议"] = 1;
    root["完成"] = report.done;
    root["开关"] = report.switchOn;
    root["尺子"] = report.rulerOk;
    root["错误"] = report.error;
    root["计划批数"] = report.planned;
    root["批"] = std::move(batches);
    // The default error handling would throw on invalid UTF-8, and one odd string would cost the
    // whole report.
    return root.dump(1, ' ', false, Json::error_handler_t::replace);
}

} // namespace ov::line_a
