// The maintenance program's command line, texts, approval record and system checks.
#include "maintenance/care/care_command.h"
#include "maintenance/care/care_texts.h"
#include "maintenance/care/maintenance_platform.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/root_key.h"
#include "shared/maintenance/installation_traces.h"

#include "scratch_folder.h"

#include "failure_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using namespace orvane_care;
using orvane::test::ScratchFolder;

// The one valid name used throughout: the fixed prefix followed by exactly 64 lowercase
// characters.
const std::string kReady = "/OrvaneMaintenanceReady-" + std::string(64, 'a');

// A command has two or four arguments: the action and root, optionally followed by one option with
// its value. The error texts show which part was rejected: a wrong number of arguments, then the
// action, then the option's name, then the handle's value.
TEST(CareCommand, AcceptsTheThreeFormsAndRefusesEverythingElse) {
    const CareCommand plain = parseCareCommand({"--uninstall", "/home/u/.config/obs-studio/plugins/orvane-prismo"});
    EXPECT_EQ(plain.root, "/home/u/.config/obs-studio/plugins/orvane-prismo");
    EXPECT_FALSE(plain.hasReadyEvent || plain.secondStage);
    const CareCommand first = parseCareCommand({"--uninstall", "/r", "--ready-event", kReady});
    EXPECT_TRUE(first.hasReadyEvent);
    EXPECT_EQ(first.readyEvent, kReady);
    // This is 2^64 - 1, the largest value a 64-bit handle can hold, so the whole range has to be
    // parsed.
    const CareCommand second = parseCareCommand({"--uninstall", "/r", "--parent-handle", "18446744073709551615"});
    EXPECT_TRUE(second.secondStage);
    EXPECT_EQ(second.parentHandle, 18446744073709551615ull);

    // The handle rows guard against lenient number parsing: trailing text as in 12x, a minus sign
    // that could wrap to a huge value, an empty string, zero, and 2^64, which is one past the
    // largest accepted value.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "维护参数无效"},
        {{"--uninstall"}, "维护参数无效"},
        {{"--uninstall", "/r", "--ready-event"}, "维护参数无效"},
        {{"--uninstall", "/r", "--ready-event", kReady, "x"}, "维护参数无效"},
        {{"--Uninstall", "/r"}, "维护动作无效"},
        {{"--repair", "/r"}, "维护动作无效"},
        {{"--uninstall", "/r", "--ready", kReady}, "维护接续参数无效"},
        {{"--uninstall", "/r", "--parent-handle", "0"}, "维护父进程句柄无效"},
        {{"--uninstall", "/r", "--parent-handle", ""}, "维护父进程句柄无效"},
        {{"--uninstall", "/r", "--parent-handle", "12x"}, "维护父进程句柄无效"},
        {{"--uninstall", "/r", "--parent-handle", "-3"}, "维护父进程句柄无效"},
        {{"--uninstall", "/r", "--parent-handle", "18446744073709551616"}, "维护父进程句柄无效"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText([&] { parseCareCommand(c.arguments); }), c.message) << c.arguments.size();
}

// Each rejected name differs from the valid one in a single respect: 63 characters, 65 characters,
// capital letters, or one changed letter in the prefix. failureText gives an empty string when
// nothing is thrown.
TEST(CareCommand, ReadyEventNameMustBeExact) {
    EXPECT_EQ(failureText([] { requireReadyEventName(kReady); }), "");
    for (const std::string& name :
         {kReady.substr(0, kReady.size() - 1), kReady + "a", "/OrvaneMaintenanceReady-" + std::string(64, 'A'),
          "/OrvaneMaintenanceReadz-" + std::string(64, 'a')})
        EXPECT_EQ(failureText([&] { requireReadyEventName(name); }), "维护回执名称无效") << name;
}

// Builds an ownership as if read from a verified installation. present and presentDigests run
// parallel to targets, so each needs one entry per row.
orvane_install::Ownership ownershipOf(const std::string& version) {
    orvane_install::Ownership o;
    o.verified = true;
    o.version = version;
    o.receiptDigest = std::string(64, 'c');
    o.present.assign(orvane_install::targets.size(), true);
    // Row 2 is made absent, with its digest emptied below, so the texts built from this ownership
    // meet both a present and a missing file.
    o.present[2] = false;
    o.presentDigests.assign(orvane_install::targets.size(), std::string(64, 'd'));
    o.presentDigests[2].clear();
    return o;
}

// The record is compared character by character, so key order, spacing and the place of absent
// files are all part of what must stay the same.
TEST(CareTexts, ApprovalRecordIsCompactOrderedAndCarriesTheRootKey) {
    ScratchFolder scratch;
    const fs::path root = scratch / "plugins/orvane-prismo";
    const std::string text = approvedRoots({{root, ownershipOf("4.9.10")}});
    // The expected arrays are built from the target list, so adding a target does not break the
    // test.
    std::string hashes, present;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        // An absent file keeps its place, as an empty hash here and false in present. Leaving it
        // out would shift the rows after it.
        hashes += std::string(row ? "," : "") + "\"" + (row == 2 ? "" : std::string(64, 'd')) + "\"";
        present += std::string(row ? "," : "") + (row == 2 ? "false" : "true");
    }
    // Keys stand in alphabetical order without whitespace, and the root appears in its rootKey
    // form instead of the path as given.
    EXPECT_EQ(text, "[{\"hashes\":[" + hashes + "],\"present\":[" + present + "],\"receiptHash\":\"" +
                        std::string(64, 'c') + "\",\"root\":\"" + orvane_install::rootKey(root) +
                        "\",\"version\":\"4.9.10\"}]");
    // Another root, another version or another file gives another record.
    EXPECT_NE(approvedRoots({{scratch / "other", ownershipOf("4.9.10")}}), text);
    EXPECT_NE(approvedRoots({{root, ownershipOf("4.9.11")}}), text);
    orvane_install::Ownership changed = ownershipOf("4.9.10");
    // One digest is changed while version and receipt stay the same, so the record has to reflect
    // the files themselves.
    changed.presentDigests[0] = std::string(64, 'e');
    EXPECT_NE(approvedRoots({{root, changed}}), text);
}

// Called without a profile folder, which is optional. The checks cover the opening, the root list
// and the closing question, and leave the text between them free to change.
TEST(CareTexts, ConfirmationListsEveryRootWithItsVersion) {
    const std::string text = confirmationText({{"/a/orvane-prismo", ownershipOf("4.9.10")}});
    // Position 0 means the text begins with this sentence; merely containing it is not enough.
    EXPECT_EQ(text.find("将卸载你的 OBS 插件文件夹里的Orvane插件。"), 0u);
    EXPECT_EQ(text.find("WebView2"), std::string::npos) << "no Windows component on this platform";
    EXPECT_NE(text.find("Qt WebEngine"), std::string::npos);
    EXPECT_NE(
        text.find("：\r\n\r\n/a/orvane-prismo（4.9.10）\r\n\r\n全部目录先备份，再卸载；失败时完整恢复。\r\nOBS 配置"),
        std::string::npos);
    EXPECT_TRUE(text.ends_with("确认继续？"));
}

TEST(CareTexts, ConfirmationSaysWhereTheStreamerProfilesStayAndHowToDeleteThem) {
    const std::filesystem::path profiles = profileFolder("/home/a/.config");
    EXPECT_EQ(profiles, "/home/a/.config/Orvane/Prismo/客户方案/主播档案");
    // A known folder is printed as a full path on its own line. With nullopt the text names the
    // place only relative to the user's configuration folder, so no path is made up.
    const std::pair<std::optional<std::filesystem::path>, std::string> cases[] = {
        {profiles, "卸载后仍留在：\r\n/home/a/.config/Orvane/Prismo/客户方案/主播档案\r\n要一起删掉"},
        {std::nullopt, "卸载后仍留在你的用户配置文件夹（Orvane/Prismo/客户方案/主播档案）。要一起删掉"},
    };
    for (const auto& [folder, place] : cases) {
        const std::string text = confirmationText({{"/a/orvane-prismo", ownershipOf("4.9.10")}}, folder);
        EXPECT_NE(text.find("主播档案和登记的人脸不在插件文件夹里，" + place), std::string::npos) << text;
        EXPECT_NE(text.find("点“删除全部主播数据”"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("确认继续？"));
    }
}

// One successful result is reported twice, first with everything cleaned up and then with
// leftovers. A failed result with two roots follows, to show how each root gets its own state.
TEST(CareTexts, ResultReportShowsEveryRootsStateAndBackup) {
    orvane_install::MaintenanceResult done;
    done.successful = true;
    // The backup path is filled in although the successful report does not print it; the failed
    // report below does.
    done.roots.push_back({"/a", "/a/orvane-color-backup-1", true, true, ""});
    // What was removed besides the files is told as it happened, and where the streamer's own data
    // stays.
    AfterUninstall after;
    after.ownCopyGone = true;
    after.lockGone = true;
    after.configHome = "/h/.config";
    // This closing part is the same in both successful reports: the user's own data stays, whether
    // or not the cleanup was complete.
    const std::string kept = "\r\n\r\n你自己的数据没有删除：主播档案、登记的人脸和调色方案仍在：\r\n"
                             "/h/.config/Orvane/Prismo/客户方案\r\n不再需要时可以直接删掉这个文件夹。";
    EXPECT_EQ(resultText(done, after),
              "插件卸载完成，安装代次已失效\r\n\r\n/a\r\n已卸载"
              "\r\n\r\n插件文件夹里没有留下插件文件的备份，维护副本也已删除。\r\n安装器的记录（installations.json）"
              "和工作台浏览器的缓存（V4.4-WebView缓存）也已删除，安装时新建的文件夹空了的也已删除。安装锁文件也已删除。" +
                  kept);
    // Clearing the two flags swaps the sentence about the deleted copy for one that names its
    // path, and drops the sentence about the lock file.
    after.ownCopyGone = after.lockGone = false;
    after.ownCopy = "/a/orvane-color-backup-2";
    // With something left over, the claim that records and cache were deleted must give way to a
    // list of what remains.
    after.tracesLeft = {"/h/.config/Orvane/Prismo/V4.4-WebView缓存"};
    EXPECT_EQ(resultText(done, after),
              "插件卸载完成，安装代次已失效\r\n\r\n/a\r\n已卸载"
              "\r\n\r\n插件文件夹里没有留下插件文件的备份；维护副本没能删除，下次打开安装器或本维护程序时会删除："
              "\r\n/a/orvane-color-backup-2\r\n以下安装痕迹没能删除，可以手动删掉：\r\n"
              "/h/.config/Orvane/Prismo/V4.4-WebView缓存" +
                  kept);
    orvane_install::MaintenanceResult failed;
    failed.message = "整批备份后文件变化";
    // The two roots differ in their fourth value: true reports the files as kept or restored,
    // false reports an incomplete restore. The note adds a line only where it is not empty.
    failed.roots.push_back({"/a", "/a/orvane-color-backup-1", false, true, "note"});
    failed.roots.push_back({"/b", "/b/orvane-color-backup-2", false, false, ""});
    EXPECT_EQ(resultText(failed),
              "卸载未完成，请核对恢复记录\r\n整批备份后文件变化"
              "\r\n\r\n/a\r\n未完成；原文件保留或已恢复\r\n备份：/a/orvane-color-backup-1\r\nnote"
              "\r\n\r\n/b\r\n恢复不完整，请保留备份并联系Merrow调试\r\n备份：/b/orvane-color-backup-2"
              "\r\n\r\n维护副本和备份已保留，便于恢复。");
    EXPECT_EQ(stopText("x"), "维护已停止。\r\nx");
}

TEST(MaintenancePlatform, BackupNameHasTheDatedForm) {
    const fs::path name = orvane_maintenance_platform::backupName("/r");
    EXPECT_EQ(name.parent_path(), "/r");
    // orvane-color-backup-YYYYMMDD-hhmmss-mmm-<pid>-<ticks>
    const std::string leaf = name.filename().string();
    // Each # stands for one digit and every other character must match itself, so the date, time
    // and millisecond fields are checked by width and not by value.
    const std::string shape = "orvane-color-backup-########-######-###-";
    // Has to stop the test on failure, because the loop below indexes leaf up to the length of
    // shape.
    ASSERT_GT(leaf.size(), shape.size()) << leaf;
    for (size_t k = 0; k < shape.size(); ++k)
        EXPECT_TRUE(shape[k] == '#' ? std::isdigit(static_cast<unsigned char>(leaf[k])) != 0 : shape[k] == leaf[k])
            << leaf;
    const std::string rest = leaf.substr(shape.size());
    // The first dash splits the remainder into the process id and the ticks.
    const size_t dash = rest.find('-');
    ASSERT_NE(dash, std::string::npos) << leaf;
    EXPECT_EQ(rest.substr(0, dash), std::to_string(getpid()));
    // The length check comes first because all_of is true for an empty range, which would let a
    // name without ticks pass.
    EXPECT_TRUE(dash + 1 < rest.size() &&
                std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dash) + 1, rest.end(), ::isdigit))
        << leaf;
}

// A process named "obs" started with the given configuration folder; returns once it runs as "obs".
pid_t startObs(const fs::path& program, const fs::path& configHome) {
    const pid_t child = fork();
    if (child == 0) {
        // Set in the child before the exec, so the new program starts with this folder while the
        // test process keeps its own environment.
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // The program is a copy of sleep and 30 is its argument: it stays alive for up to 30
        // seconds and does nothing else.
        execl(program.c_str(), "obs", "30", static_cast<char*>(nullptr));
        // Reached only if the exec failed. _exit ends the child without running the test program's
        // exit handlers a second time.
        _exit(127);
    }
    // Until the exec has happened, comm still shows the test program's name. The loop polls up to
    // 200 times at 10 ms, about two seconds, and then returns the pid in either case.
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "obs")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child;
}

TEST(MaintenancePlatform, RequireClosedRefusesOnlyAnObsOfThisConfigurationFolder) {
    ScratchFolder scratch;
    // Sets the configuration folder of the test process itself, which requireClosed compares with
    // that of each running OBS.
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    const fs::path obs = scratch / "obs";
    // On Linux a process takes its comm name from the executed file, so the copy itself has to be
    // called obs.
    fs::copy_file("/bin/sleep", obs);
    const auto check = [] { return failureText([] { orvane_maintenance_platform::requireClosed(); }); };

    // Started first and left running throughout, so every later check also shows that an OBS with
    // another configuration folder does not block.
    const pid_t other = startObs(obs, scratch / "another-config");
    EXPECT_EQ(check(), "");
    const pid_t ours = startObs(obs, scratch / "config");
    EXPECT_EQ(check(), "检测到 OBS 正在运行。请自行退出所有 OBS 窗口后重试。本程序不会结束任何进程。");
    // Once it has ended, an OBS that is not yet reaped (a zombie: its environment reads empty) no
    // longer counts.
    kill(ours, SIGKILL);
    siginfo_t ended{};
    // WNOWAIT waits for the process to end but leaves it unreaped, which holds it in the zombie
    // state that the next check needs.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ours), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(check(), "");
    // The signal does nothing more to the one that has already ended, but both children still have
    // to be reaped here.
    for (const pid_t pid : {other, ours}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Later tests in the same process would otherwise go on using this test's folder.
    unsetenv("XDG_CONFIG_HOME");
    // A process table that cannot be read must stop the work; taking it for an empty one would
    // mean that no OBS is running.
    EXPECT_EQ(failureText([] {
                  orvane_maintenance_platform::requireClosed("/nonexistent-proc");
              }).find("无法检查 OBS 进程，已停止。\r\n"),
              0u);
}

// The traces an uninstall removes: the index, the recorded folders inside the configuration folder
// that are empty, and the panel's cache; never a folder with something in it, a folder the record
// names outside the configuration folder, or the streamer's own data.
TEST(InstallationTraces, OnlyTheInstallationsOwnTracesGo) {
    orvane::test::ScratchFolder scratch;
    const fs::path config = scratch / "config";
    const fs::path index = scratch / "state/orvane-setup/installations.json";
    const fs::path plugins = config / "obs-studio/plugins";
    const fs::path busy = config / "obs-studio/other";
    const fs::path outside = scratch / "elsewhere";
    const fs::path ownData = config / "Orvane/Prismo/客户方案/主播档案/主播.json";
    for (const fs::path& folder : {plugins, busy, outside, ownData.parent_path()})
        fs::create_directories(folder);
    // One file is enough to make this folder non-empty, and that alone has to protect it.
    std::ofstream(busy / "kept.txt") << "x";
    std::ofstream(ownData) << "{}";
    const fs::path cache = orvane_traces::panelCacheFolder(config);
    fs::create_directories(cache / "Cache");
    // The cache has nested content, so unlike the recorded folders it must be removed together
    // with what is in it.
    std::ofstream(cache / "Cache/data_0") << "cached";
    fs::create_directories(index.parent_path());
    // All three folders are recorded, so their different fates come from being empty and lying
    // inside the configuration folder. The extra abc entry stands beside the list and must not
    // disturb reading it.
    std::ofstream(index) << nlohmann::json{{"CreatedFolders", {plugins.string(), busy.string(), outside.string()}},
                                           {"abc", {{"Root", "/usr"}}}}
                                .dump();

    // The returned list holds what could not be removed, so empty means that everything due for
    // removal is gone.
    EXPECT_TRUE(orvane_traces::removeInstallationTraces(index, config).empty());
    EXPECT_FALSE(fs::exists(index));
    EXPECT_FALSE(fs::exists(index.parent_path()));
    EXPECT_FALSE(fs::exists(plugins));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(busy / "kept.txt"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(ownData));
    // Nothing there any more: nothing to remove, nothing left.
    EXPECT_TRUE(orvane_traces::removeInstallationTraces(index, config).empty());
}

} // namespace
