// The screenshot self-test: plan reading with every refusal, the timing breakdown, the report's
// exact form, and whole runs with a scripted finder that write the report without touching any
// profile; bad plans and report paths.
#include "profiles/shots/shot_self_test.h"
#include "profiles/shots/shot_services.h"

#include "picture_files.h"
#include "profile_samples.h"
#include "shot_pictures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using namespace ov::line_a;
using namespace orvane::anchor;
using namespace orvane::anchor::shots;

// Binary mode returns the bytes unchanged, which the store comparison relies on. A file that can't
// be opened gives an empty string, so a missing report surfaces as a JSON parse error in the
// caller.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each case holds the refusal without its common prefix, which is added when comparing. Batches
// are named in the messages by their own name, or by "批" and their position counted from 1 when
// the name is absent or empty.
TEST(SelfTestPlan, Refusals) {
    // Twenty-five names are one more than the limit of 24 passed below. The first gets no comma,
    // so the list stays valid JSON and only its length can be refused.
    std::string files25;
    for (int i = 0; i < 25; ++i)
        files25 += std::string(i ? "," : "") + "\"a.png\"";
    struct Case {
        std::string text;
        std::string error;
    };
    // 2147483648 is one past the largest int32_t and shares the message for negative numbers,
    // while 1.5 and "7" are refused as not being integers. In the cases with two batches the first
    // one is valid, so the message must name the second.
    const std::vector<Case> cases{
        {"", "不是 JSON 对象"},
        {"[1]", "不是 JSON 对象"},
        {"{\"结果\": 3}", "没写“结果”（结果文件放哪）"},
        {"{\"结果\": \"\"}", "没写“结果”（结果文件放哪）"},
        {"{\"结果\": \"r.json\", \"批\": []}", "没有“批”"},
        {"{\"结果\": \"r.json\", \"批\": [3]}", "批1 不是对象"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [" + files25 + "]}]}", "批1 有 25 张，一次最多 24 张"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"], \"档案\": -1}]}", "批1 的“档案”不能是负数"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"], \"档案\": 2147483648}]}", "批1 的“档案”不能是负数"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"], \"档案\": 1.5}]}", "批1 的“档案”不是整数"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"], \"档案\": \"7\"}]}", "批1 的“档案”不是整数"},
        {"{\"结果\": \"r.json\", \"批\": [{\"名\": 5, \"文件\": [\"a.png\"]}]}", "批1 的“名”不是字符串"},
        {"{\"结果\": \"r.json\", \"批\": [{\"名\": \"\", \"文件\": []}]}", "批1 没有“文件”"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"]}, {\"名\": \"晚上\", \"文件\": [\"\"]}]}",
         "晚上 的“文件”里有不是路径的东西"},
        {"{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"]}, {\"文件\": \"a.png\"}]}", "批2 没有“文件”"},
    };
    for (const Case& c : cases) {
        const SelfTestPlan plan = parseSelfTestPlan(c.text, 24);
        EXPECT_EQ(plan.error, "清单不对：" + c.error) << c.text;
        // One bad batch discards the whole plan: no valid batch before it is kept. The result path
        // is cleared too, even where the text gave a usable one, so a caller can't write to it
        // after a refusal.
        EXPECT_TRUE(plan.batches.empty());
        EXPECT_TRUE(plan.result.empty());
    }
    // A negative limit acts as 0: a single file is already too many, and the message shows 0
    // rather than -3.
    EXPECT_EQ(parseSelfTestPlan("{\"结果\": \"r.json\", \"批\": [{\"文件\": [\"a.png\"]}]}", -3).error,
              "清单不对：批1 有 1 张，一次最多 0 张");
}

TEST(SelfTestPlan, AcceptedPlan) {
    // The unknown key "其他" is ignored. The first batch leaves out its name and profile and so
    // shows the defaults, "批1" and 0.
    const SelfTestPlan plan = parseSelfTestPlan("{\"结果\": \"out/r.json\", \"其他\": 1, \"批\": [{\"文件\": "
                                                "[\"a.png\", \"b.jpg\"]}, {\"名\": \"二\", \"档案\": 7, "
                                                "\"文件\": [\"c.png\"]}]}",
                                                24);
    ASSERT_TRUE(plan.error.empty()) << plan.error;
    EXPECT_EQ(plan.result, "out/r.json");
    ASSERT_EQ(plan.batches.size(), 2u);
    EXPECT_EQ(plan.batches[0].name, "批1");
    EXPECT_EQ(plan.batches[0].profile, 0);
    EXPECT_EQ(plan.batches[0].files, (std::vector<std::string>{"a.png", "b.jpg"}));
    EXPECT_EQ(plan.batches[1].name, "二");
    EXPECT_EQ(plan.batches[1].profile, 7);
}

TEST(SelfTestTiming, Breakdown) {
    // With no shots there is no first start to end the engine's part, so the whole span 25 - 10 =
    // 15 counts as core and nothing as check.
    SelfTestClock empty{10, 25, {}};
    const SelfTestTiming none = selfTestTiming(empty);
    EXPECT_EQ(none.total, 15);
    EXPECT_EQ(none.core, 15);
    EXPECT_EQ(none.check, 0);

    // Each shot holds when it began, when its picture was read and when it was judged. The first
    // gives 130 - 120 = 10 for reading and 150 - 130 = 20 for judging. The second has -1 for the
    // times it never reached and must yield 0 for both, not a difference from -1. The check runs
    // from the last judgement, 200 - 180 = 20. The gap from 150 to 155 between shots belongs to no
    // part, so the parts add up to 95, not 100.
    SelfTestClock clock{100, 200, {{120, 130, 150}, {-1, -1, 160}, {155, 170, 180}}};
    const SelfTestTiming t = selfTestTiming(clock);
    EXPECT_EQ(t.total, 100);
    EXPECT_EQ(t.core, 20);  // building the engine: until the first shot began
    EXPECT_EQ(t.check, 20); // after the last judged shot
    EXPECT_EQ(t.read, (std::vector<double>{10, 0, 15}));
    EXPECT_EQ(t.judge, (std::vector<double>{20, 0, 10}));
}

// Fields not set here, such as the judging time and the review, show how defaults are printed:
// doubles keep ".0" and empty strings stay in the output.
TEST(SelfTestReport, ExactForm) {
    SelfTestReport report;
    report.switchOn = true;
    report.planned = 1;
    SelfTestBatchResult batch;
    batch.name = "批1";
    batch.totalMs = 1.5;
    SelfTestShot shot;
    // The byte 0xff can't occur in UTF-8, and nlohmann's dump throws on it by default. The report
    // must still be written, with the byte replaced by U+FFFD, which is EF BF BD in the expected
    // text.
    shot.file = std::string("bad\xff.png");
    shot.verdict = "ok";
    shot.angle = "front";
    shot.faces = 1;
    shot.notes = {"n"};
    shot.readMs = 0.25;
    batch.shots.push_back(shot);
    // Flagged shots are indexes from 0 and go into the report unchanged, unlike the review
    // sentences, which count from 1.
    batch.flagged = {0};
    report.batches.push_back(batch);
    // The keys stand in a fixed order that is not the sorted one a plain nlohmann::json object
    // would give, so a change of the JSON type shows up here. Each level is indented by one space.
    const std::string expected = "{\n"
                                 " \"协议\": 1,\n"
                                 " \"完成\": false,\n"
                                 " \"开关\": true,\n"
                                 " \"尺子\": false,\n"
                                 " \"错误\": \"\",\n"
                                 " \"计划批数\": 1,\n"
                                 " \"批\": [\n"
                                 "  {\n"
                                 "   \"名\": \"批1\",\n"
                                 "   \"档案\": 0,\n"
                                 "   \"错误\": \"\",\n"
                                 "   \"总毫秒\": 1.5,\n"
                                 "   \"建核心毫秒\": 0.0,\n"
                                 "   \"核对毫秒\": 0.0,\n"
                                 "   \"张\": [\n"
                                 "    {\n"
                                 "     \"文件\": \"bad\xEF\xBF\xBD.png\",\n"
                                 "     \"结论\": \"ok\",\n"
                                 "     \"原因\": \"\",\n"
                                 "     \"角度\": \"front\",\n"
                                 "     \"脸数\": 1,\n"
                                 "     \"提醒\": [\n"
                                 "      \"n\"\n"
                                 "     ],\n"
                                 "     \"读图毫秒\": 0.25,\n"
                                 "     \"判定毫秒\": 0.0\n"
                                 "    }\n"
                                 "   ],\n"
                                 "   \"核对\": {\n"
                                 "    \"做了\": false,\n"
                                 "    \"收下\": 0,\n"
                                 "    \"能存\": false,\n"
                                 "    \"建议\": \"\",\n"
                                 "    \"可疑\": [\n"
                                 "     0\n"
                                 "    ],\n"
                                 "    \"像谁\": 0,\n"
                                 "    \"像谁相似度\": 0.0\n"
                                 "   }\n"
                                 "  }\n"
                                 " ]\n"
                                 "}";
    EXPECT_EQ(selfTestReportJson(report), expected);
    // Every value from 0 to 13 must have a name that isn't empty. A number outside the known ones,
    // such as -5 below, falls back to "failed", the same name as 11.
    for (int v = 0; v <= 13; ++v)
        EXPECT_STRNE(selfTestVerdictName(v), "");
    EXPECT_STREQ(selfTestVerdictName(10), "unsure");
    EXPECT_STREQ(selfTestVerdictName(11), "failed");
    EXPECT_STREQ(selfTestVerdictName(-5), "failed");
}

// Every file under a folder with its bytes, to prove a run changed nothing.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    // The map is sorted by path, so two snapshots compare equal whatever order the folder is
    // listed in. An added, removed or altered file makes them differ; an empty folder does not.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().string()] = readText(entry.path());
    return files;
}

// The order of the members matters: store is built from temp.path(), so temp has to be declared
// first. It is then also destroyed last, after the job that points into its folder.
struct SelfTestFixture : ::testing::Test {
    orvane::test::TempFolder temp{"orvane-shot-selftest"};
    std::filesystem::path store = temp.path() / "profiles";
    SelfTestJob job;
    int profileId = 0;

    // The store gets one real profile with two face samples, and the Store object is gone before
    // any test starts its run. The ruler is reported as unusable, so reviews here work without
    // one.
    void SetUp() override {
        Store profiles(store);
        profileId = profiles.create(orvane::test::sampleProfile("她"));
        profiles.writeFaces(profileId, orvane::test::sampleFaces(2), "");
        job.own = std::make_shared<Batch>();
        job.rulerDir = temp.path() / "models" / "anchor_ruler";
        job.storeRoot = store;
        job.rulerOk = [] { return false; };
        // The scripted finder ignores the pixels and goes by width alone: 640 gives one face at
        // the centre of a 640 by 480 picture, any other width gives none. Tests choose a verdict
        // through the width of the picture they write.
        job.makeEngine = [](const Batch&) {
            return std::make_unique<Engine>(FaceFinder([](const uint8_t*, uint32_t width, uint32_t) {
                return width == 640 ? std::vector<orvane::StillShotFace>{orvane::test::shotFace(320, 240, 150)}
                                    : std::vector<orvane::StillShotFace>{};
            }));
        };
    }

    // The height stays 480 to match the scripted face at (320, 240); the width decides whether a
    // face is found.
    std::filesystem::path picture(const std::string& name, uint32_t width) {
        const auto p = orvane::test::skinPicture(width, 480);
        const auto path = temp.path() / name;
        orvane::test::writeFile(path, orvane::test::pngBytes({p.rgba, p.width, p.height}, 2));
        return path;
    }

    // Writes the same plan.json on each call, so a later plan replaces the earlier one, and points
    // the job at it.
    std::filesystem::path plan(const std::string& text) {
        job.plan = temp.path() / "plan.json";
        orvane::test::writeFile(job.plan, text);
        return job.plan;
    }
};

TEST_F(SelfTestFixture, RunWritesTheReportAndChangesNoProfile) {
    const auto good = picture("good.png", 640);
    // One pixel wider than 640 is enough for the finder to report no face.
    const auto empty = picture("empty.png", 641);
    // Neither of these folders exists yet, so the run has to create both before it can write.
    const auto report = temp.path() / "new" / "deeper" / "report.json";
    // The plan starts with a UTF-8 byte order mark, which must not count as broken JSON. The first
    // batch mixes a usable picture, one without a face and a missing file; the second names a
    // profile the store doesn't hold.
    plan("\xEF\xBB\xBF{\"结果\": \"" + report.string() + "\", \"批\": [{\"名\": \"一\", \"档案\": " +
         std::to_string(profileId) + ", \"文件\": [\"" + good.string() + "\", \"" + empty.string() + "\", \"" +
         (temp.path() / "nope.png").string() + "\"]}, {\"档案\": 4242, \"文件\": [\"" + good.string() + "\"]}]}");
    // The plan, the pictures and the report lie outside the store, so the comparison covers the
    // profiles alone.
    const auto before = snapshot(store);
    runShotSelfTest(job);
    EXPECT_EQ(snapshot(store), before);

    const nlohmann::json r = nlohmann::json::parse(readText(report));
    // The run counts as complete even though the second batch fails: a failed batch carries its
    // own error and doesn't stop the test.
    EXPECT_TRUE(r["完成"].get<bool>());
    EXPECT_TRUE(r["开关"].get<bool>());
    EXPECT_FALSE(r["尺子"].get<bool>());
    EXPECT_EQ(r["计划批数"], 2);
    ASSERT_EQ(r["批"].size(), 2u);
    const auto& one = r["批"][0];
    EXPECT_EQ(one["名"], "一");
    EXPECT_EQ(one["错误"], "");
    ASSERT_EQ(one["张"].size(), 3u);
    // The report gives the bare file name, not the full path from the plan.
    EXPECT_EQ(one["张"][0]["文件"], "good.png");
    EXPECT_EQ(one["张"][0]["结论"], "ok");
    EXPECT_EQ(one["张"][0]["原因"], "");
    EXPECT_EQ(one["张"][0]["角度"], "front");
    EXPECT_EQ(one["张"][1]["结论"], "noface");
    EXPECT_EQ(one["张"][1]["角度"], "");
    EXPECT_EQ(one["张"][2]["结论"], "badfile");
    EXPECT_EQ(one["张"][2]["原因"], "读不出这张图：只收 jpg、png，宽高至少 64");
    EXPECT_TRUE(one["核对"]["做了"].get<bool>());
    // Only the first of the three pictures is accepted, and being frontal it is enough to allow
    // saving.
    EXPECT_EQ(one["核对"]["收下"], 1);
    EXPECT_TRUE(one["核对"]["能存"].get<bool>());
    // Building the engine is part of the batch's total, so the total can't be smaller. Real times
    // vary, hence no exact values.
    EXPECT_GE(one["总毫秒"].get<double>(), one["建核心毫秒"].get<double>());
    const auto& two = r["批"][1];
    EXPECT_EQ(two["名"], "批2");
    // rfind with position 0 only tests how the text begins; the reason after the colon is left
    // open.
    EXPECT_EQ(two["错误"].get<std::string>().rfind("这一批没跑成：", 0), 0u) << two["错误"];
    EXPECT_TRUE(two["张"].empty());
    EXPECT_EQ(two["总毫秒"], 0.0);
    EXPECT_FALSE(two["核对"]["做了"].get<bool>());
    // Only the report itself remains: no temporary file beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(report.parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(SelfTestFixture, RejectedPlansReportNextToThePlan) {
    // The second text does name a result file, but a refused plan gives up its path, so both
    // refusals are reported beside the plan.
    for (const std::string& text :
         {std::string(""), std::string("{\"结果\": \"r.json\", \"批\": [{\"档案\": 1.5}]}")}) {
        plan(text);
        runShotSelfTest(job);
        std::filesystem::path rejected = job.plan;
        // += appends to the file name without a separator, giving plan.json.错误.json; /= would make
        // it a file inside a folder named plan.json.
        rejected += ".错误.json";
        const nlohmann::json r = nlohmann::json::parse(readText(rejected));
        EXPECT_FALSE(r["完成"].get<bool>());
        EXPECT_EQ(r["计划批数"], 0);
        EXPECT_TRUE(r["批"].empty());
        EXPECT_EQ(r["错误"].get<std::string>().rfind("清单不对：", 0), 0u);
    }
    // A plan that can't be read at all is reported the same way, under the name the plan would
    // have had.
    job.plan = temp.path() / "missing-plan.json";
    runShotSelfTest(job);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "missing-plan.json.错误.json"));
}

TEST_F(SelfTestFixture, WithoutAStoreBatchesAreReviewedAndNamedProfilesFail) {
    const auto good = picture("good.png", 640);
    const auto report = temp.path() / "report.json";
    // An empty root means there is no store. A batch for a new profile needs none and is still
    // reviewed, while one that names a profile can't be run.
    job.storeRoot.clear();
    plan("{\"结果\": \"" + report.string() + "\", \"批\": [{\"文件\": [\"" + good.string() +
         "\"]}, {\"档案\": 1, \"文件\": [\"" + good.string() + "\"]}]}");
    runShotSelfTest(job);
    const nlohmann::json r = nlohmann::json::parse(readText(report));
    ASSERT_EQ(r["批"].size(), 2u);
    EXPECT_TRUE(r["批"][0]["核对"]["做了"].get<bool>());
    EXPECT_EQ(r["批"][0]["核对"]["像谁"], 0);
    EXPECT_EQ(r["批"][1]["错误"].get<std::string>().rfind("这一批没跑成", 0), 0u);
}

TEST_F(SelfTestFixture, ResultPathNoFileCanHaveWritesNothing) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it has to be removed before the test
    // returns.
    setShotLogSink([&](ShotLogLevel, std::string_view line) { lines.emplace_back(line); });
    plan("{\"结果\": \"" + (temp.path() / "a").string() + "\\u0000b.json\", \"批\": [{\"文件\": [\"x.png\"]}]}");
    runShotSelfTest(job);
    setShotLogSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Norlite anchor shots] selftest: bad result path"}));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "a"));
}

TEST_F(SelfTestFixture, AbandonedTestWritesNoFinalReport) {
    const auto good = picture("good.png", 640);
    const auto report = temp.path() / "report.json";
    plan("{\"结果\": \"" + report.string() + "\", \"批\": [{\"文件\": [\"" + good.string() + "\", \"" + good.string() +
         "\"]}]}");
    // The original factory is copied first because the new one replaces it in the job; calling
    // job.makeEngine from inside would call itself without end.
    const auto makeEngine = job.makeEngine;
    job.makeEngine = [this, makeEngine](const Batch& batch) {
        job.own->abandoned = true; // the module unloads while the first batch runs
        return makeEngine(batch);
    };
    runShotSelfTest(job);
    const nlohmann::json r = nlohmann::json::parse(readText(report));
    // The flag is set while the engine is being built, so the report on disk is the early one and
    // must still be valid JSON marked as incomplete.
    EXPECT_FALSE(r["完成"].get<bool>());
    EXPECT_TRUE(r["批"].empty()); // only the first version, written before the batch began
}

TEST(SelfTestReportFile, UnwritableFolderLeavesNothingBehind) {
    orvane::test::TempFolder temp("orvane-shot-report");
    const auto blocked = temp.path() / "file";
    orvane::test::writeFile(blocked, "x");
    writeSelfTestReport(blocked / "report.json", SelfTestReport{}); // its folder is a file: swallowed
    EXPECT_FALSE(std::filesystem::exists(blocked / "report.json"));
    // The same call with a usable folder does produce a file, so the missing one above comes from
    // the blocked path and not from a writer that does nothing.
    writeSelfTestReport(temp.path() / "r.json", SelfTestReport{});
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "r.json"));
}

} // namespace
