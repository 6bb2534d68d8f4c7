// The built maintenance program against a recorded installation of the real payload in a
// temporary standard plug-in folder: the confirmation, the hand-over to its private copy, the
// group uninstall the copy runs, and the refusals of the entry, with the scripted box presenter.
#include "maintenance/care/care_texts.h"
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/account_recovery.h"
#include "maintenance/care/care_lease.h"
#include "platform/named_mutex.h"
#include "shared/ledger/payload_targets.h"
#include "shared/maintenance/ready_event.h"
#include "shared/ownership/inspect_ownership.h"

#include "private_config_home.h"
#include "standard_install.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new orvane::test::PrivateConfigHome);

namespace fs = std::filesystem;
using orvane::test::ScratchFolder;
using orvane::test::StandardInstall;

struct CareRun {
    int exitCode = -1;
    std::vector<nlohmann::json> boxes;
};

std::vector<nlohmann::json> boxesOf(const fs::path& folder) {
    std::ifstream in(folder / "boxes");
    std::vector<nlohmann::json> boxes;
    for (std::string line; std::getline(in, line);)
        boxes.push_back(nlohmann::json::parse(line));
    return boxes;
}

// Every orphaned descendant (the private copy) is reaped by this process.
void adoptOrphans() {
    static const bool adopted = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    ASSERT_TRUE(adopted);
}

// Runs `program` with the arguments and the answers; returns its exit code and every box shown by
// it and by the copy it started (whose end is awaited too).
CareRun runCare(const fs::path& program, const std::vector<std::string>& arguments, const std::string& answers) {
    adoptOrphans();
    ScratchFolder boxes;
    std::ofstream(boxes / "answers") << answers;
    const pid_t child = fork();
    if (child == 0) {
        setenv("ORVANE_TEST_BOXES", boxes.path().c_str(), 1);
        std::vector<char*> argv{const_cast<char*>("orvane-care")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    CareRun run;
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The copy, adopted once its first stage ended; a generous bound keeps a hang from blocking (the
    // copy hashes the whole payload, which a sanitizer build on a busy machine takes minutes to do).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    for (;;) {
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended < 0 || std::chrono::steady_clock::now() > deadline)
            break;
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.boxes = boxesOf(boxes.path());
    return run;
}

fs::path installedCare(const StandardInstall& install) {
    return install.root / orvane_install::targetPath(orvane_install::maintenanceRow);
}

std::vector<fs::path> backupFolders(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (entry.path().filename().string().starts_with("orvane-color-backup-") &&
            entry.path().filename() != "orvane-color-backup-install")
            found.push_back(entry.path());
    return found;
}

std::string stopText(const std::string& message) {
    return "维护已停止。\r\n" + message;
}

std::string randomEventName() {
    std::random_device device;
    uint8_t bytes[32];
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(device());
    return orvane_maintenance::readyEventName(bytes);
}

orvane_install::Ownership inspected(const fs::path& root) {
    const orvane_install::TrustedReceiptProof proof{[](const fs::path&) {}};
    return orvane_install::inspectOwnership(
        root, [](const fs::path&) {}, &proof);
}


// What the plug-in folder shows of an uninstall under way: each backup folder's journal phase and
// group decision, and how many of the installation's files are gone.
std::string folderState(const fs::path& root) {
    // Looked at without reading the files: the program gets on between two looks.
    size_t gone = 0;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row)
        gone += fs::exists(root / orvane_install::targetPath(row)) ? 0u : 1u;
    const bool receipt = fs::exists(root / std::string(orvane_install::receiptTarget));
    std::string state = "gone " + std::to_string(gone) + (receipt ? "" : " receipt gone");
    std::vector<std::string> folders;
    for (const fs::path& folder : backupFolders(root)) {
        std::string line = fs::exists(folder / "orvane-care") ? " copy" : "";
        for (const char* record : {"TRANSACTION.json", "UNINSTALL-GROUP.json"}) {
            std::ifstream in(folder / record);
            const nlohmann::json parsed = nlohmann::json::parse(in, nullptr, false);
            if (parsed.is_object())
                line += std::string(" ") + parsed.value("phase", parsed.value("decision", "?"));
        }
        folders.push_back(line);
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders)
        state += " |" + folder;
    return state;
}

// Every path under `root`, one a line, for a failure's message.
std::string everythingIn(const fs::path& root) {
    std::string listed;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        listed += "\n" + fs::relative(it->path(), root).string();
    return listed;
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 'Z' : line[close + 2];
}

// A confirmed uninstall whose processes are held still every few hundred microseconds while the
// folder is looked at; at the `killAt`-th change of what the folder shows (0: never) every one of
// them is killed with SIGKILL. Returns the states seen, the last one the state at the kill.
std::vector<std::string> uninstallKilledAt(const StandardInstall& install, size_t killAt) {
    adoptOrphans();
    ScratchFolder boxes;
    std::ofstream(boxes / "answers") << "yes\n";
    const fs::path program = installedCare(install);
    const std::string root = install.root.string();
    const pid_t first = fork();
    if (first == 0) {
        setenv("ORVANE_TEST_BOXES", boxes.path().c_str(), 1);
        execl(program.c_str(), "orvane-care", "--uninstall", root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<std::string> states{folderState(install.root)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        std::vector<pid_t> running = childrenOf(::getpid());
        for (const pid_t pid : std::vector<pid_t>(running))
            for (const pid_t grandchild : childrenOf(pid))
                running.push_back(grandchild);
        if (running.empty() || std::chrono::steady_clock::now() > deadline)
            break;
        for (const pid_t pid : running)
            ::kill(pid, SIGSTOP);
        for (const pid_t pid : running)
            for (int i = 0; i < 1000 && processState(pid) != 'T' && processState(pid) != 'Z'; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        const std::string state = folderState(install.root);
        if (state != states.back())
            states.push_back(state);
        const bool kill = killAt > 0 && states.size() > killAt;
        for (const pid_t pid : running)
            ::kill(pid, kill ? SIGKILL : SIGCONT);
        if (kill)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
    }
    int status = 0;
    while (waitpid(-1, &status, 0) > 0) {
    }
    return states;
}

// The installation whole (every recorded file present as recorded) or wholly removed.
std::string fateOf(const fs::path& root) {
    const orvane_install::Ownership o = inspected(root);
    bool any = o.receiptPresent, whole = o.verified && o.receiptPresent;
    for (size_t row = 0; row < o.present.size(); ++row) {
        any = any || o.present[row];
        if (o.present[row] && o.presentDigests[row] != o.recordedDigests[row])
            whole = false;
    }
    return whole ? "installed" : !any ? "removed" : "broken: " + o.reason;
}

TEST(CareProgram, ConfirmedRunSignalsThePlugInHandsOverAndRemovesTheInstallation) {
    StandardInstall install;
    const orvane_install::Ownership before = inspected(install.root);
    ASSERT_TRUE(before.verified) << before.reason;
    orvane_maintenance::ReadyEvent ready(randomEventName());
    // What the installation made outside the plug-in folder, and the streamer's own data.
    const fs::path config = install.scratch.path() / "config";
    const fs::path cache = config / "Orvane/Prismo/V4.4-WebView缓存";
    const fs::path ownData = config / "Orvane/Prismo/客户方案/主播档案/主播.json";
    const fs::path index = fs::path(std::getenv("XDG_STATE_HOME")) / "orvane-setup/installations.json";
    fs::create_directories(cache / "Cache");
    std::ofstream(cache / "Cache/data_0") << "cached";
    fs::create_directories(ownData.parent_path());
    std::ofstream(ownData) << "{}";
    fs::create_directories(index.parent_path());
    std::ofstream(index) << nlohmann::json{{"CreatedFolders", {install.root.parent_path().string()}}}.dump();

    const CareRun run =
        runCare(installedCare(install), {"--uninstall", install.root.string(), "--ready-event", ready.name()}, "yes\n");

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(ready.signalled());
    ASSERT_EQ(run.boxes.size(), 2u) << run.boxes.back().dump();
    // The confirmation names where this user's streamer profiles stay.
    const std::filesystem::path profiles = install.scratch.path() / "config/Orvane/Prismo/客户方案/主播档案";
    EXPECT_EQ(run.boxes[0]["text"], orvane_care::confirmationText({{install.root, before}}, profiles));
    EXPECT_NE(run.boxes[0]["text"].get<std::string>().find(profiles.string()), std::string::npos);
    EXPECT_EQ(run.boxes[0]["caption"], "Norlite · Orvane · 插件维护");
    EXPECT_EQ(run.boxes[0]["buttons"], "yes-no");
    EXPECT_EQ(run.boxes[0]["icon"], "warning");
    EXPECT_EQ(run.boxes[0]["second_default"], true);
    const std::string result = run.boxes[1]["text"];
    EXPECT_TRUE(result.starts_with("插件卸载完成，安装代次已失效\r\n\r\n" + install.root.string() + "\r\n已卸载"))
        << result;
    EXPECT_EQ(run.boxes[1]["icon"], "information");

    for (size_t row = 0; row < orvane_install::targets.size(); ++row)
        EXPECT_FALSE(fs::exists(install.root / orvane_install::targetPath(row))) << row;
    EXPECT_FALSE(fs::exists(install.root / std::string(orvane_install::receiptTarget)));
    // No copy of the payload, no private copy of the program and no folder of its own is left:
    // the plug-in folder is gone with the install's backup and the emptied folders.
    EXPECT_FALSE(fs::exists(install.root)) << result;
    // Nothing else of the installation stays either, and the box says so; the streamer's data stays
    // where the box says.
    EXPECT_FALSE(fs::exists(install.root.parent_path())) << result;
    EXPECT_FALSE(fs::exists(cache)) << result;
    EXPECT_FALSE(fs::exists(index)) << result;
    EXPECT_FALSE(fs::exists(config / "OrvaneColorV44OneClickInstaller.lock")) << result;
    EXPECT_TRUE(fs::exists(ownData));
    EXPECT_NE(result.find("维护副本也已删除"), std::string::npos) << result;
    EXPECT_NE(result.find("安装锁文件也已删除"), std::string::npos) << result;
    EXPECT_TRUE(result.ends_with(orvane_care::ownDataStaysText(config))) << result;
}

// The backup folders that still hold a private copy of the program.
std::vector<fs::path> privateCopies(const fs::path& root) {
    std::vector<fs::path> found;
    for (const fs::path& folder : backupFolders(root))
        if (fs::exists(folder / "orvane-care"))
            found.push_back(folder);
    return found;
}

// The uninstall killed (SIGKILL, first stage and private copy alike) at eight changes the folder
// shows, spread from the copy written to the group decided: the recovery the next run offers leaves the
// installation whole or wholly removed, never anything between, and no private copy of a killed
// run (killed once the group was decided, before its backups went, the recovery finishes the
// removal and deletes them); the next uninstall finishes and leaves nothing of the plug-in folder.
TEST(CareProgram, AnUninstallKilledAtAnyMomentIsRecoveredWholeAndTheNextOneFinishes) {
    size_t moments = 0;
    {
        StandardInstall install;
        moments = uninstallKilledAt(install, 0).size() - 1;
        ASSERT_EQ(fateOf(install.root), "removed");
    }
    ASSERT_GE(moments, 8u) << "the folder shows too few steps to kill between";
    ::testing::Test::RecordProperty("kill_moments", static_cast<int>(moments));
    const auto yes = [](const orvane_helper::BoxRequest&) { return platform_qt::BoxAnswer::Yes; };
    // Eight moments spread from the first change to the last (each trial installs and uninstalls
    // the real payload, so not every change is tried).
    std::vector<size_t> killPoints;
    for (size_t i = 1; i <= 8; ++i)
        killPoints.push_back(std::max<size_t>(1, (i * moments + 7) / 8));
    killPoints.erase(std::unique(killPoints.begin(), killPoints.end()), killPoints.end());
    for (const size_t killAt : killPoints) {
        StandardInstall install;
        const std::vector<std::string> states = uninstallKilledAt(install, killAt);
        const std::string label = "killed at \"" + states.back() + "\"";
        // Killed once everything was removed, the plug-in folder with it: nothing to recover.
        if (fs::exists(install.root)) {
            orvane_care::Lease lease(install.root, yes);
            orvane_install::recoverAccountTransactions(install.root, lease.guard(), lease.ops(), lease.flush(),
                                                       lease.proof(), orvane_install::windowsAccountRecovery());
        }
        const std::string fate = fateOf(install.root);
        EXPECT_TRUE(fate == "installed" || fate == "removed") << label << ": " << fate;
        EXPECT_TRUE(privateCopies(install.root).empty()) << label << ": " << folderState(install.root);
        ::testing::Test::RecordProperty("moment_" + std::to_string(killAt), states.back() + " -> " + fate);
        // Removed is removed whole: the backups of an uninstall cut off after its commit go with
        // the recovery, and so do the private copies of ended runs.
        if (fate == "removed") {
            EXPECT_FALSE(fs::exists(install.root)) << label << ": " << everythingIn(install.root);
        }
        if (fate != "installed")
            continue;
        const CareRun again = runCare(installedCare(install), {"--uninstall", install.root.string()}, "yes\nyes\n");
        EXPECT_EQ(again.exitCode, 3) << label;
        EXPECT_EQ(fateOf(install.root), "removed") << label;
        EXPECT_FALSE(fs::exists(install.root)) << label << ": " << folderState(install.root);
    }
}

// A run that starts deletes the private copy an earlier, ended run left (its uninstall declined
// here, so nothing else changes); the installation stays whole.
TEST(CareProgram, StartingDeletesThePrivateCopyOfAnEndedRun) {
    StandardInstall install;
    const fs::path ended = install.root / "orvane-color-backup-ended-run";
    fs::create_directories(ended);
    fs::copy_file(installedCare(install), ended / "orvane-care");
    std::ofstream(ended / "approved-roots.json") << "{}";
    const CareRun run = runCare(installedCare(install), {"--uninstall", install.root.string()}, "no\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(backupFolders(install.root).empty());
    EXPECT_TRUE(inspected(install.root).verified);
}

TEST(CareProgram, DecliningTheConfirmationChangesNothing) {
    StandardInstall install;
    orvane_maintenance::ReadyEvent ready(randomEventName());
    const CareRun run =
        runCare(installedCare(install), {"--uninstall", install.root.string(), "--ready-event", ready.name()}, "no\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(ready.signalled());
    EXPECT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(backupFolders(install.root).empty());
    EXPECT_TRUE(inspected(install.root).verified);
    // The run's lock file goes with it.
    EXPECT_FALSE(fs::exists(install.scratch.path() / "config/OrvaneColorV44OneClickInstaller.lock"));
}

TEST(CareProgram, RefusesBadCommandLinesWithTheStopBox) {
    StandardInstall install;
    const std::string root = install.root.string();
    const std::string event = "/OrvaneMaintenanceReady-" + std::string(64, 'a');
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "维护参数无效"},
        {{"--uninstall"}, "维护参数无效"},
        {{"--uninstall", root, "--ready-event"}, "维护参数无效"},
        {{"--Uninstall", root}, "维护动作无效"},
        {{"--uninstall", root, "--ready", event}, "维护接续参数无效"},
        {{"--uninstall", root, "--ready-event", event.substr(0, event.size() - 1)}, "维护回执名称无效"},
        {{"--uninstall", root, "--ready-event", event + "a"}, "维护回执名称无效"},
        {{"--uninstall", root, "--ready-event", "/OrvaneMaintenanceReady-" + std::string(64, 'A')}, "维护回执名称无效"},
        {{"--uninstall", root, "--ready-event", event},
         "无法打开维护确认回执，工作台不会关闭（没有那个文件或目录，错误码 2）"},
        {{"--uninstall", (install.scratch / "elsewhere").string()}, "标准插件维护目标不匹配，未修改文件"},
        {{"--uninstall", root, "--parent-handle", "0"}, "维护父进程句柄无效"},
        {{"--uninstall", root, "--parent-handle", "7"}, "维护父进程不是已安装的助手"},
    };
    for (const auto& item : cases) {
        const CareRun run = runCare(installedCare(install), item.arguments, "");
        EXPECT_EQ(run.exitCode, 1) << item.message;
        ASSERT_EQ(run.boxes.size(), 1u) << item.message;
        EXPECT_EQ(run.boxes[0]["text"], stopText(item.message));
        EXPECT_EQ(run.boxes[0]["icon"], "error");
        EXPECT_EQ(run.boxes[0]["buttons"], "ok");
    }
    EXPECT_TRUE(backupFolders(install.root).empty());
    EXPECT_TRUE(inspected(install.root).verified);
}

TEST(CareProgram, RunsOnlyAsTheRecordedProgramFromItsInstalledPlace) {
    StandardInstall install;
    const fs::path folder = install.root / "orvane-color-backup-by-hand";
    fs::create_directories(folder);
    // The same bytes elsewhere in the root: not the installed place.
    fs::copy_file(installedCare(install), folder / "orvane-care");
    CareRun run = runCare(folder / "orvane-care", {"--uninstall", install.root.string()}, "yes\n");
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0]["text"], stopText("维护助手必须从已验证安装位置启动"));
    // Another build (one byte more): not the program the receipt records.
    fs::remove(folder / "orvane-care");
    fs::copy_file(installedCare(install), folder / "orvane-care");
    std::ofstream(folder / "orvane-care", std::ios::app | std::ios::binary) << '\0';
    run = runCare(folder / "orvane-care", {"--uninstall", install.root.string()}, "yes\n");
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0]["text"], stopText("维护助手与受保护的本版安装记录不匹配"));
    // The installed copy started by hand as a second stage, with a parent that is not the program.
    run = runCare(folder / "orvane-care", {"--uninstall", install.root.string(), "--parent-handle", "1"}, "");
    EXPECT_EQ(run.boxes.at(0)["text"], stopText("维护父进程不是已安装的助手"));
    EXPECT_TRUE(inspected(install.root).verified);
}

TEST(CareProgram, SecondInstanceStopsWhileTheLockIsHeld) {
    StandardInstall install;
    platform_mutex::NamedMutex::Outcome outcome{};
    const platform_mutex::NamedMutex held =
        platform_mutex::NamedMutex::take("OrvaneColorV44OneClickInstaller", outcome);
    ASSERT_EQ(outcome, platform_mutex::NamedMutex::Outcome::Taken);
    const CareRun run = runCare(installedCare(install), {"--uninstall", install.root.string()}, "yes\n");
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0]["text"], stopText("另一安装或维护窗口已打开，请先关闭后重试"));
}

} // namespace
