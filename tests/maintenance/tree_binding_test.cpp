// The group uninstall of the standard plug-in folder through protected trees: the maintenance
// program's resolver, tree-bound steps and gate, with a stand-in OBS process where OBS must stop
// the work.
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/group_uninstall.h"

#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"
#include "shared/ownership/inspect_ownership.h"
#include "maintenance/care/maintenance_platform.h"
#include "shared/ownership/recorded_account.h"

#include "built_payload.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::ScratchFolder;

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A recorded installation of the stand-in payload in a temporary standard plug-in folder.
struct StandardInstall {
    ScratchFolder scratch;
    fs::path root;

    StandardInstall() {
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        root = orvane_standard::installRoot();
        fs::create_directories(root);
        const PathGuard guard = [](const fs::path&) {};
        const FlushStep flush = [](const fs::path&) {};
        MutationOps ops;
        ops.prepareParents = prepareParentsExact;
        ops.createBackupDirectory = createBackupDirectoryExact;
        ops.write = writeExact;
        ops.replace = [](const fs::path& staged, const fs::path& target) { fs::rename(staged, target); };
        ops.remove = removeExact;
        const TrustedReceiptProof proof{[](const fs::path&) {}};
        const Ownership confirmed = inspectOwnership(root, guard, &proof);
        const journal::Outcome installed = installAccountRecorded(
            root, root / "orvane-color-backup-install", orvane::test::builtPayload(), guard, ops, flush, proof,
            [] { return std::string(32, '5'); }, 0, "", &confirmed);
        EXPECT_TRUE(installed.ok) << installed.message;
    }
    ~StandardInstall() { unsetenv("XDG_CONFIG_HOME"); }
};

// A process named "obs" for the length of a scope.
struct StandInObs {
    ScratchFolder scratch;
    pid_t pid = -1;
    StandInObs() {
        const fs::path program = scratch / "obs";
        fs::copy_file("/bin/sleep", program);
        pid = fork();
        if (pid == 0) {
            execl(program.c_str(), "obs", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 200 && failureOf([] { orvane_maintenance_platform::requireClosed(); }).empty();
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~StandInObs() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

constexpr const char* kObsRuns = "检测到 OBS 正在运行。请自行退出所有 OBS 窗口后重试。安装器不会结束任何进程。";

MaintenanceRoot maintenanceRoot(const AccountRecoveryRoot& access, const fs::path& backup) {
    return {access.root, backup, access.guard, access.ops, access.proof.get(), access.flush};
}

TEST(TreeBinding, RemovesTheStandardInstallationThroughProtectedTrees) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    StandardInstall install;
    const AccountRecoveryRoot access = windowsAccountRecovery()(install.root);
    const std::vector<fs::path> roots{install.root};
    const StepGate gate = [roots] { orvane_care::elevationGate(roots); };
    const MaintenanceResult result = uninstallMany(
        {maintenanceRoot(access, install.root / "orvane-color-backup-group")}, gate, gate, windowsAccountRecovery());
    ASSERT_TRUE(result.successful) << result.message;
    for (size_t row = 0; row < targets.size(); ++row)
        EXPECT_FALSE(fs::exists(install.root / targetPath(row))) << row;
    EXPECT_FALSE(fs::exists(install.root / std::string(receiptTarget)));
    EXPECT_TRUE(fs::exists(install.root / "orvane-color-backup-group/original" / std::string(receiptTarget)));
}

TEST(TreeBinding, OpenObsStopsTheOwnFilesButNotTheBackupFolder) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    StandardInstall install;
    const AccountRecoveryRoot access = windowsAccountRecovery()(install.root);
    const fs::path backup = install.root / "orvane-color-backup-spare";
    access.ops.createBackupDirectory(backup);
    access.ops.write(backup / "staged", bytesOf("staged"));
    {
        StandInObs obs;
        EXPECT_EQ(failureOf([&] { windowsAccountRecovery()(install.root); }), kObsRuns);
        EXPECT_EQ(failureOf([&] { access.ops.remove(install.root / targetPath(1)); }), kObsRuns);
        EXPECT_TRUE(fs::exists(install.root / targetPath(1)));
        EXPECT_EQ(failureOf([&] { access.ops.replace(backup / "staged", backup / "moved"); }), "");
        EXPECT_EQ(failureOf([&] { orvane_care::elevationGate({install.root}); }), kObsRuns);
        // A group started now stops at its first gate, with nothing written.
        const std::vector<fs::path> roots{install.root};
        const StepGate gate = [roots] { orvane_care::elevationGate(roots); };
        const MaintenanceResult result =
            uninstallMany({maintenanceRoot(access, install.root / "orvane-color-backup-group")}, gate, gate,
                          windowsAccountRecovery());
        EXPECT_EQ(result.message, kObsRuns);
        EXPECT_FALSE(fs::exists(install.root / "orvane-color-backup-group"));
    }
    EXPECT_EQ(failureOf([&] { windowsAccountRecovery()(install.root); }), "");
}

TEST(TreeBinding, ResolverOffersOnlyTheStandardFolder) {
    StandardInstall install;
    EXPECT_EQ(failureOf([&] { windowsAccountRecovery()(install.scratch / "elsewhere"); }),
              "标准插件维护目标不匹配，未修改文件");
    EXPECT_EQ(failureOf([&] { orvane_maintenance_platform::guardPath(install.root / "data/orvane.effect"); }), "");
    fs::create_directory_symlink(install.root / "data", install.scratch / "link");
    EXPECT_EQ(failureOf([&] {
                  orvane_maintenance_platform::guardPath(install.scratch / "link/orvane.effect");
              }).find("为避免写到其他位置，本预览版不安装到符号链接或目录联接：\r\n"),
              0u);
}

} // namespace
