// The installer's event log, the error codes it takes out of messages, the portable switch and
// the host notices.
#include "installer/event_log.h"
#include "installer/host_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace installer_diagnostics;
using namespace orvane_setup;

// Of 300 events the oldest 44 are dropped, so the first one left is number 44, which its elapsed
// time shows.
TEST(EventLog, KeepsTheNewest256EventsAndSaysItDroppedSome) {
    Log log;
    for (uint32_t i = 0; i < 300; ++i)
        log.add(i % 20, i % 5, i, 300, i);
    const nlohmann::json file = nlohmann::json::parse(log.json());
    ASSERT_EQ(file["events"].size(), 256u);
    EXPECT_TRUE(file["truncated"].get<bool>());
    EXPECT_FALSE(file["partial"].get<bool>());
    EXPECT_EQ(file["events"][0]["elapsed_ms"], 44);
    // The target 300 is held at 255. Cut down to one byte it would have become 44.
    EXPECT_EQ(file["events"][0]["target_id"], 255);
    EXPECT_EQ(file["schema"], 1);
    EXPECT_EQ(file["payload_version"], "4.9.10");
    EXPECT_TRUE(file.contains("path_security"));
}

// Stage 3 has no name although its neighbours in number may, so an unknown stage need not lie past
// the end. The word for outcome 4 depends on the stage: 19 and 1 differ.
TEST(EventLog, WordsItsStagesAndOutcomes) {
    EXPECT_STREQ(stageName(14), "操作结果");
    EXPECT_STREQ(stageName(9), "核对面板浏览组件（Qt WebEngine）") << "no Windows component on this platform";
    EXPECT_STREQ(stageName(3), "未知步骤");
    EXPECT_STREQ(stageName(19), "确认升级");
    EXPECT_STREQ(stageName(20), "核对磁盘空间");
    EXPECT_STREQ(stageName(21), "未知步骤");
    EXPECT_STREQ(outcomeWord(19, 4), "waiting");
    EXPECT_STREQ(outcomeWord(1, 4), "waiting_for_selection");
    EXPECT_STREQ(outcomeWord(1, 5), "unknown");
}

// Reading stops at the first bad part and the rest stay zero: "31.x.4" loses its 4 as well, and
// 70000 is refused as a part, which leaves nothing of "70000.1". A fifth part is ignored.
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
        // Seeds a version first, so the empty text must be seen to reset it to zeros rather than
        // leave it as it was.
        log.observeVersion("9.9.9.9");
        log.observeVersion(c.text);
        EXPECT_EQ(nlohmann::json::parse(log.json())["obs_version"].get<std::vector<uint32_t>>(), c.version) << c.text;
    }
}

// When a message quotes several codes the last one counts, so 2 followed by 13 gives 13. The
// number 4294967296 is one more than a uint32_t holds and gives 0, the same as a message without a
// code.
TEST(EventLog, TakesTheErrorCodeAMessageQuotes) {
    const struct {
        const char* message;
        uint32_t code;
    } cases[] = {
        {"写入安装事务文件失败（设备上没有空间，错误码 28）", 28},
        {"先前安装事务无法安全恢复：写入安装事务文件失败（设备上没有空间，错误码 28））", 28},
        {"无法检查安装卷：\r\n/x\r\n权限不够（错误码 13）", 13},
        {"失败 错误码：112", 112},
        {"a（错误码 2）b（权限不够，错误码 13）", 13},
        {"（错误码 4294967296）", 0},
        {"（错误码 x）", 0},
        {"nothing here", 0},
        // Texts of the earlier form stay readable.
        {"写入失败（Windows 错误码 5）", 5},
        {"a（错误码 2）b（Windows 错误码 183）", 183},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorCode(c.message), c.code) << c.message;
}

// The switch must be a whole word, in either case, with a space or tab before it. Inside quotes,
// or with "=1" attached, it does not count.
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
    // The overload for arguments already split looks at each element, not just the first.
    EXPECT_TRUE(notes::portableObsArguments(std::vector<std::string>{"--startreplaybuffer", "-p"}));
}

} // namespace
