// The panel's native actions and snapshot host fields against a scripted filter, with the page's
// messages read from the other end of the browser channel: one reply per request, the dead-filter
// refusal, window state, hold-to-compare, live mode, still frames, face binding, schemes on disk,
// the glass level and update notices.
#include "fake_filter.h"
#include "panel/desktop_pick.h"
#include "panel/embedded_scheme.h"
#include "panel/filter_follow.h"
#include "panel/glass_preference.h"
#include "panel/panel_actions.h"
#include "panel/panel_host_fields.h"
#include "panel/scheme_dialogs.h"
#include "panel/scheme_files.h"
#include "platform/system_error.h"
#include "scoped_env.h"
#include "small_volume.h"
#include "studio/schemes/scheme_key.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <poll.h>
#include <unistd.h>

using namespace orvane;
using orvane::test::FakeFilter;
using orvane::test::TempFolder;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Runs the panel's native actions against a scripted filter and checks both what they do and what
// the page would receive. Rig points the panel's subject and host callbacks at its own fields, so
// an action run through act() leaves its side effects in those fields and its page messages in the
// return value. A file dialog stays open until answer() completes it, so the dialog actions take
// two calls. Reading the channel drains it, so a message returned by one call is gone for the
// next. The follow, frame and picker tests also call the bridge and the picker functions directly,
// using the same rig to observe them.
struct Rig {
    FakeFilter filter;
    TempFolder root{"orvane-panel-actions"};
    // Read through the subject's callback at the moment of asking, so a test can end or revive the
    // filter between two actions.
    bool alive = true;
    // Mode and end time of each hold, in call order; HoldToCompare expects mode 1 for original, 2
    // for split and 0 for off.
    std::vector<std::pair<int32_t, uint64_t>> holds;
    std::vector<bool> liveModes;
    std::vector<int64_t> bound;
    // The last end time given to grabUntil; 0 means no grab was asked for.
    uint64_t grab = 0;
    uint64_t frameRequests = 0;
    int cancels = 0;
    std::shared_ptr<const Frame> still;
    // Sequence number first, then the state that BlockedRenderExplainsItself varies; {4, 1} is
    // what the snapshot test sees as sequence 4 with the path "graded".
    PanelRenderStatus render{4, 1};
    std::string hostNotice;
    int closes = 0;
    bool closesForGood = false; // the close button ends the panel instead of hiding it
    // Empty stands for a missing notice service, which is a different case from a service that has
    // facts but no notice.
    std::optional<NoticeFacts> notice;
    std::vector<std::string> opened;
    bool openerWorks = true;
    std::vector<std::string> dismissed;
    // Kept in the rig rather than in the host, because host() builds a new host for each action
    // while the launching flag has to survive from one action to the next.
    MaintenanceSlot maintenance;
    MaintenanceServices maintenanceServices;
    bool maintenanceAvailable = true;
    std::shared_ptr<Panel> panel = std::make_shared<Panel>();
    std::vector<std::shared_ptr<Panel>> others;
    // File dialogs stay open until a test answers them; message boxes answer boxAnswer.
    std::vector<std::pair<FileChoice, FileChoiceDone>> dialogs;
    std::vector<std::string> boxes, revealed;
    int boxAnswer = 7; // "no"
    // What the runtimeReport callback returns; clearing it plays a report that could not be made.
    std::string reportText = "{\"schema\":1}";
    nlohmann::json reportWindow;
    // The browser's end of the channel. ViewChannel::pair fills it in, and the rig owns the
    // descriptor and closes it.
    int childEnd = -1;
    // Bytes already read that do not yet end in a newline; they wait here for the next call to
    // sent().
    std::string pending;

    // The callbacks set here capture this, so a Rig has to stay where it was built: a copied or
    // moved one would still record into the old object.
    Rig() {
        PanelSubject& s = panel->subject;
        s.owner = std::make_shared<int>(0);
        s.alive = [this] { return alive; };
        s.read = filter.reader();
        s.apply = filter.writer();
        // No faces and no error. The status_code of 1 is the value the snapshot test expects back
        // as faceBeauty.status.
        s.status.faceSnapshot = [](uint64_t) {
            return nlohmann::json{{"status_code", 1},       {"count", 0},           {"max_faces", 4},
                                  {"detected_count", 0},    {"rejected_count", 0},  {"limited_count", 0},
                                  {"beauty_enabled", true}, {"detector_passes", 0}, {"error", 0},
                                  {"skin_hue_degrees", -1}};
        };
        s.status.live = [] { return LiveInputs{0, 0, 0}; };
        // The call rate is included so that the snapshot test can check that it does not reach the
        // page.
        s.status.renderNotice = [](uint64_t) {
            return nlohmann::json{{"known", false}, {"render_calls_per_second", 3}};
        };
        s.setLiveMode = [this](bool solo) { liveModes.push_back(solo); };
        s.previewHold = [this](int32_t mode, uint64_t until) { holds.emplace_back(mode, until); };
        s.grabUntil = [this](uint64_t until) { grab = until; };
        s.bindFace = [this](int64_t face) { bound.push_back(face); };
        // Counts before returning, so the first request has the id 1, the number
        // FrameRequestsStartTheWait looks for in the panel.
        s.requestFrame = [this] { return ++frameRequests; };
        s.cancelFrame = [this] { ++cancels; };
        s.stillFrame = [this] { return still; };
        s.association = [] { return Association{}; };
        s.identity = [] { return std::pair<std::string, std::string>{"摄像头", "Prismo"}; };
        s.renderStatus = [this] { return render; };
        s.hostNotice = [this] { return hostNotice; };
        // Lies under the rig's temporary root, so saved schemes and the glass preference stay out
        // of the real user's folders. Saved scheme files turn up in its V4.4 subfolder.
        s.customerFolder = [this] { return root.path() / "Prismo" / "客户方案"; };
        s.obsRoot = [] { return std::string("/usr"); };
        s.obsProgram = [] { return std::string("/usr/bin/obs"); };
        // The path has a non-ASCII part, which must come out unchanged in the snapshot's
        // plugin_folder.
        s.pluginFolder = [] { return std::string("/home/主播/.config/obs-studio/plugins/orvane-prismo"); };
        // Keeps the window facts the panel passed in, so a test can compare what would go into the
        // report.
        s.runtimeReport = [this](const nlohmann::json& window) {
            reportWindow = window;
            return reportText;
        };
        // Answers before returning, so whatever follows from the user's choice, such as opening a
        // folder, has already happened when the action or answer() comes back.
        s.box = [this](const std::string& text, const std::string& caption, uint32_t,
                       std::function<void(int)> answered) {
            boxes.push_back(caption + "|" + text);
            if (answered)
                answered(boxAnswer);
        };
        // Built from s.status, so the status callbacks above have to be filled in first.
        panel->pushes = std::make_unique<StatusPushes>(s.status);
        panel->bridge = filter.bridge();
        // The panel keeps one end and the rig takes the other through childEnd, reading there what
        // the browser process would read.
        panel->channel = ViewChannel::pair(&childEnd);
        panel->material.configure(panel->glassPercent);
    }
    ~Rig() { ::close(childEnd); }

    // Built anew for each action. The maintenance slot and services are taken as they are now, so
    // a test sets them before calling act(); the callbacks read the rig's fields when they run.
    PanelActionHost host() {
        PanelActionHost h;
        // With closesForGood set, the panel's lifetime ends inside this callback, so it is already
        // closed when the action gets control back and decides whether to answer.
        h.close = [this](const std::shared_ptr<Panel>& target) {
            ++closes;
            if (closesForGood)
                target->lifetime.close();
        };
        // The rig's own panel comes first, then those a test has added to others.
        h.forEachPanel = [this](const std::function<void(Panel&)>& fn) {
            fn(*panel);
            for (auto& other : others)
                fn(*other);
        };
        h.notice = [this] { return notice; };
        h.dismissNotice = [this](const std::string& id) { dismissed.push_back(id); };
        // Stores the completion and returns without calling it, so an action that needs a file
        // cannot reply until the test calls answer().
        h.chooseFiles = [this](Panel&, const FileChoice& choice, FileChoiceDone done) {
            dialogs.emplace_back(choice, std::move(done));
        };
        h.openFolder = [this](const std::string& folder) {
            revealed.push_back(folder);
            return true;
        };
        h.openUrl = [this](const std::string& url) {
            opened.push_back(url);
            return openerWorks;
        };
        // A null slot stands for a build or host without maintenance; uninstalling then answers
        // that the function is not available.
        h.maintenance = maintenanceAvailable ? &maintenance : nullptr;
        h.maintenanceServices = maintenanceServices;
        return h;
    }

    // Everything the panel sent to its browser since the last call.
    std::vector<nlohmann::json> sent(ViewChannel& channel, int end) {
        // Queued output has to be pushed into the descriptor first, or the read below would miss
        // it.
        channel.flush();
        std::vector<nlohmann::json> out;
        char buffer[65536];
        pollfd fd{end, POLLIN, 0};
        // The zero timeout takes what is there and returns at once, so a test that expects silence
        // does not block.
        while (::poll(&fd, 1, 0) > 0) {
            const ssize_t got = ::read(end, buffer, sizeof buffer);
            // Zero is the end of the stream and a negative value is an error; either way the
            // complete lines read so far are still parsed.
            if (got <= 0)
                break;
            pending.append(buffer, size_t(got));
        }
        size_t at = 0;
        // One JSON operation per line. With {"a":1}, a newline and then {"b" in the buffer, the
        // first is returned and the unfinished {"b" stays in pending.
        while ((at = pending.find('\n')) != std::string::npos) {
            out.push_back(nlohmann::json::parse(pending.substr(0, at)));
            pending.erase(0, at + 1);
        }
        return out;
    }

    // The page messages posted since the last call.
    std::vector<nlohmann::json> posted() {
        std::vector<nlohmann::json> out;
        // A post carries the page message as a string of JSON, hence the second parse. Operations
        // of other kinds are read and dropped here, so a test that wants them calls sent() itself.
        for (const auto& op : sent(panel->channel, childEnd))
            if (op.at("op") == "post")
                out.push_back(nlohmann::json::parse(op.at("json").get<std::string>()));
        return out;
    }

    // Answers the oldest open dialog and returns the page messages that produced.
    std::vector<nlohmann::json> answer(std::vector<std::string> paths, int32_t failure = 0) {
        // A dialog must be open, as front() on an empty list is undefined. The entry is moved out
        // and erased before its completion runs, so a completion that opened another dialog could
        // append to the list without disturbing this one.
        auto [choice, done] = std::move(dialogs.front());
        dialogs.erase(dialogs.begin());
        // No paths with failure 0 is a cancelled dialog; a non-zero failure is the dialog's own
        // error code.
        done(FileChoiceAnswer{std::move(paths), failure});
        return posted();
    }

    // Runs one action and returns the page messages it produced.
    std::vector<nlohmann::json> act(const std::string& action, nlohmann::json request = nlohmann::json::object()) {
        // A fixed id, so a reply can be matched with its request; messages the panel sends unasked
        // carry the id 0 or none.
        request["id"] = 41;
        // This host is gone when act() returns, while a dialog's completion may run later from
        // answer(), so the completion must not hold on to a reference to it.
        PanelActionHost h = host();
        runPanelAction(panel, h, EmbeddedReply{nullptr, action, request});
        return posted();
    }
};

// The one reply of a request.
nlohmann::json reply(const std::vector<nlohmann::json>& messages) {
    // Passes over pushes of other types and takes the first snapshot. Without one it records a
    // failure and returns an empty object, so the value() calls that follow compare defaults
    // instead of throwing.
    for (const auto& message : messages)
        if (message.value("type", "") == "snapshot")
            return message;
    ADD_FAILURE() << "no snapshot reply";
    return nlohmann::json::object();
}

// A user as a fresh installation of this build finds them: a home and configuration folder of the
// test's own with nothing made by hand, and the scheme key this build made, in the module's data
// folder where the module finds it when OBS loads it. skipped() when the build names its own key.
class FreshInstallation {
public:
    // The two variables are set by the members, before the body runs, so schemeKeyFile() below
    // already sees the test's home. Both are needed, since XDG_CONFIG_HOME takes precedence over
    // the .config folder in the home.
    explicit FreshInstallation(const fs::path& home)
        : home_("HOME", home.c_str()), config_("XDG_CONFIG_HOME", (home / ".config").c_str()) {
        // Makes the home but not its .config: the export test ends by requiring that the home is
        // still empty.
        fs::create_directories(home);
        setShippedSchemeKeyFolder(ORVANE_BUILT_MODULE_DATA);
        // Ready only if the key resolves to the file in this build's data folder. No key file at
        // all, or one somewhere else, leaves ready_ false and the calling test skips.
        const auto file = schemeKeyFile();
        ready_ = file && *file == fs::path(ORVANE_BUILT_MODULE_DATA) / "scheme.key";
    }
    // The key folder is set for the whole process, so it is cleared here or it would carry over
    // into the tests that run next.
    ~FreshInstallation() { setShippedSchemeKeyFolder({}); }
    bool skipped() const { return !ready_; }

private:
    orvane::test::ScopedEnv home_;
    orvane::test::ScopedEnv config_;
    bool ready_ = false;
};

// Unlike reply(), finding none is not a failure, so tests can require exactly one answer or none.
int replies(const std::vector<nlohmann::json>& messages) {
    int count = 0;
    for (const auto& message : messages)
        count += message.value("type", "") == "snapshot" ? 1 : 0;
    return count;
}

} // namespace

TEST(PanelActions, ShortActionsAnswerOnceWithTheirText) {
    const struct {
        const char* action;
        nlohmann::json request;
        // An empty text means the action succeeds without telling the user anything.
        const char* message;
    } cases[] = {
        {"window.minimize", nlohmann::json::object(), ""},
        {"window.maximize", nlohmann::json::object(), ""},
        {"window.pin", nlohmann::json::object(), ""},
        {"live.mode", {{"mode", "solo"}}, "已切换为单播模式"},
        {"live.mode", {{"mode", "group"}}, "已切换为团播模式"},
        {"preview.hold", {{"mode", "split"}}, ""},
        {"frame.request", nlohmann::json::object(), "已请求当前原始静帧"},
        {"face.grab", nlohmann::json::object(), "已请求取脸静帧"},
        {"face.bind", {{"face", 2}}, ""},
        {"frame.rotate", nlohmann::json::object(), ""},
        {"scheme.list", nlohmann::json::object(), ""},
        {"window.glass", {{"percent", 60}}, "外观已保存，调色参数保持不变"},
    };
    for (const auto& c : cases) {
        // A new rig for each case, so a pin, glass level or frame request from one row cannot
        // influence the next.
        Rig rig;
        const auto messages = rig.act(c.action, c.request);
        EXPECT_EQ(replies(messages), 1) << c.action;
        // reply() returns by value; binding it to a const reference keeps the temporary alive to
        // the end of the loop body.
        const auto& answer = reply(messages);
        // The defaults here and below differ from the expected values, so a missing field fails
        // just as a wrong one does.
        EXPECT_EQ(answer.value("id", 0u), 41u) << c.action;
        EXPECT_EQ(answer.value("status", ""), "ok") << c.action;
        EXPECT_EQ(answer.value("message", ""), c.message) << c.action;
        EXPECT_EQ(answer.value("schemeNameApplied", true), false) << c.action;
    }
}

TEST(PanelActions, ADeadFilterRefusesAllButNoticesAndDiagnostics) {
    Rig rig;
    rig.alive = false;
    for (const char* action : {"live.mode", "frame.request", "scheme.save", "window.pin"}) {
        // One request body serves all four actions: live.mode reads the mode and scheme.save the
        // name.
        const auto& answer = reply(rig.act(action, {{"mode", "solo"}, {"name", "x"}}));
        EXPECT_EQ(answer.value("status", ""), "rejected") << action;
        EXPECT_EQ(answer.value("message", ""), "当前滤镜已移除或来源关联已改变") << action;
    }
    // The refusal must come before any effect, so neither the live mode nor the frame callback may
    // have been reached.
    EXPECT_TRUE(rig.liveModes.empty());
    EXPECT_EQ(rig.frameRequests, 0u);
    // The id has 36 characters, the same length as the UUID-shaped id used in the notice test
    // below. Dismissing succeeds although the filter is still dead.
    EXPECT_EQ(reply(rig.act("notice.dismiss", {{"notice_id", std::string(36, 'a')}})).value("status", ""), "ok");
}

TEST(PanelActions, UninstallingAnswersWithTheLaunchOutcome) {
    Rig rig;
    std::vector<std::filesystem::path> roots;
    // Only the message is filled in; with the other fields at their defaults the result counts as
    // a refusal, and its text must reach the page unchanged.
    rig.maintenanceServices.launch = [&roots](const std::filesystem::path& root) {
        roots.push_back(root);
        orvane_maintenance::LaunchResult result;
        result.message = "此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装";
        return result;
    };
    const auto& refused = reply(rig.act("maintenance.uninstall"));
    EXPECT_EQ(refused.value("status", ""), "rejected");
    EXPECT_EQ(refused.value("message", ""), "此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装");
    // The launch receives the folder that the subject's obsRoot returns.
    EXPECT_EQ(roots, std::vector<std::filesystem::path>{"/usr"});

    rig.maintenance.launching = true; // as while another request's launch runs
    EXPECT_EQ(reply(rig.act("maintenance.uninstall")).value("message", ""),
              "已有维护助手等待确认或等待 OBS 退出，请先完成或取消该操作");
    // Still the single launch from before: a busy slot is refused without calling the service.
    EXPECT_EQ(roots.size(), 1u);

    // The slot is freed first, so the next refusal can come only from the dead filter and not from
    // the launch in progress.
    rig.maintenance.launching = false;
    rig.alive = false;
    EXPECT_EQ(reply(rig.act("maintenance.uninstall")).value("message", ""), "当前滤镜已移除或来源关联已改变");
    rig.alive = true;
    rig.maintenanceAvailable = false;
    EXPECT_EQ(reply(rig.act("maintenance.uninstall")).value("message", ""), "此功能暂不可用");
    // None of the three later refusals got as far as the service.
    EXPECT_EQ(roots.size(), 1u);
}

TEST(PanelActions, AClosedPanelDoesNothing) {
    Rig rig;
    // Closed before the action runs: it must neither answer nor switch the mode, since there is no
    // page left to hear of it.
    rig.panel->lifetime.close();
    EXPECT_TRUE(rig.act("live.mode", {{"mode", "solo"}}).empty());
    EXPECT_TRUE(rig.liveModes.empty());
}

// The page's close button: a panel that is only hidden keeps its page, which must get its answer to
// stay live for the next open; a panel closed for good has no page left to answer.
TEST(PanelActions, WindowCloseAnswersOnlyAPanelThatStays) {
    for (const bool closesForGood : {false, true}) {
        Rig rig;
        rig.closesForGood = closesForGood;
        const auto messages = rig.act("window.close");
        // The host is asked to close exactly once in both cases; they differ in whether an answer
        // follows.
        EXPECT_EQ(rig.closes, 1);
        if (closesForGood) {
            EXPECT_EQ(replies(messages), 0);
        } else {
            ASSERT_EQ(replies(messages), 1);
            EXPECT_EQ(reply(messages).value("id", 0), 41);
            EXPECT_EQ(reply(messages).value("status", ""), "ok");
        }
    }
}

TEST(PanelActions, PinTogglesOrTakesTheGivenState) {
    Rig rig;
    // Without a "pinned" field the state flips: from unpinned to pinned, then back again on the
    // second call.
    rig.act("window.pin");
    EXPECT_TRUE(rig.panel->pinned);
    rig.act("window.pin");
    EXPECT_FALSE(rig.panel->pinned);
    const auto messages = rig.act("window.pin", {{"pinned", true}});
    EXPECT_TRUE(rig.panel->pinned);
    EXPECT_EQ(reply(messages)["window"]["pinned"], true);
}

TEST(PanelActions, HoldToCompare) {
    Rig rig;
    rig.act("preview.hold", {{"mode", "original"}});
    rig.act("preview.hold", {{"mode", "split"}});
    rig.act("preview.hold", {{"mode", "off"}});
    ASSERT_EQ(rig.holds.size(), 3u);
    EXPECT_EQ(rig.holds[0].first, 1);
    // The end time is not fixed by the test, so it is checked only for being set. Releasing the
    // hold is the exception and must pass exactly 0 for both values.
    EXPECT_GT(rig.holds[0].second, 0u);
    EXPECT_EQ(rig.holds[1].first, 2);
    EXPECT_EQ(rig.holds[2], (std::pair<int32_t, uint64_t>{0, 0}));
}

TEST(PanelActions, FaceBindTakesOnlyNonNegativeIntegers) {
    Rig rig;
    // None of these is a usable face number: negative, fractional, a string, null, and
    // 9223372036854775808, one more than an int64_t can hold and negative if it were converted.
    // Each is still answered "ok", but nothing may be bound.
    for (const nlohmann::json& face : {nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json("3"),
                                       nlohmann::json(nullptr), nlohmann::json(uint64_t(INT64_MAX) + 1)})
        EXPECT_EQ(reply(rig.act("face.bind", {{"face", face}})).value("status", ""), "ok");
    rig.act("face.bind");
    EXPECT_TRUE(rig.bound.empty());
    // 0 is the lowest valid face and must not be taken for "no face". The 7u is stored by the JSON
    // library as an unsigned number and the 0 as a signed one, so both kinds have to be accepted.
    rig.act("face.bind", {{"face", 0}});
    rig.act("face.bind", {{"face", 7u}});
    EXPECT_EQ(rig.bound, (std::vector<int64_t>{0, 7}));
}

TEST(PanelActions, FrameRequestsStartTheWait) {
    Rig rig;
    rig.act("face.grab");
    EXPECT_GT(rig.grab, 0u);
    // Both fields hold the id that requestFrame returned, so the arriving frame can be matched
    // with the request that is waiting for it.
    EXPECT_EQ(rig.panel->framePending, 1u);
    EXPECT_EQ(rig.panel->frameWait.id, 1u);
}

TEST(PanelActions, LiveModeSwitchPushesAgain) {
    Rig rig;
    const auto push = [](const nlohmann::json&) {};
    // A poll before the switch, so that the push counted below comes after the page could already
    // have had the live state once.
    rig.panel->pushes->pollLive(1, push);
    rig.act("live.mode", {{"mode", "solo"}});
    EXPECT_EQ(rig.liveModes, std::vector<bool>{true});
    int pushes = 0;
    rig.panel->pushes->pollLive(2, [&](const nlohmann::json&) { ++pushes; });
    EXPECT_EQ(pushes, 1);
}

TEST(PanelActions, SchemesSaveListAndLoad) {
    Rig rig;
    // Set directly in the fake filter, so the saved scheme holds 9 and loading it later can be
    // told apart from the 1 set in between.
    rig.filter.held.scheme.values["red_hue"] = 9;
    const auto saved = reply(rig.act("scheme.save", {{"name", "晨光"}}));
    EXPECT_EQ(saved.value("message", ""), "新方案已保存并从磁盘读回验证");
    EXPECT_EQ(saved.value("schemeNameApplied", false), true);
    EXPECT_EQ(saved.value("currentSchemeName", ""), "晨光");
    ASSERT_EQ(saved["schemes"].size(), 1u);
    // The id doubles as the file's name in the V4.4 folder, which is how the file is removed
    // further down.
    const std::string id = saved["schemes"][0]["id"];
    EXPECT_EQ(saved["schemes"][0]["name"], "晨光");

    rig.filter.outsideChange("red_hue", 1);
    rig.act("scheme.list");
    const auto loaded = reply(rig.act("scheme.load", {{"schemeId", id}}));
    EXPECT_EQ(loaded.value("status", ""), "ok") << loaded.value("message", "");
    EXPECT_EQ(loaded.value("message", ""), "完整调色方案已载入当前滤镜");
    EXPECT_EQ(rig.filter.held.scheme.values.at("red_hue"), 9);

    // An id that is not in the list gets a request to refresh the list, a different answer from a
    // listed file that cannot be read.
    const auto stale = reply(rig.act("scheme.load", {{"schemeId", "gone.json"}}));
    EXPECT_EQ(stale.value("message", ""), "方案编号已失效，请刷新列表");

    // Deleted behind the panel's back with no new listing, so the id is still known and the load
    // fails at reading the file.
    fs::remove(rig.root.path() / "Prismo" / "客户方案" / "V4.4" / id);
    const auto deleted = reply(rig.act("scheme.load", {{"schemeId", id}}));
    EXPECT_EQ(deleted.value("message", ""), "无法读取方案文件");
}

TEST(PanelActions, GlassIsSavedAndToldToTheOtherPanels) {
    Rig rig;
    auto other = std::make_shared<Panel>();
    int otherEnd = -1;
    // This panel has a channel of its own, and the test closes its browser end itself because the
    // rig closes only childEnd.
    other->channel = ViewChannel::pair(&otherEnd);
    rig.others.push_back(other);
    const auto messages = rig.act("window.glass", {{"percent", 0}});
    EXPECT_EQ(reply(messages)["window"]["glassPercent"], 0);
    // At 0 percent the decision names the user's wish for an opaque window, not a missing
    // capability.
    EXPECT_EQ(reply(messages)["material"]["decision"], "opaque-requested");
    // Read back from the customer folder, which shows that the level was written and not just kept
    // in the panel.
    EXPECT_EQ(loadGlassPreference(rig.panel->subject.customerFolder()), 0);
    EXPECT_EQ(other->glassPercent, 0);
    bool told = false;
    for (const auto& op : rig.sent(other->channel, otherEnd))
        if (op.at("op") == "post") {
            const auto push = nlohmann::json::parse(op.at("json").get<std::string>());
            // Overwritten for each post, so the last message sent to the other panel is the one
            // that has to carry the new level.
            told = push.at("type") == "appearance" && push.at("glassPercent") == 0 &&
                   push.at("material").at("decision") == "opaque-requested";
        }
    EXPECT_TRUE(told);
    ::close(otherEnd);
}

TEST(PanelActions, ASystemAppearanceChangeIsToldToThePage) {
    Rig rig;
    // The panel's level and the material are set apart on purpose: the panel says 38 while the
    // material below is configured for 0. The push can report "unsupported-capability" only if the
    // decision was made again from 38; the old one would read "opaque-requested".
    rig.panel->glassPercent = 38;
    rig.panel->materialActive = true;
    rig.panel->material.configure(0);
    systemAppearanceChanged(*rig.panel);
    nlohmann::json push;
    for (const auto& op : rig.sent(rig.panel->channel, rig.childEnd))
        if (op.at("op") == "post")
            push = nlohmann::json::parse(op.at("json").get<std::string>());
    EXPECT_EQ(push, (nlohmann::json{{"protocol", 1},
                                    {"type", "appearance"},
                                    {"glassPercent", 38},
                                    {"material", {{"decision", "unsupported-capability"}, {"nativeResult", 0}}}}))
        << "the backdrop in use is decided again for the panel's level";
}

TEST(PanelActions, NoticeOpeningChecksTheNoticeAndItsAddress) {
    const std::string id = "0a1b2c3d-0000-4000-8000-000000000001";
    // Taken from the build's own settings, so the good address matches whatever release host this
    // build accepts.
    const std::string host = ov::account::buildNoticeSettings().releaseHost;
    const std::string good = "https://" + host + "/releases/orvane-setup.exe";
    ov::account::UpdateNotice notice{id, "5.0.0", "新版本", good};
    // The second row meets every condition. The others each break one: no service, a snoozed
    // state, an id other than the current notice's, a state without a notice, and a browser that
    // will not open.
    const struct {
        std::optional<NoticeFacts> facts;
        std::string asked;
        bool opener;
        const char* message;
    } cases[] = {
        {std::nullopt, id, true, "更新服务尚未连接"},
        {noticeFactsOf(&notice, "available"), id, true, "已打开官方下载页面，请在方便时更新"},
        {noticeFactsOf(&notice, "snoozed"), id, true, "更新信息已变化，请重新检查"},
        {noticeFactsOf(&notice, "available"), std::string(36, 'f'), true, "更新信息已变化，请重新检查"},
        {noticeFactsOf(nullptr, "available"), id, true, "更新信息已变化，请重新检查"},
        {noticeFactsOf(&notice, "available"), id, false, "无法打开官方下载地址，请稍后重试"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.notice = c.facts;
        rig.openerWorks = c.opener;
        rig.alive = false; // notices work without a filter
        EXPECT_EQ(reply(rig.act("notice.open", {{"notice_id", c.asked}})).value("message", ""), c.message);
    }
    ov::account::UpdateNotice foreign = notice;
    // The path is the same as in the good address and only the host differs. The page is told that
    // the notice has changed, and the opener must not be called.
    foreign.downloadUrl = "https://example.invalid/releases/orvane-setup.exe";
    Rig rig;
    rig.notice = noticeFactsOf(&foreign, "available");
    EXPECT_EQ(reply(rig.act("notice.open", {{"notice_id", id}})).value("message", ""), "更新信息已变化，请重新检查");
    EXPECT_TRUE(rig.opened.empty()) << "an address outside the release page is never opened";
}

TEST(PanelHostFields, SnapshotCarriesTheHostFields) {
    Rig rig;
    rig.panel->currentSchemeName = "夜色";
    // The bridge supplies the filter's part of the snapshot and enrichSnapshot adds what the host
    // knows, the same pairing the page receives.
    nlohmann::json snapshot = enrichSnapshot(*rig.panel, rig.panel->bridge->snapshot(3, "ok", ""));
    EXPECT_EQ(snapshot["identity"], (nlohmann::json{{"source", "摄像头"}, {"filter", "Prismo"}}));
    // The rig does not set a glass level, so 38 is the level a new panel starts with.
    EXPECT_EQ(snapshot["window"], (nlohmann::json{{"pinned", false}, {"maximized", false}, {"glassPercent", 38}}));
    EXPECT_EQ(snapshot["live"], (nlohmann::json{{"mode", "group"}, {"state", "off"}}));
    EXPECT_EQ(snapshot["faceBeauty"]["status"], 1);
    // The rig's render notice does contain this rate, so its absence shows that it was removed on
    // the way.
    EXPECT_FALSE(snapshot["renderNotice"].contains("render_calls_per_second"));
    EXPECT_EQ(snapshot["material"]["state"], "solid");
    EXPECT_EQ(snapshot["material"]["decision"], "unsupported-capability");
    EXPECT_EQ(snapshot["material"]["visualEvidence"], "WINDOWS_NOT_RUN");
    EXPECT_EQ(snapshot["currentSchemeName"], "夜色");
    EXPECT_EQ(snapshot["installation"],
              (nlohmann::json{{"obs_path", "/usr"},
                              {"obs_program", "/usr/bin/obs"},
                              {"plugin_folder", "/home/主播/.config/obs-studio/plugins/orvane-prismo"},
                              {"scheme_folder", (rig.root.path() / "Prismo" / "客户方案").string()}}));
    EXPECT_FALSE(snapshot.contains("update_notice")) << "no notice service";
    EXPECT_EQ(snapshot["studio_landing"], "colors");
    EXPECT_EQ(snapshot["render"],
              (nlohmann::json{{"path", "graded"}, {"sequence", 4}, {"evidence", "native_callback_only"}}));
    EXPECT_TRUE(snapshot["schemes"].is_array());
}

TEST(PanelHostFields, BlockedRenderExplainsItself) {
    // Three rules in four rows: a message already given wins, then the host's notice, then the
    // built-in text. The last row shows that the host's notice is used only for state 3; in state
    // 2 the message stays empty.
    const struct {
        int state;
        std::string hostNotice;
        std::string given;
        std::string expected;
    } cases[] = {
        {3, "", "", "参数已同步；原生渲染回调报告阻断，画面调色尚未确认"},
        {3, "OBS 版本未经测试", "", "OBS 版本未经测试"},
        {3, "OBS 版本未经测试", "已保存", "已保存"},
        {2, "OBS 版本未经测试", "", ""},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.render = {1, c.state};
        rig.hostNotice = c.hostNotice;
        const nlohmann::json snapshot = enrichSnapshot(*rig.panel, rig.panel->bridge->snapshot(1, "ok", c.given));
        EXPECT_EQ(snapshot.value("message", ""), c.expected) << c.state;
    }
}

// The filter changed outside the panel (OBS's defaults, a remote control, a profile switch) while
// the page was connected: the panel's look posts it to the page unasked, and the page's next
// click, quoting the revision of that snapshot, edits at once. The page here is the bridge's own
// entry fed the requests the page would send.
TEST(FilterFollow, AnOutsideChangeReachesTheConnectedPageAndItsNextClickEdits) {
    Rig rig;
    Panel& panel = *rig.panel;
    uint64_t id = 0;
    const auto send = [&](nlohmann::json request) {
        request["protocol"] = 1;
        request["id"] = ++id;
        // The answer comes back as the return value and not through the channel, so whatever
        // posted() finds in this test was sent unasked.
        return panel.bridge->dispatch(kPanelPageUrl, request.dump()).reply;
    };
    // Changes one value in a snapshot the page has been shown and quotes that snapshot's revision.
    // Passing an older snapshot therefore produces a stale edit, as done further down.
    const auto edit = [&](const nlohmann::json& shown, double global) {
        nlohmann::json state = shown.at("state");
        state["global"] = global;
        return send({{"type", "edit"}, {"revision", shown.at("revision")}, {"state", state}, {"phase", "single"}});
    };

    // Before the page's "ready" nothing is posted: its answer carries the filter as it is then.
    rig.filter.outsideChange("global_intensity", 90);
    EXPECT_FALSE(followFilter(panel));
    EXPECT_TRUE(rig.posted().empty());
    const nlohmann::json ready = send({{"type", "ready"}, {"revision", 0}});
    ASSERT_EQ(ready.at("status"), "ok");
    // The change to 90 was made before "ready" and is found in the answer, so holding back the
    // post lost nothing.
    EXPECT_EQ(ready.at("state").at("global"), 90.0);

    const nlohmann::json edited = edit(ready, 40);
    ASSERT_EQ(edited.at("status"), "ok") << edited.at("message");
    EXPECT_TRUE(edited.at("canUndo").get<bool>());
    EXPECT_FALSE(followFilter(panel)) << "the panel's own write is no outside change";
    EXPECT_TRUE(rig.posted().empty());
    EXPECT_EQ(panel.bridge->cursor(), 2u) << "and the undo history stays";

    // Moves the filter from the page's own 40 to 70, so the bridge's copy is now out of date and
    // the look has something to tell.
    rig.filter.outsideChange("global_intensity", 70);
    EXPECT_TRUE(followFilter(panel));
    const std::vector<nlohmann::json> messages = rig.posted();
    ASSERT_EQ(messages.size(), 1u);
    const nlohmann::json& told = messages[0];
    EXPECT_EQ(told.at("type"), "snapshot");
    EXPECT_EQ(told.at("id"), 0) << "unsolicited";
    EXPECT_EQ(told.at("status"), "ok");
    EXPECT_EQ(told.at("message"), kFilterFollowedText);
    EXPECT_EQ(told.at("state").at("global"), 70.0);
    // The revision must grow, because the refusal of late clicks rests on comparing it.
    EXPECT_GT(told.at("revision").get<uint64_t>(), edited.at("revision").get<uint64_t>());
    EXPECT_FALSE(told.at("canUndo").get<bool>()) << "an outside change ends the page's undo history";
    EXPECT_EQ(told.at("identity").at("source"), "摄像头") << "with the host fields";
    EXPECT_FALSE(followFilter(panel)) << "told once";
    EXPECT_TRUE(rig.posted().empty());

    const nlohmann::json next = edit(told, 55);
    EXPECT_EQ(next.at("status"), "ok") << next.at("message");
    EXPECT_EQ(rig.filter.held.scheme.values.at("global_intensity"), 55);
    EXPECT_TRUE(next.at("canUndo").get<bool>());

    // A click still quoting the revision from before the change is refused, as always.
    const nlohmann::json stale = edit(edited, 20);
    EXPECT_EQ(stale.at("status"), "rejected");
    EXPECT_EQ(stale.at("message"), "滤镜已改变，请使用最新状态重试");
    EXPECT_EQ(rig.filter.held.scheme.values.at("global_intensity"), 55);

    // A filter that cannot be read turns the page read-only; the blocked bridge is left to the
    // tick's own re-read.
    rig.filter.readFails = true;
    EXPECT_TRUE(followFilter(panel));
    const std::vector<nlohmann::json> blocked = rig.posted();
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].at("status"), "blocked");
    EXPECT_EQ(blocked[0].at("id"), 0);
    EXPECT_TRUE(panel.bridge->blocked());
    EXPECT_FALSE(followFilter(panel));
    EXPECT_TRUE(rig.posted().empty());
}

// A page that reloads waits for its "ready" again: the look posts nothing to it meanwhile.
TEST(FilterFollow, APageThatReloadsIsToldNothingBeforeItsReady) {
    Rig rig;
    Panel& panel = *rig.panel;
    const nlohmann::json ready = panel.bridge
                                     ->dispatch(kPanelPageUrl, R"({"protocol":1,"id":1,"type":"ready","revision":0})")
                                     .reply;
    ASSERT_EQ(ready.at("status"), "ok");
    // Puts the bridge back to waiting for "ready", although the earlier one was answered.
    panel.bridge->pageLoaded();
    rig.filter.outsideChange("global_intensity", 30);
    EXPECT_FALSE(followFilter(panel));
    EXPECT_TRUE(rig.posted().empty());
    // The model still holds 100 and not the 30 just set: while the page is not ready the look
    // leaves the bridge as it is.
    EXPECT_EQ(panel.bridge->model().values.at("global_intensity"), 100) << "the ready answer reads it";
}

TEST(PanelHostFields, StillFrameIsPostedTurned) {
    Rig rig;
    auto frame = std::make_shared<Frame>();
    frame->requestId = 1;
    frame->width = 2;
    frame->height = 1;
    // Eight bytes are 2 x 1 pixels at four bytes each, so the buffer matches the stated size
    // exactly.
    frame->pixels.assign(8, 0xFF);
    rig.panel->bridge->setFrame(frame, 1);
    postFrame(*rig.panel);
    const auto messages = rig.posted();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].value("type", ""), "frame");
}

namespace picker = orvane::desktop_picker;

TEST(DesktopPick, DesktopSizes) {
    // Two limits apply. 32768 x 2048 and 8192 x 8192 both come to 67108864 pixels and pass, while
    // 8192 x 8193 is one row more and fails. 32769 x 1 is tiny in area but too long on one side.
    // Zero and negative sides fail as well.
    const struct {
        int width, height;
        bool valid;
    } cases[] = {{1, 1, true},      {32768, 2048, true}, {8192, 8192, true}, {8192, 8193, false},
                 {32769, 1, false}, {0, 10, false},      {10, -1, false},    {3840, 1080, true}};
    for (const auto& c : cases)
        EXPECT_EQ(picker::desktopSizeValid(c.width, c.height), c.valid) << c.width << "x" << c.height;
}

TEST(DesktopPick, ColourUnderTheCursor) {
    // 3 x 2 pixels, blue-green-red-unused.
    const uint8_t pixels[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 99};
    // The result is opaque with blue in the third byte, green in the second and red in the lowest:
    // 1, 2, 3 gives 0xFF010203. Point (2, 1) is pixel 1 * 3 + 2 = 5, so it starts at byte 20 and
    // reads 16, 17, 18, which is 0x10, 0x11, 0x12.
    EXPECT_EQ(picker::colorAt(pixels, 3, 2, {0, 0}), 0xFF010203u);
    EXPECT_EQ(picker::colorAt(pixels, 3, 2, {2, 1}), 0xFF101112u) << "the fourth byte is never read";
    // One step past the right edge, the bottom edge and the left edge; width and height themselves
    // are already outside.
    for (const picker::Point outside : {picker::Point{3, 0}, picker::Point{0, 2}, picker::Point{-1, 0}})
        EXPECT_FALSE(picker::colorAt(pixels, 3, 2, outside));
}

TEST(DesktopPick, TipBoxStaysOnTheCursorsMonitor) {
    const picker::Box left{-1920, 0, 0, 1080};
    const picker::Box right{0, 0, 2560, 1440};
    // The left monitor makes the desktop start at x = -1920. Cursor and monitor are in desktop
    // coordinates, while the returned box is relative to this origin, hence the + 1920 in the
    // expected values.
    const picker::Point origin{-1920, 0};
    // The box starts 24 to the right of and below the cursor: 100 + 24 = 124. Where it would cross
    // the monitor's edge it goes to the other side: 2400 - 320 = 2080, and 1300 - 250 = 1050. The
    // left monitor's edge at 0 counts just the same, although the desktop goes on there: -10 - 320
    // = -330.
    const struct {
        picker::Point cursor;
        picker::Box monitor;
        int left, top;
    } cases[] = {
        {{100, 100}, right, 124 + 1920, 124},   // beside the cursor
        {{2400, 100}, right, 2080 + 1920, 124}, // near the right edge: to the left
        {{100, 1300}, right, 124 + 1920, 1050}, // near the bottom: above
        {{-10, 100}, left, -330 + 1920, 124},   // the left monitor's right edge
        {{-1910, 1070}, left, 34, 820},         // kept inside the monitor
    };
    for (const auto& c : cases) {
        const picker::Box box = picker::tipBox(c.cursor, c.monitor, origin);
        EXPECT_EQ(box.right - box.left, picker::kTipWidth);
        EXPECT_EQ(box.bottom - box.top, picker::kTipHeight);
        // Adding the origin turns the box back into desktop coordinates, so it can be compared
        // with the monitor.
        EXPECT_GE(box.left + origin.x, c.monitor.left);
        EXPECT_LE(box.right + origin.x, c.monitor.right);
        EXPECT_LE(box.bottom + origin.y, c.monitor.bottom);
        EXPECT_EQ(box.top, c.top) << c.cursor.x << "," << c.cursor.y;
    }
    EXPECT_EQ(picker::tipBox({100, 100}, right, origin).left, 2044);
    EXPECT_EQ(picker::tipBox({2400, 100}, right, origin).left, 2080 + 1920);
}

TEST(DesktopPick, MagnifierStartsAtTheEdgeNearIt) {
    // The view starts 5 before the cursor and is held between 0 and size - 11: 10 gives 5, 4 gives
    // 0, and 99 would give 94 but is held to 89. With a size of 5, smaller than the view, it
    // starts at 0.
    const struct {
        int rel, size, start;
    } cases[] = {{0, 100, 0}, {4, 100, 0}, {5, 100, 0}, {10, 100, 5}, {99, 100, 89}, {7, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(picker::magnifierStart(c.rel, c.size), c.start) << c.rel << " of " << c.size;
}

TEST(DesktopPick, ValuesText) {
    // Red sits in the lowest byte of the value but comes first in the text, so 0xFF0000FF reads
    // #FF0000.
    EXPECT_EQ(picker::valuesText(0xFF0000FF), "#FF0000\nRGB  255  0  0\nH 0.0°  S 100.0%\nL 50.0%");
    // Grey has no hue or saturation and shows both as 0.0; the lightness is 128 / 255, rounded to
    // 50.2.
    EXPECT_EQ(picker::valuesText(0xFF808080), "#808080\nRGB  128  128  128\nH 0.0°  S 0.0%\nL 50.2%");
}

TEST(DesktopPick, OutcomesReachThePage) {
    const struct {
        picker::Result result;
        bool moveFilter;
        const char* status;
        const char* message;
    } cases[] = {
        {{true, 0xFF302010, ""}, false, "picked", "桌面颜色已加入取色点"},
        {{false, 0, ""}, false, "cancelled", ""},
        {{false, 0, "屏幕布局已变化，请重新取色"}, false, "failed", "屏幕布局已变化，请重新取色"},
        {{true, 0xFF302010, ""}, true, "failed", "取色期间滤镜已改变，请重新取色"},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Taken before the filter moves, as it would be when the pick begins. Synchronizing after
        // the outside change moves the bridge on, so finishPick sees an outdated generation and
        // must refuse the colour.
        const uint64_t generation = rig.panel->bridge->generation();
        if (c.moveFilter) {
            rig.filter.outsideChange("red_hue", 3);
            rig.panel->bridge->synchronize();
        }
        picker::finishPick(*rig.panel, 1, generation, c.result);
        const auto messages = rig.posted();
        ASSERT_FALSE(messages.empty());
        // The pick's outcome is the last message; for a picked colour a snapshot is posted as
        // well.
        const nlohmann::json& push = messages.back();
        EXPECT_EQ(push.value("type", ""), "desktop.pick");
        EXPECT_EQ(push.value("status", ""), c.status);
        EXPECT_EQ(push.value("message", ""), c.message);
        EXPECT_EQ(push.value("slot", 9u), 1u);
        if (c.result.picked) {
            EXPECT_EQ(replies(messages), 1);
            // 0xFF302010 has red in the lowest byte: 0x10, 0x20, 0x30, which is 16, 32, 48. The
            // colour is reported even when the filter has moved and the pick fails.
            EXPECT_EQ(push.value("color", ""), "#102030");
            EXPECT_EQ(push["rgb"], (nlohmann::json{16, 32, 48}));
            EXPECT_EQ(push["hsl"].size(), 3u);
            // The slot is filled only when the filter stayed as it was; a refused pick leaves it
            // empty.
            EXPECT_EQ(rig.filter.held.scheme.occupied[1], !c.moveFilter);
        } else {
            EXPECT_EQ(replies(messages), 0);
        }
    }
    Rig closed;
    closed.panel->lifetime.close();
    // The page may be gone by the time the user picks. Then nothing is posted and the filter must
    // not change either.
    picker::finishPick(*closed.panel, 0, 1, {true, 0xFF000000, ""});
    EXPECT_TRUE(closed.posted().empty());
    EXPECT_FALSE(closed.filter.held.scheme.occupied[0]);
}

// The operations the panel sent its browser process since the last look, page posts left out.
std::vector<nlohmann::json> browserOps(Rig& rig) {
    std::vector<nlohmann::json> ops;
    // Reading drains the channel, so the page posts left out here cannot be fetched afterwards.
    for (nlohmann::json& op : rig.sent(rig.panel->channel, rig.childEnd))
        if (op.value("op", "") != "post")
            ops.push_back(std::move(op));
    return ops;
}

TEST(DesktopPick, TheRequestOpensThePickerAndItsAnswerLandsInTheSlot) {
    Rig rig;
    PanelActionHost host = rig.host();
    // Called directly and not through act(), which returns page posts only and would drop the
    // "pick" operation this test has to see.
    runPanelAction(rig.panel, host, EmbeddedReply{nullptr, "desktop.pick", {{"id", 5}, {"slot", 2}}});
    const auto ops = rig.sent(rig.panel->channel, rig.childEnd);
    ASSERT_EQ(ops.size(), 3u);
    const auto page = [](const nlohmann::json& op) { return nlohmann::json::parse(op.at("json").get<std::string>()); };
    EXPECT_EQ(page(ops[0]).value("status", ""), "ok") << "the request is answered first";
    EXPECT_EQ(page(ops[0]).value("id", 0), 5);
    EXPECT_EQ(page(ops[1]),
              (nlohmann::json{{"protocol", 1}, {"type", "desktop.pick"}, {"status", "pending"}, {"slot", 2}}));
    // Sent last, after the reply and the "pending" push, so the page knows a pick is under way
    // before the picker opens.
    EXPECT_EQ(ops[2], (nlohmann::json{{"op", "pick"}}));

    // A second pick while the picker is open is refused and opens nothing.
    const auto again = rig.act("desktop.pick", {{"slot", 3}});
    EXPECT_EQ(reply(again).value("status", ""), "rejected");
    EXPECT_EQ(reply(again).value("message", ""), "桌面取色已打开，请完成或按Esc取消");
    EXPECT_TRUE(browserOps(rig).empty());

    // The browser's answer commits the colour to the slot the pick began for.
    picker::pickAnswered(*rig.panel, {{"ev", "pick"}, {"picked", true}, {"color", 0xFF302010}});
    EXPECT_FALSE(rig.panel->picking);
    EXPECT_TRUE(rig.filter.held.scheme.occupied[2]);
    const auto done = rig.posted();
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().value("status", ""), "picked");
    EXPECT_EQ(done.back().value("slot", 0), 2);
    picker::pickAnswered(*rig.panel, {{"ev", "pick"}, {"picked", true}, {"color", 0xFF302010}});
    EXPECT_TRUE(rig.posted().empty()) << "an answer with no pick open is ignored";

    // A picker that could not start fails the pick with its reason.
    rig.act("desktop.pick", {{"slot", 0}});
    picker::pickAnswered(*rig.panel,
                         {{"ev", "pick"}, {"picked", false}, {"start", true}, {"message", "无法抓取当前桌面"}});
    const auto failed = rig.posted();
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back().value("status", ""), "failed");
    EXPECT_EQ(failed.back().value("message", ""), "无法抓取当前桌面");
    EXPECT_FALSE(rig.filter.held.scheme.occupied[0]);
}

TEST(PanelActions, AFreshInstallationExportsASchemeThroughTheDialogAndImportsItBack) {
    Rig rig;
    const FreshInstallation fresh(rig.root.path() / "home");
    if (fresh.skipped())
        GTEST_SKIP() << "this build reads the scheme key from a file of its own";
    const fs::path file = rig.root.path() / "晚霞.norlite";
    EXPECT_EQ(replies(rig.act("scheme.export", {{"name", "晚霞"}})), 0) << "no answer before the dialog's";
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs[0].first.kind, FileChoice::Kind::Save);
    EXPECT_EQ(rig.dialogs[0].first.patterns, "*.norlite");
    // The dialog proposes a file name derived from the scheme's name by the same function the
    // export uses.
    EXPECT_EQ(rig.dialogs[0].first.fileName, schemeExportFilename("晚霞"));
    const auto exported = reply(rig.answer({file.string()}));
    EXPECT_EQ(exported.value("status", ""), "ok");
    EXPECT_EQ(exported.value("message", ""), "保护方案已导出并从磁盘读回验证：" + file.string()) << "says where it went";
    EXPECT_EQ(exported.value("schemeNameApplied", true), false);
    ASSERT_TRUE(fs::exists(file));
    // Kept to show that the refused second export leaves the first file's size as it was.
    const auto size = fs::file_size(file);

    rig.act("scheme.export", {{"name", "别的"}});
    const auto again = reply(rig.answer({file.string()}));
    EXPECT_EQ(again.value("status", ""), "rejected") << "an existing file is never replaced";
    EXPECT_EQ(fs::file_size(file), size);

    // Cleared so that the name found after the import must have come from the file.
    rig.panel->currentSchemeName.clear();
    rig.act("scheme.import");
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs[0].first.kind, FileChoice::Kind::Open);
    EXPECT_EQ(rig.dialogs[0].first.patterns, "*.norlite;*.json");
    const auto imported = reply(rig.answer({file.string()}));
    EXPECT_EQ(imported.value("status", ""), "ok");
    EXPECT_EQ(imported.value("message", ""), "方案已读入；原客户文件保持原样");
    EXPECT_EQ(imported.value("schemeNameApplied", false), true);
    EXPECT_EQ(rig.panel->currentSchemeName, "晚霞");
    EXPECT_TRUE(fs::is_empty(rig.root.path() / "home")) << "no key file made anywhere in the home";

    // Another installation of the same build (its data folder holding the key the installer put
    // there, owner-only) opens the file too.
    const fs::path other = rig.root.path() / "other-installation";
    fs::create_directories(other);
    fs::copy_file(fs::path(ORVANE_BUILT_MODULE_DATA) / "scheme.key", other / "scheme.key");
    fs::permissions(other / "scheme.key", fs::perms::owner_read | fs::perms::owner_write);
    // Switches the process to the copied key in the second folder, so the import below shows that
    // the file depends on the key's content and not on where the key lies.
    setShippedSchemeKeyFolder(other);
    rig.panel->currentSchemeName.clear();
    rig.act("scheme.import");
    EXPECT_EQ(reply(rig.answer({file.string()})).value("message", ""), "方案已读入；原客户文件保持原样");
    EXPECT_EQ(rig.panel->currentSchemeName, "晚霞");
}

TEST(PanelActions, AnExportIntoAFullDiskLeavesNoFileAndSaysSo) {
    orvane::test::SmallVolume volume(1024);
    if (!volume.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    Rig rig;
    const FreshInstallation fresh(rig.root.path() / "home");
    if (fresh.skipped())
        GTEST_SKIP() << "this build reads the scheme key from a file of its own";
    const fs::path file = volume.path() / "晚霞.norlite";
    // The disk is full before the dialog is answered, so the export starts normally and fails when
    // it writes.
    volume.fill();
    rig.act("scheme.export", {{"name", "晚霞"}});
    const auto refused = reply(rig.answer({file.string()}));
    EXPECT_EQ(refused.value("status", ""), "rejected");
    EXPECT_EQ(refused.value("message", ""),
              "磁盘满了，方案没有导出，也没有留下写了一半的文件。请清出一些空间，或换个位置再导出。");
    // symlink_status does not follow links, so even a dangling link left under this name would
    // count as a leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "nothing half-written is left";

    volume.makeRoom();
    // Uses the same name again. Since an existing file is refused, success here also shows that
    // the failed attempt left nothing behind.
    rig.act("scheme.export", {{"name", "晚霞"}});
    EXPECT_EQ(reply(rig.answer({file.string()})).value("message", ""), "保护方案已导出并从磁盘读回验证：" + file.string());
}

TEST(PanelActions, TruncatedBitFlippedAndOversizedSchemeFilesAreRefusedAndChangeNothing) {
    Rig rig;
    const FreshInstallation fresh(rig.root.path() / "home");
    if (fresh.skipped())
        GTEST_SKIP() << "this build reads the scheme key from a file of its own";
    const fs::path good = rig.root.path() / "晚霞.norlite";
    rig.act("scheme.export", {{"name", "晚霞"}});
    ASSERT_EQ(reply(rig.answer({good.string()})).value("status", ""), "ok");
    std::string bytes(size_t(fs::file_size(good)), '\0');
    std::ifstream(good, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));

    // Flips a single bit in a copy, so the cases stay independent: flipped(9, 3) changes byte 9 by
    // the mask 8 and nothing else.
    const auto flipped = [&](size_t at, int bit) {
        std::string copy = bytes;
        copy[at] = char(copy[at] ^ (1 << bit));
        return copy;
    };
    std::string oversized = bytes;
    // One byte over the limit. The front of the file is still the valid scheme and the rest is
    // spaces.
    oversized.resize(size_t(kPanelFileMaxBytes) + 1, ' ');
    const struct {
        std::string label;
        std::string content;
    } cases[] = {
        {"cut to one byte", bytes.substr(0, 1)},
        {"cut in the header", bytes.substr(0, 12)},
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"last byte missing", bytes.substr(0, bytes.size() - 1)},
        {"first byte flipped", flipped(0, 0)},
        {"header byte flipped", flipped(9, 3)},
        {"byte in the middle flipped", flipped(bytes.size() / 2, 5)},
        {"last byte flipped", flipped(bytes.size() - 1, 7)},
        {"larger than a scheme may be", oversized},
        {"empty", ""},
    };
    // The state before any damaged file is read. It is not refreshed inside the loop, so a change
    // caused by one case would also show in those after it.
    const uint64_t revision = rig.filter.revision;
    const int applies = rig.filter.applies;
    for (const auto& c : cases) {
        const fs::path file = rig.root.path() / "damaged.norlite";
        fs::remove(file);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the import reads it.
        std::ofstream(file, std::ios::binary) << c.content;
        // A name set beforehand, so a refused import that cleared or replaced it would be noticed.
        rig.panel->currentSchemeName = "之前的";
        rig.act("scheme.import");
        const auto answer = reply(rig.answer({file.string()}));
        EXPECT_EQ(answer.value("status", ""), "rejected") << c.label;
        EXPECT_FALSE(answer.value("message", "").empty()) << c.label;
        EXPECT_EQ(rig.panel->currentSchemeName, "之前的") << c.label;
        EXPECT_EQ(rig.filter.applies, applies) << c.label << ": nothing was applied";
        EXPECT_EQ(rig.filter.revision, revision) << c.label;
        EXPECT_EQ(fs::file_size(file), c.content.size()) << c.label << ": the file is left as it is";
    }
}

TEST(PanelActions, SchemeDialogsCancelFailAndRefuseByTheirRules) {
    Rig rig;
    // A plain scheme under the protected name is refused; as .json it is read.
    const std::string plain = schemeTextOf(*rig.panel, "旧方案");
    // Both files have the same content, so the different results can come only from the extension.
    for (const char* name : {"plain.norlite", "plain.json"}) {
        std::ofstream(rig.root.path() / name) << plain;
    }
    rig.act("scheme.import");
    EXPECT_EQ(reply(rig.answer({(rig.root.path() / "plain.norlite").string()})).value("message", ""),
              "保护方案格式无效：.norlite必须通过容器认证；旧明文方案请以.json导入");
    rig.act("scheme.import");
    const auto json = reply(rig.answer({(rig.root.path() / "plain.json").string()}));
    EXPECT_EQ(json.value("status", ""), "ok");
    EXPECT_EQ(rig.panel->currentSchemeName, "旧方案");

    rig.act("scheme.import");
    // Cancelling is the user's choice and not an error, so it is answered "ok" with a text of its
    // own.
    const auto cancelled = reply(rig.answer({}));
    EXPECT_EQ(cancelled.value("status", ""), "ok");
    EXPECT_EQ(cancelled.value("message", ""), "已取消文件操作");
    rig.act("scheme.export", {{"name", "x"}});
    // The dialog's code 7 has to appear in the message, so the user can report it.
    const auto failed = reply(rig.answer({}, 7));
    EXPECT_EQ(failed.value("status", ""), "rejected");
    EXPECT_EQ(failed.value("message", ""), "方案文件对话框失败（错误码 7）");

    rig.act("scheme.import");
    // The panel closes while the dialog is still open. The completion runs afterwards and has to
    // check the lifetime itself before it reads the file or answers.
    rig.panel->lifetime.closed = true;
    EXPECT_TRUE(rig.answer({(rig.root.path() / "plain.json").string()}).empty()) << "a closed panel gets nothing";
}

TEST(PanelActions, DiagnosticsAreSavedThroughTheDialogEvenWithoutAFilter) {
    Rig rig;
    rig.alive = false;
    rig.panel->corners.initialize(); // as the window was made: the window manager's corners, result 1
    const fs::path desktop = rig.root.path() / "home" / "Desktop";
    fs::create_directories(desktop);
    {
        // The dialog's starting folder is chosen while the action runs, so the changed environment
        // is needed only for this block and not for the answers that follow.
        const orvane::test::ScopedEnv home("HOME", (rig.root.path() / "home").c_str());
        const orvane::test::ScopedEnv named("XDG_DESKTOP_DIR", nullptr);
        rig.act("diagnostics.export");
    }
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs[0].first.folder, desktop.string()) << "the dialog opens on the desktop";
    EXPECT_EQ(rig.dialogs[0].first.patterns, "*.json");
    EXPECT_EQ(rig.dialogs[0].first.title, "保存诊断（不包含账号、密钥或个人路径）");
    const auto cancelled = reply(rig.answer({}));
    EXPECT_EQ(cancelled.value("message", ""), "已取消导出，未保存文件");
    // Cancelling is reported to the page alone; message boxes are kept for a saved file or a
    // failure.
    EXPECT_TRUE(rig.boxes.empty());

    const fs::path file = rig.root.path() / "诊断.json";
    rig.boxAnswer = 6; // "yes": open the folder
    rig.act("diagnostics.export");
    const auto saved = reply(rig.answer({file.string()}));
    EXPECT_EQ(saved.value("status", ""), "ok");
    EXPECT_EQ(saved.value("message", ""), "诊断已保存并核对完整");
    std::string written(size_t(fs::file_size(file)), '\0');
    std::ifstream(file, std::ios::binary).read(written.data(), std::streamsize(written.size()));
    // The file must hold exactly the report's text, with nothing added around it.
    EXPECT_EQ(written, rig.reportText);
    EXPECT_EQ(rig.reportWindow, (nlohmann::json{{"corner_mode", "system_default"}, {"corner_result", 1}}))
        << "the report says what the log says";
    // What is opened is the folder holding the file, not the file itself.
    EXPECT_EQ(rig.revealed, std::vector<std::string>{rig.root.path().string()});
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_THAT(rig.boxes[0], HasSubstr("诊断已保存|诊断文件已保存并核对完整。"));

    rig.boxes.clear();
    // The file from the previous export is still there, so choosing it again must fail without
    // overwriting it.
    rig.act("diagnostics.export");
    const auto existing = reply(rig.answer({file.string()}));
    EXPECT_EQ(existing.value("status", ""), "rejected");
    EXPECT_EQ(existing.value("message", ""), "诊断未完整保存，请重新导出");
    ASSERT_EQ(rig.boxes.size(), 1u);
    // 17 is EEXIST on Linux. Its text is taken from the same helper the panel uses, so the
    // expectation does not depend on the wording of the system's message.
    EXPECT_EQ(rig.boxes[0], "诊断未保存|同名文件已存在，未覆盖。请重新导出并换一个文件名。\n错误码 17（" +
                                platform_errors::systemText(EEXIST) + "）");

    rig.boxes.clear();
    // An empty report has to be refused before the file is created; otherwise an empty file would
    // be left where the user expects diagnostics.
    rig.reportText.clear();
    rig.act("diagnostics.export");
    EXPECT_EQ(reply(rig.answer({(rig.root.path() / "empty.json").string()})).value("status", ""), "rejected");
    EXPECT_FALSE(fs::exists(rig.root.path() / "empty.json")) << "an empty report touches no disk";
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0], "诊断未保存|诊断文件未完整保存。请重新导出并换一个文件名。")
        << "a report that could not be made has no system error to name";
}
