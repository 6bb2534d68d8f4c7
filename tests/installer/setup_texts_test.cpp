// The installer's event log, the error codes it takes out of messages, the portable switch and
// the host notices.
#include "installer/event_log.h"
#include "installer/host_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace installer_diagnostics;
using namespace orvane_setup;

TEST(EventLog, KeepsTheNewest256EventsAndSaysItDroppedSome) {
    Log log;
    for (uint32_t i = 0; i < 300; ++i)
        log.add(i % 20, i % 5, i, 300, i);
    const nlohmann::json file = nlohmann::json::parse(log.json());
    ASSERT_EQ(file["events"].size(), 256u);
    EXPECT_TRUE(file["truncated"].get<bool>());
    EXPECT_FALSE(file["partial"].get<bool>());
    EXPECT_EQ(file["events"][0]["elapsed_ms"], 44);
    EXPECT_EQ(file["events"][0]["target_id"], 255);
    EXPECT_EQ(file["schema"], 1);
    EXPECT_EQ(file["payload_version"], "4.9.10");
    EXPECT_TRUE(file.contains("path_security"));
}

TEST(EventLog, WordsItsStagesAndOutcomes) {
    EXPECT_STREQ(stageName(14), "操作结果");
    EXPECT_STREQ(stageName(3), "未知步骤");
    EXPECT_STREQ(stageName(20), "未知步骤");
    EXPECT_STREQ(outcomeWord(19, 4), "waiting");
    EXPECT_STREQ(outcomeWord(1, 4), "waiting_for_selection");
    EXPECT_STREQ(outcomeWord(1, 5), "unknown");
}

TEST(EventLog, ObservesTheHostVersionUpToTheFirstPartThatIsNoNumber) {
    const struct {
        const char* text;
        std::vector<uint32_t> version;
    } cases[] = {
        {"29.0.2.0", {29, 0, 2, 0}}, {"30.1", {30, 1, 0, 0}},   {"31.x.4", {31, 0, 0, 0}},
        {"", {0, 0, 0, 0}},          {"70000.1", {0, 0, 0, 0}}, {"1.2.3.4.5", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Log log;
        log.observeVersion("9.9.9.9");
        log.observeVersion(c.text);
        EXPECT_EQ(nlohmann::json::parse(log.json())["obs_version"].get<std::vector<uint32_t>>(), c.version) << c.text;
    }
}

TEST(EventLog, TakesTheErrorCodeAMessageQuotes) {
    const struct {
        const char* message;
        uint32_t code;
    } cases[] = {
        {"写入失败（Windows 错误码 5）", 5},
        {"无法检查安装卷：\r\n/x\r\nPermission denied（错误码 13）", 13},
        {"失败 错误码：112", 112},
        {"a（错误码 2）b（Windows 错误码 183）", 183},
        {"（错误码 4294967296）", 0},
        {"（错误码 x）", 0},
        {"nothing here", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsCode(c.message), c.code) << c.message;
}

TEST(HostNotices, FindThePortableSwitchOnlyInUnquotedArguments) {
    const struct {
        const char* line;
        bool portable;
    } cases[] = {
        {"obs --portable", true},
        {"obs -P", true},
        {"obs\t--PORTABLE --verbose", true},
        {"obs \"--portable\"", false},
        {"obs --portable=1", false},
        {"\"obs -p\"", false},
        {"obs", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notes::portableObsArguments(std::string(c.line)), c.portable) << c.line;
    EXPECT_TRUE(notes::portableObsArguments(std::vector<std::string>{"--startreplaybuffer", "-p"}));
}

TEST(HostNotices, NameTheVersionAndTheTestedOnes) {
    EXPECT_EQ(
        notes::hostVersionNotice(true, "30.5.1", "29.1.3、29.0.2"),
        "这套 OBS 是 30.5.1 版：这个 OBS 版本还没有测试，暂不能安装，正在适配（已测试通过：29.1.3、29.0.2）。\r\n下一步"
        "：把 OBS "
        "换成上面已测试通过的版本再安装；或者等Orvane新版（适配好了会在官网更新），到时下载最新版Orvane再安装。");
    EXPECT_TRUE(
        notes::hostVersionNotice(false, "30.5.1", "x").starts_with("这套 OBS 的核心程序文件不是完整的官方正式版"));
    EXPECT_NE(notes::archNotice(183, "/opt/obs").find("ARM64 版 OBS（/opt/obs）"), std::string::npos);
    EXPECT_NE(notes::archNotice(3, "/opt/obs").find("32 位 OBS（/opt/obs）"), std::string::npos);
    EXPECT_EQ(notes::archNotice(62, "/opt/obs"), "");
}

} // namespace
