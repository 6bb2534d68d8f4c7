// The maintenance launch against a recorded installation of the real payload in a temporary
// standard plug-in folder: the built maintenance program is started, confirms through the ready
// signal, hands over and its copy uninstalls; every refusal comes before anything is started.
#include "gates/maintenance_launch.h"

#include "shared/ledger/payload_targets.h"

#include "private_config_home.h"
#include "standard_install.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new orvane::test::PrivateConfigHome);

namespace fs = std::filesystem;
using namespace orvane_maintenance;
using orvane::test::ScratchFolder;
using orvane::test::StandardInstall;

// The members initialise in declaration order and depend on it: obsRoot is built from obs, and
// host from both obsRoot and install.
struct Launching {
    StandardInstall install;
    ScratchFolder obs;
    ScratchFolder boxes;
    fs::path obsRoot = obs / "usr";
    LaunchHost host{obsRoot / "bin/obs", install.root / orvane_install::targetPath(orvane_install::moduleRow)};

    Launching() {
        fs::create_directories(obsRoot / "bin");
        // Points the started program at a private folder, where it finds its prepared answers and
        // leaves a record of having run. The destructor clears the variable so that a later test
        // does not inherit it.
        setenv("ORVANE_TEST_BOXES", boxes.path().c_str(), 1);
    }
    ~Launching() { unsetenv("ORVANE_TEST_BOXES"); }
    // The temporary stream closes at the end of the statement, so the answers are completely
    // written before any launch.
    void answer(const std::string& answers) const { std::ofstream(boxes / "answers") << answers; }
    // The receipt stands for the whole installation: present until an uninstall has gone through.
    bool installed() const { return fs::exists(install.root / std::string(orvane_install::receiptTarget)); }
    bool programRan() const { return fs::exists(boxes / "boxes"); }
};

// The guard on waits that end on their own condition: the maintenance program hashes the whole
// payload several times, which a sanitizer build on a busy machine takes minutes to do.
constexpr std::chrono::minutes kGuard{15};

// Polls until a terminal result; every result but "nothing new" in order.
std::vector<int> pollToEnd(Watch& watch) {
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        const int result = watch.poll();
        if (result != kNothingNew)
            seen.push_back(result);
        // Relies on the numeric order of the results: kConfirmed lies below kCancelled and keeps
        // the polling going, while kCancelled and everything above it ends it. At the deadline the
        // results so far are returned, and the caller's comparison fails.
        if (result >= kCancelled)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

// Reaps the adopted private copy of the maintenance program once it has ended; false when a copy
// still runs at the guard.
bool awaitAdoptedCopies() {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits for any child, so call it only after the watch has reached its end, or it could
        // reap the program the watch is following. A positive result reaps one child and looks
        // again at once, zero means one still runs, and a negative result means no children are
        // left.
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended < 0)
            return true;
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(MaintenanceLaunch, StartsTheShippedProgramWhichConfirmsHandsOverAndUninstalls) {
    // Makes this process the new parent of orphaned descendants. The uninstalling copy outlives
    // the program that started it, and without this it would pass to another process and waitpid
    // would never see it. It has to be set before the launch.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Launching launching;
    launching.answer("yes\n");
    LaunchResult result = launch(launching.obsRoot, 0, launching.host);
    ASSERT_TRUE(result.started) << result.message;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, "");
    ASSERT_TRUE(result.watch);
    EXPECT_EQ(pollToEnd(*result.watch), (std::vector<int>{kConfirmed, kHandedOver}));
    EXPECT_EQ(result.watch->poll(), kNothingNew);
    // Handing over only means that the copy has taken charge; the receipt disappears during its
    // work, so the check below must wait until it has ended.
    ASSERT_TRUE(awaitAdoptedCopies()) << "the uninstalling copy does not end";
    EXPECT_FALSE(launching.installed());
}

TEST(MaintenanceLaunch, DecliningInTheProgramIsReportedAsCancelled) {
    Launching launching;
    launching.answer("no\n");
    LaunchResult result = launch(launching.obsRoot, 0, launching.host);
    ASSERT_TRUE(result.started) << result.message;
    EXPECT_EQ(pollToEnd(*result.watch), (std::vector<int>{kCancelled}));
    EXPECT_TRUE(launching.installed());
}

// Each row spoils one input of an otherwise valid launch and expects its own message. That neither
// the program's record nor a missing receipt appears at the end shows that every refusal came
// before a start.
TEST(MaintenanceLaunch, RefusesBeforeStartingAnything) {
    Launching launching;
    const fs::path care = launching.install.root / orvane_install::targetPath(orvane_install::maintenanceRow);
    const struct Case {
        const char* name;
        std::function<void(Launching&, uint32_t&, fs::path&, LaunchHost&)> prepare;
        std::string message;
    } cases[] = {
        {"another action", [](Launching&, uint32_t& action, fs::path&, LaunchHost&) { action = 1; }, "未知维护动作"},
        {"no program", [](Launching&, uint32_t&, fs::path&, LaunchHost& host) { host.program.clear(); },
         "无法确认正在运行的 OBS"},
        {"program under another name",
         [](Launching&, uint32_t&, fs::path& root, LaunchHost& host) { host.program = root / "bin/obs-copy"; },
         "维护根与当前 OBS 宿主不一致"},
        {"another OBS folder", [](Launching& l, uint32_t&, fs::path& root, LaunchHost&) { root = l.obs / "opt"; },
         "维护根与当前 OBS 宿主不一致"},
        {"program outside bin",
         [](Launching&, uint32_t&, fs::path& root, LaunchHost& host) { host.program = root / "games/obs"; },
         "当前 OBS 宿主路径不符合维护要求"},
        {"portable OBS",
         [](Launching&, uint32_t&, fs::path& root, LaunchHost&) { std::ofstream(root / "portable_mode.txt") << ""; },
         "此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装"},
        {"module from elsewhere",
         [](Launching& l, uint32_t&, fs::path&, LaunchHost& host) {
             host.module = l.obs / "obs-plugins/orvane-prismo.so";
         },
         "当前插件不是标准目录中的本版插件，未启动共享插件维护"},
        {"program one byte longer",
         [care](Launching&, uint32_t&, fs::path&, LaunchHost&) {
             std::ofstream(care, std::ios::app | std::ios::binary) << '\0';
         },
         "维护助手与当前插件的构建身份不一致，请重新运行完整安装包"},
    };
    // Action, root and host are fresh copies for each row, but changes on disk persist. The row
    // that lengthens the maintenance program is last because its extra byte is never removed, and
    // a row after it would meet the altered file.
    for (const Case& item : cases) {
        uint32_t action = 0;
        fs::path root = launching.obsRoot;
        LaunchHost host = launching.host;
        item.prepare(launching, action, root, host);
        const LaunchResult result = launch(root, action, host);
        EXPECT_FALSE(result.started) << item.name;
        EXPECT_FALSE(result.cancelled) << item.name;
        EXPECT_FALSE(result.watch) << item.name;
        EXPECT_EQ(result.message, item.message) << item.name;
        // Takes back the portable marker so that the rows after it are not refused for it;
        // removing a file that does not exist is no error.
        fs::remove(launching.obsRoot / "portable_mode.txt");
    }
    EXPECT_FALSE(launching.programRan());
    EXPECT_TRUE(launching.installed());
}

} // namespace
