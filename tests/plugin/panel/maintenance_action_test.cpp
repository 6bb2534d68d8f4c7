// The panel's uninstall request and its watch over the maintenance program: one launch at a
// time, the launch's refusals as the reply's text, and the dispatcher's answers for each way the
// stand-in maintenance program ends.
#include "panel/maintenance_action.h"

#include "started_maintenance.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using orvane::test::Started;
using orvane_maintenance::LaunchResult;

// A launch that hands back what the test prepared and counts its calls.
struct ScriptedLaunch {
    int calls = 0;
    std::filesystem::path root;
    // Runs anew on each launch and must be set first: calling an empty std::function throws
    // std::bad_function_call, which the std::runtime_error handlers in these tests don't catch.
    std::function<LaunchResult()> result;

    MaintenanceServices services() {
        MaintenanceServices s;
        // The launch keeps a pointer to this object, so the ScriptedLaunch must stay in place for
        // as long as the returned services are used.
        s.launch = [this](const std::filesystem::path& obsRoot) {
            ++calls;
            root = obsRoot;
            return result();
        };
        return s;
    }
};

const auto usr = [] { return std::string("/usr"); };

// Moves the watch out of the program, so it serves one launch per Started; the test keeps the
// program itself for go().
LaunchResult startedWith(Started& program) {
    LaunchResult result;
    result.started = true;
    result.watch = std::move(program.watch);
    return result;
}

// Turns the thrown refusal into a value to compare. A request that goes through gives the marker
// text, which matches no expected refusal; an exception of another type escapes and fails the
// test.
std::string refusal(MaintenanceSlot& slot, const MaintenanceServices& services,
                    const std::function<std::string()>& root = usr) {
    try {
        startUninstall(slot, services, root);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no refusal)";
}

TEST(MaintenanceAction, StartsOneProgramAtATimeAndKeepsItsWatch) {
    Started program("signal\nwait\nexit 0\n");
    ScriptedLaunch launch;
    launch.result = [&] { return startedWith(program); };
    MaintenanceSlot slot;
    EXPECT_EQ(startUninstall(slot, launch.services(), usr), "可信维护助手已打开；请在助手内确认操作");
    EXPECT_EQ(launch.root, "/usr");
    ASSERT_TRUE(slot.watch);
    EXPECT_TRUE(slot.pending());
    EXPECT_FALSE(slot.launching);

    // The program still waits for go() and the slot holds its watch, so this request is refused
    // before the launch is reached and calls stays at 1.
    EXPECT_EQ(refusal(slot, launch.services()), "已有维护助手等待确认或等待 OBS 退出，请先完成或取消该操作");
    EXPECT_EQ(launch.calls, 1);
    program.go();
    program.waitUntilEnded(); // before its folder goes
}

TEST(MaintenanceAction, ARefusedOrDeclinedLaunchLeavesNothingToWatch) {
    struct Case {
        const char* name;
        std::function<LaunchResult()> result;
        std::function<std::string()> root;
        std::string expected; // the refusal, or the reply of a declined launch
    };
    const auto refused = [](const char* message) {
        return [message] {
            LaunchResult result;
            result.message = message;
            return result;
        };
    };
    // A refusal arrives as an exception, a declined launch as an ordinary reply. The text "unused"
    // would surface if the launch ran although the root lookup had thrown.
    const Case cases[] = {
        {"refused by a check", refused("当前 OBS 宿主路径不符合维护要求"), usr, "当前 OBS 宿主路径不符合维护要求"},
        {"refused without a text", refused(""), usr, "无法打开维护助手"},
        {"the OBS folder unknown", refused("unused"), [] () -> std::string { throw std::runtime_error("无法定位当前OBS宿主"); },
         "无法定位当前OBS宿主"},
        {"declined by the user",
         [] {
             LaunchResult result;
             result.cancelled = true;
             return result;
         },
         usr, "已取消维护操作，已安装的文件没有改变"},
    };
    for (const Case& c : cases) {
        ScriptedLaunch launch;
        launch.result = c.result;
        MaintenanceSlot slot;
        std::string outcome;
        try {
            outcome = startUninstall(slot, launch.services(), c.root);
        } catch (const std::runtime_error& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected) << c.name;
        EXPECT_FALSE(slot.watch) << c.name;
        EXPECT_FALSE(slot.pending()) << c.name; // a new request may launch again
    }
    MaintenanceSlot slot;
    EXPECT_EQ(refusal(slot, MaintenanceServices{}), "此功能暂不可用");
}

TEST(MaintenanceAction, TheDispatcherFollowsTheProgramToItsEnd) {
    struct Case {
        const char* script;
        bool confirms;
        bool warning;
        bool keepsWatch;
        std::string message;
    };
    // The exit code picks the ending: 0 is completion, 3 hands over and keeps the watch, 2 is a
    // cancel, 5 a failure with a warning. The first two scripts signal before they wait, so they
    // give news before their exit.
    const Case cases[] = {
        {"signal\nwait\nexit 0\n", true, false, false, "已确认的维护操作已完成，卸载结果以维护助手显示的为准。"},
        {"signal\nwait\nexit 3\n", true, false, true,
         "维护已交由独立助手继续处理，尚不能报告卸载完成。请正常退出 OBS，并查看助手的最终结果。"},
        {"wait\nexit 2\n", false, false, false, "维护助手已取消操作，没有报告卸载完成。可以重新打开调色工作台。"},
        {"wait\nexit 5\n", false, true, false,
         "维护助手没有完成操作，或无法继续确认它的状态。可以重新打开调色工作台；请查看维护助手的错误信息并检查插件文件。"},
    };
    for (const Case& c : cases) {
        Started program(c.script);
        MaintenanceSlot slot;
        slot.watch = std::move(program.watch);
        MaintenanceNews news;
        // Polls until there is something to report. The limit of 60000 rounds, each sleeping 1 ms,
        // ends a stuck wait after a minute or more; news is then an empty poll and the
        // expectations below fail.
        const auto next = [&] {
            for (int i = 0; i < 60000; ++i) {
                news = pollMaintenance(slot);
                if (news.closePanels || !news.message.empty())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // The confirmation has to be seen while the program still waits, so this step comes before
        // go().
        if (c.confirms) {
            next();
            EXPECT_TRUE(news.closePanels) << c.script;
            EXPECT_TRUE(news.message.empty()) << c.script;
            EXPECT_TRUE(slot.pending()) << c.script;
        }
        program.go();
        next();
        EXPECT_FALSE(news.closePanels) << c.script;
        EXPECT_EQ(news.message, c.message) << c.script;
        EXPECT_EQ(news.warning, c.warning) << c.script;
        EXPECT_EQ(bool(slot.watch), c.keepsWatch) << c.script;
        // Handed over: the second stage still works, so no second launch and no panel.
        EXPECT_EQ(slot.pending(), c.keepsWatch) << c.script;
        // An ending is reported once: a further poll is silent, even after exit 3, where the watch
        // is kept.
        EXPECT_TRUE(pollMaintenance(slot).message.empty()) << c.script;
    }
}

} // namespace
