// The self-test's start from OV_SHOT_TEST in a process of its own: once per process, on a thread
// of the screenshot workers, reporting an engine that cannot be built on every shot, and joined
// by the workers' shutdown.
#include "profiles/shots/shot_batch.h"
#include "profiles/shots/shot_self_test.h"
#include "profiles/shots/shot_services.h"

#include "picture_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(ShotSelfTestStart, StartsOncePerProcessAndIsJoinedAtShutdown) {
    orvane::test::TempFolder temp("orvane-shot-start");
    std::vector<std::string> lines;
    std::mutex mutex;
    orvane::anchor::setShotLogSink([&](orvane::anchor::ShotLogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    orvane::startShotSelfTest(); // unset: nothing
    const auto picture = temp.path() / "a.png";
    orvane::test::writeFile(picture, orvane::test::pngBytes({std::vector<uint8_t>(64 * 64 * 4, 100), 64, 64}));
    const auto report = temp.path() / "out" / "report.json";
    const auto plan = temp.path() / "plan.json";
    orvane::test::writeFile(plan, "{\"结果\": \"" + report.string() + "\", \"批\": [{\"文件\": [\"" + picture.string() +
                                      "\", \"" + picture.string() + "\"]}]}");
    ::setenv("OV_SHOT_TEST", plan.c_str(), 1);
    orvane::startShotSelfTest();
    orvane::startShotSelfTest(); // a second filter starts nothing
    EXPECT_EQ(orvane::anchor::shots::Workers::instance().shutdown(), 1u);
    ::unsetenv("OV_SHOT_TEST");
    orvane::anchor::setShotLogSink(nullptr);

    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json r = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(r.is_object()) << text.str();
    // Either the run finished before the shutdown or the shutdown abandoned it after its first
    // version; a finished run reports the missing models on every shot.
    if (r["完成"].get<bool>()) {
        ASSERT_EQ(r["批"].size(), 1u);
        const auto& batch = r["批"][0];
        EXPECT_EQ(batch["错误"].get<std::string>().rfind("找脸模型没加载起来", 0), 0u);
        ASSERT_EQ(batch["张"].size(), 2u);
        EXPECT_EQ(batch["张"][0]["结论"], "failed");
        EXPECT_EQ(batch["张"][0]["原因"], batch["错误"]);
        EXPECT_EQ(batch["张"][0]["读图毫秒"], 0.0);
        EXPECT_FALSE(batch["核对"]["做了"].get<bool>());
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Norlite anchor shots] selftest: started"), 1);
}

} // namespace
