// The panel host's parts that need no browser: the start-up checks and failure text, the
// per-panel lifetime and still-frame wait, and the line channel to the browser process.
#include "failure_text.h"
#include "panel/panel_lifetime.h"
#include "panel/panel_startup.h"
#include "panel/view_channel.h"
#include "panel/view_end.h"
#include "platform/system_error.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using orvane::test::failureText;
using ::testing::HasSubstr;

namespace {

// Pins the whole text line by line: stage title, detail, folder, advice and the pointer to the
// log. A changed line break fails it just as a changed word does.
TEST(PanelStartup, FailureTextCarriesStageDetailFolderAndTheAdviceForItsCode) {
    // This is the fallback advice. Both 0 (no code at all) and EIO, which has no advice of its
    // own, end up here. EBUSY and EACCES have their own text, because running the installer again
    // would not help with either.
    const std::string installer = "请关闭 OBS 后重新运行一键安装器修复；无需手动复制组件。";
    const struct {
        int err;
        std::string advice;
    } cases[] = {
        {0, installer},
        {EIO, installer},
        {EBUSY, "有另一个浏览器进程正占着工作台的数据目录。请完全退出 OBS（不要留下 obs 和 "
                      "orvane-panel-view 进程），再重新打开；重新运行安装器没有用。"},
        {EACCES,
         "工作台的数据目录当前账户写不进去。请不要用 root 或其他账户的身份运行 OBS，用当前登录的账户直接打开 "
         "OBS；重新运行安装器没有用。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            startupFailureText(kStageRuntime, "浏览器进程没有启动", "/opt/data", c.err, false),
            "调色工作台启动失败（Qt WebEngine 浏览器环境）\n浏览器进程没有启动\n资源目录：/opt/data\n" +
                c.advice + "\n错误详情也已写入 OBS 日志。")
            << c.err;
    // With the last argument true, the note about environment variables goes between the advice
    // and the closing log line. The match is partial, so how an empty folder is shown is left open
    // here.
    EXPECT_THAT(startupFailureText("s", "d", "", 0, true),
                HasSubstr(installer +
                          "\n另外发现这台电脑设置了 QTWEBENGINE 开头的环境变量（多半是别的程序留下的），它会把"
                          "工作台的浏览器内核引到别处。\n错误详情也已写入 OBS 日志。"));
}

// A click that opens no panel is told why and what to do next, in Chinese.
TEST(PanelStartup, APanelThatCannotOpenSaysWhyAndWhatToDo) {
    // Each reason has its own opening and its own next step, while the closing instruction to
    // click the filter's button again is shared and checked in the loop.
    const struct {
        NotOpened why;
        const char* starts;
        const char* advice;
    } cases[] = {
        {NotOpened::maintenance, "调色面板现在打不开：插件维护助手正在工作", "等它做完、关掉它的窗口后"},
        {NotOpened::noWindow, "调色面板没能打开：", "重新运行一键安装器修复"},
    };
    for (const auto& c : cases) {
        const std::string text = notOpenedNotice(c.why);
        EXPECT_THAT(text, ::testing::StartsWith(c.starts));
        EXPECT_THAT(text, HasSubstr(c.advice));
        EXPECT_THAT(text, HasSubstr("再点一次滤镜属性里的“打开调色面板”"));
    }
}

// The folder is built up one step at a time, so each check fails for exactly one reason before
// that reason is removed.
TEST(PanelStartup, TheDataFolderAndThePageFilesMustBeThere) {
    // A null path and an empty path are told apart: the first means no folder was found, the
    // second that the folder could not be made absolute.
    EXPECT_EQ(failureText([] { resolveAssetRoot(nullptr); }), "无法找到插件离线资产目录");
    EXPECT_EQ(failureText([] { resolveAssetRoot(""); }), "无法解析插件离线资产绝对目录：");
    // The dot segments are folded, so "./data/../data/" becomes "data/". The trailing slash
    // matters, since path comparison treats "data" and "data/" as different.
    EXPECT_EQ(resolveAssetRoot("/opt/prismo/./data/../data/"), std::filesystem::path("/opt/prismo/data/"));

    orvane::test::TempFolder folder;
    const std::filesystem::path root = folder.path();
    std::filesystem::create_directories(root / "app");
    // Neither page file exists yet, and index.html is the one reported, so it is checked before
    // app.js. Code 2 is ENOENT.
    EXPECT_EQ(failureText([&] { checkPageFiles(root); }),
              "离线工作台文件不可用：" + (root / "app" / "index.html").string() + "（错误码 2（" +
                  platform_errors::systemText(ENOENT) + "））");
    std::ofstream(root / "app" / "index.html") << "<!doctype html>";
    // A folder with the file's name exists but is not a regular file, so the message gives that
    // reason in place of an errno.
    std::filesystem::create_directories(root / "app" / "app.js");
    EXPECT_EQ(failureText([&] { checkPageFiles(root); }),
              "离线工作台文件不可用：" + (root / "app" / "app.js").string() + "（不是普通文件）");
    // The folder has to go first, because a file stream cannot open a path that is a directory.
    std::filesystem::remove(root / "app" / "app.js");
    // Inserting an empty string still leaves a zero-byte file. The check accepts it, so only
    // presence and kind are tested, not content. An empty failure text means nothing was thrown.
    std::ofstream(root / "app" / "app.js") << "";
    EXPECT_EQ(failureText([&] { checkPageFiles(root); }), "");

    // The browser program is taken from the module's own folder only.
    // Failures name the program and the errno with the system's text; nothing names a Windows part.
    EXPECT_EQ(failureText([&] { panelViewProgram(root); }), "工作台浏览器程序无法启动：" +
                                                                (root / kPanelViewProgram).string() + "（错误码 2（" +
                                                                platform_errors::systemText(ENOENT) + "））");
    // A file made by a stream gets no execute bit, so the program now exists but cannot be run,
    // and the error moves from ENOENT to EACCES (13).
    std::ofstream(root / kPanelViewProgram) << "#!/bin/sh\n";
    EXPECT_THAT(failureText([&] { panelViewProgram(root); }),
                HasSubstr("（错误码 13（" + platform_errors::systemText(EACCES) + "））"));
    for (const char* stage : {kStageAssets, kStageRuntime, kStageWindow, kStagePage})
        EXPECT_THAT(stage, ::testing::Not(HasSubstr("WebView2"))) << stage;
    // The add option keeps the permissions already there. The default would replace them all with
    // the single execute bit.
    std::filesystem::permissions(root / kPanelViewProgram, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(panelViewProgram(root), root / kPanelViewProgram);
}

// Two requests are started, one completes while the panel is open and one after it has closed. The
// pending count goes 2, 1, 0 either way; only the return value tells the caller whether the result
// may still be used.
TEST(PanelLifetime, CompletionsOfAClosedPanelAreDroppedButCounted) {
    EmbeddedLifetime lifetime;
    const uint64_t before = lifetime.begin();
    const uint64_t other = lifetime.begin();
    EXPECT_TRUE(lifetime.complete(before));
    // Only the first close returns true, so a caller can tie one-time teardown to that result.
    EXPECT_TRUE(lifetime.close());
    EXPECT_FALSE(lifetime.close());
    EXPECT_FALSE(lifetime.complete(other));
    EXPECT_EQ(lifetime.pending, 0u);
    EXPECT_FALSE(lifetime.complete(lifetime.generation)); // closed, and nothing pending to count down
    EXPECT_EQ(lifetime.pending, 0u);
}

// Times are passed in rather than read from the clock, so the five-second limit is tested to the
// millisecond without sleeping.
TEST(PanelFrameWait, AcceptsTheRequestedFrameOnlyBeforeItsDeadlineAndExpiresOnce) {
    using Clock = EmbeddedFrameWait::Clock;
    const Clock::time_point start{};
    EmbeddedFrameWait wait;
    // Before begin there is no wait: id 0 is not accepted, and expire returns 0 to say that
    // nothing ran out. A real request therefore needs an id other than 0.
    EXPECT_FALSE(wait.accept(0, start));
    EXPECT_EQ(wait.expire(start + std::chrono::hours(1)), 0u);
    wait.begin(42, start);
    // The deadline is exclusive for accept: 4999 ms passes and 5000 ms does not. Accepting does
    // not end the wait, since expire below still finds request 42.
    EXPECT_TRUE(wait.accept(42, start + std::chrono::milliseconds(4999)));
    EXPECT_FALSE(wait.accept(41, start));
    EXPECT_FALSE(wait.accept(42, start + std::chrono::seconds(5)));
    EXPECT_EQ(wait.expire(start + std::chrono::milliseconds(4999)), 0u);
    // At exactly five seconds expire hands back the id and clears the wait, so the timeout is
    // reported once and the call a second later gets 0.
    EXPECT_EQ(wait.expire(start + std::chrono::seconds(5)), 42u);
    EXPECT_EQ(wait.expire(start + std::chrono::seconds(6)), 0u);
}

TEST(ViewChannel, CarriesWholeObjectsBothWaysAndEndsWithThePeer) {
    // Receives the other end of the socket pair. The test plays the browser process on it and has
    // to close it itself.
    int peer = -1;
    ViewChannel channel = ViewChannel::pair(&peer);
    // The json value is itself JSON text with quotes and a UTF-8 character, so it shows how nested
    // text is escaped on the wire.
    channel.send({{"op", "post"}, {"json", "{\"a\":\"\xe4\xb8\xad\"}"}});
    char buffer[256] = {};
    const ssize_t n = ::recv(peer, buffer, sizeof buffer - 1, 0);
    ASSERT_GT(n, 0);
    // One object is one line ended by a newline. Keys come out sorted, so json precedes op; inner
    // quotes are escaped and UTF-8 bytes are sent unchanged.
    EXPECT_EQ(std::string(buffer, size_t(n)), "{\"json\":\"{\\\"a\\\":\\\"\xe4\xb8\xad\\\"}\",\"op\":\"post\"}\n");

    // Lines arrive in pieces; what is not a JSON object is skipped.
    const std::string lines = "{\"ev\":\"started\"}\nnot json\n[1]\n{\"ev\":\"mes";
    // The send holds one whole object, a line that is not JSON, an array (valid JSON but not an
    // object) and the start of a fourth line. Only the first may come out; the unfinished tail
    // must be kept.
    ASSERT_EQ(::send(peer, lines.data(), lines.size(), 0), ssize_t(lines.size()));
    std::vector<nlohmann::json> events;
    EXPECT_TRUE(channel.receive(events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["ev"], "started");
    // These seven bytes complete the tail kept from the first send: {"ev":"mes plus sage"} gives
    // one "message" event.
    ASSERT_EQ(::send(peer, "sage\"}\n", 7, 0), 7);
    events.clear();
    EXPECT_TRUE(channel.receive(events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["ev"], "message");

    ::close(peer);
    events.clear();
    // Once the peer has closed, receive returns false and the channel counts as closed from then
    // on.
    EXPECT_FALSE(channel.receive(events));
    EXPECT_FALSE(channel.open());
    channel.send({{"op", "quit"}}); // harmless once the peer is gone (no SIGPIPE)
}

} // namespace

// How a panel's browser ended, as OBS's log and the streamer read it: the kernel's SIGKILL (what it
// sends when memory runs out) is named as the likely cause; other ends say their code.
TEST(ViewEnd, TheLogAndTheStreamerHearHowThePanelsBrowserEnded) {
    struct Row {
        // In order: whether the page's process ended rather than the browser, whether its status
        // is known, the exit code, and whether it was killed.
        orvane::ViewEnd end;
        const char* logged;
        const char* told;
    };
    // For the browser, a code of 128 plus n is read as signal n, so 137 becomes signal 9. For the
    // page's process, the killed flag decides and code 9 is shown as a plain exit code. Where a
    // fragment ends in a semicolon, no memory explanation may follow the bracket.
    const Row rows[] = {
        {{false, true, 128 + 9, false}, "panel browser process 42 ended unexpectedly (killed by signal 9), as the kernel does when memory runs out", "它的浏览器进程被系统强制结束了，多半是电脑内存不够。"},
        {{false, true, 128 + 11, false}, "panel browser process 42 ended unexpectedly (killed by signal 11);", "它的浏览器进程异常退出了（信号 11）。"},
        {{false, true, 3, false}, "panel browser process 42 ended unexpectedly (exit code 3);", "它的浏览器进程异常退出了（退出码 3）。"},
        {{false, false, 0, false}, "panel browser process 42 ended unexpectedly (status unknown);", "它的浏览器进程异常退出了。"},
        {{true, true, 9, true}, "the page's process in panel browser process 42 ended unexpectedly (killed, exit code 9), as the kernel", "面板页面的进程被系统强制结束了，多半是电脑内存不够。"},
        {{true, true, 1, false}, "the page's process in panel browser process 42 ended unexpectedly (abnormally, exit code 1);", "面板页面的进程异常退出了。"},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.logged);
        const std::string logged = orvane::viewEndLogLine(42, row.end);
        EXPECT_THAT(logged, ::testing::StartsWith("[Norlite window] "));
        EXPECT_THAT(logged, ::testing::HasSubstr(row.logged));
        EXPECT_THAT(logged, ::testing::EndsWith("the next open starts a new panel"));
        const std::string told = orvane::viewEndNotice(row.end);
        EXPECT_THAT(told, ::testing::StartsWith(std::string("调色面板意外关闭了：") + row.told));
        // Whatever the cause, the notice says that adjustments are already in the filter and how
        // to open the panel again.
        EXPECT_THAT(told, ::testing::HasSubstr("在面板里做过的调整都已经在滤镜里"));
        EXPECT_THAT(told, ::testing::HasSubstr("“打开调色面板”"));
    }
}
