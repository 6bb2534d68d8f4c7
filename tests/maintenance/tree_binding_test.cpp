// The group uninstall of the standard plug-in folder through protected trees: the maintenance
// program's resolver, tree-bound steps and gate, with a stand-in OBS process where OBS must stop
// the work.
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/group_uninstall.h"
#include "shared/install_tree/link_refusal.h"

#include "maintenance/care/maintenance_platform.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recorded_account.h"

#include "scratch_folder.h"
#include "standard_install.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane::test::StandardInstall;
using orvane::test::StandInObs;

// The tests compare the whole failure text with this, so a refusal for another reason fails them
// too.
constexpr const char* kObsRuns = "检测到 OBS 正在运行。请自行退出所有 OBS 窗口后重试。本程序不会结束任何进程。";

// The result carries only what proof.get() returns, while access keeps proof itself, so each test
// holds access in a local that outlives uninstallMany.
MaintenanceRoot maintenanceRoot(const AccountRecoveryRoot& access, const fs::path& backup) {
    return {access.root, backup, access.guard, access.ops, access.proof.get(), access.flush};
}

TEST(TreeBinding, RemovesTheStandardInstallationThroughProtectedTrees) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    // Built before the resolver runs, because it sets up the standard folder that the resolver
    // checks install.root against.
    StandardInstall install;
    const AccountRecoveryRoot access = windowsAccountRecovery()(install.root);
    const std::vector<fs::path> roots{install.root};
    // The gate holds its own copy of the roots and is passed for both gate arguments below.
    const StepGate gate = [roots] { orvane_care::elevationGate(roots); };
    const MaintenanceResult result = uninstallMany(
        {maintenanceRoot(access, install.root / "orvane-color-backup-group")}, gate, gate, windowsAccountRecovery());
    ASSERT_TRUE(result.successful) << result.message;
    for (size_t row = 0; row < targets.size(); ++row)
        EXPECT_FALSE(fs::exists(install.root / targetPath(row))) << row;
    EXPECT_FALSE(fs::exists(install.root / std::string(receiptTarget)));
    // A committed uninstall keeps no copy of what it removed, and no folder it emptied.
    EXPECT_FALSE(fs::exists(install.root / "orvane-color-backup-group"));
    EXPECT_FALSE(fs::exists(install.root));
}

TEST(TreeBinding, OpenObsStopsTheOwnFilesButNotTheBackupFolder) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    StandardInstall install;
    const AccountRecoveryRoot access = windowsAccountRecovery()(install.root);
    const fs::path backup = install.root / "orvane-color-backup-spare";
    // The staged file is the source of the replace below; it is put there while nothing blocks the
    // work.
    access.ops.createBackupDirectory(backup);
    access.ops.write(backup / "staged", bytesOf("staged"));
    {
        // The process lasts until the closing brace, so the check after this block runs without
        // it.
        StandInObs obs;
        EXPECT_EQ(failureText([&] { windowsAccountRecovery()(install.root); }), kObsRuns);
        // Access obtained earlier gives no way round the check: removing an installed file is
        // refused when it is tried, and the file stays.
        EXPECT_EQ(failureText([&] { access.ops.remove(install.root / targetPath(1)); }), kObsRuns);
        EXPECT_TRUE(fs::exists(install.root / targetPath(1)));
        // An empty text means that nothing was thrown: a move inside the backup folder goes
        // through with OBS open.
        EXPECT_EQ(failureText([&] { access.ops.replace(backup / "staged", backup / "moved"); }), "");
        EXPECT_EQ(failureText([&] { orvane_care::elevationGate({install.root}); }), kObsRuns);
        // A group started now stops at its first gate, with nothing written.
        const std::vector<fs::path> roots{install.root};
        const StepGate gate = [roots] { orvane_care::elevationGate(roots); };
        const MaintenanceResult result =
            uninstallMany({maintenanceRoot(access, install.root / "orvane-color-backup-group")}, gate, gate,
                          windowsAccountRecovery());
        // uninstallMany does not let the gate's failure escape; it arrives as the result's
        // message.
        EXPECT_EQ(result.message, kObsRuns);
        EXPECT_FALSE(fs::exists(install.root / "orvane-color-backup-group"));
    }
    // The call refused inside the block now succeeds, so the running process alone caused the
    // refusal.
    EXPECT_EQ(failureText([&] { windowsAccountRecovery()(install.root); }), "");
}

// Unlike the tests above this one has no root check: its one resolver call is expected to be
// refused, and the others only guard a path.
TEST(TreeBinding, ResolverOffersOnlyTheStandardFolder) {
    StandardInstall install;
    EXPECT_EQ(failureText([&] { windowsAccountRecovery()(install.scratch / "elsewhere"); }),
              "标准插件维护目标不匹配，未修改文件");
    EXPECT_EQ(failureText([&] { orvane_maintenance_platform::guardPath(install.root / "data/orvane.effect"); }), "");
    fs::create_directory_symlink(install.root / "data", install.scratch / "link");
    // This path leads to the same file that was accepted above; only the way through the link
    // differs, and the refusal names the link, not the file behind it.
    EXPECT_EQ(failureText([&] { orvane_maintenance_platform::guardPath(install.scratch / "link/orvane.effect"); }),
              orvane_win_security::linkRefusal(install.scratch / "link"));
}

} // namespace
