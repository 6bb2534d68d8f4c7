// Root leases: a proved installation is leased without a question; one left by an interrupted
// group is offered the safe recovery, refused on No, and on Yes recovered and leased afresh; the
// OBS wait asks until OBS is closed or the user cancels.
#include "maintenance/care/care_lease.h"
#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/group_uninstall.h"

#include "shared/ledger/payload_targets.h"
#include "shared/release/payload_identity.h"

#include "standard_install.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::failureText;
using orvane::test::StandardInstall;
using orvane::test::StandInObs;
using platform_qt::BoxAnswer;

// Stands in for the user: answers are handed out in order and each box is kept in shown, so a test
// can check both what was asked and how often.
struct Script {
    std::vector<BoxAnswer> answers;
    std::vector<orvane_helper::BoxRequest> shown;
    // The returned function refers to this object, so the Script must outlive every use of it.
    orvane_helper::Presenter presenter() {
        return [this](const orvane_helper::BoxRequest& box) {
            shown.push_back(box);
            // An unplanned question is answered with Cancel, which also ends a loop that would ask
            // again for as long as it hears Retry.
            if (answers.empty())
                return BoxAnswer::Cancel;
            const BoxAnswer answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
};

// Leaves a one-root group cut off after the receipt was deleted, as a crash would.
void leaveInterruptedGroup(const fs::path& root) {
    // The group runs in a child process so that it can be ended halfway without any cleanup,
    // leaving on disk just what had been done by then.
    const pid_t child = fork();
    if (child == 0) {
        const AccountRecoveryRoot access = windowsAccountRecovery()(root);
        // Called between the steps of the uninstall. It lets them pass until the receipt is gone
        // and then ends the child with status 0.
        const StepGate gate = [root] {
            if (!fs::exists(root / std::string(receiptTarget)))
                _exit(0);
        };
        uninstallMany(
            {{root, root / "orvane-color-backup-group", access.guard, access.ops, access.proof.get(), access.flush}},
            gate, {}, windowsAccountRecovery());
        // Reached only if the group ran on without being cut off. The different status makes the
        // parent's check fail instead of testing recovery on a finished uninstall.
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // In a helper these assertions return only from the helper, so the calling test checks the
    // missing file for itself as well.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

// The empty list of boxes is the main result: a verified installation needs no consent at this
// point. A root other than the standard one is refused with an error, also without a question.
TEST(CareLease, AProvedInstallationIsLeasedWithoutAQuestion) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    StandardInstall install;
    Script script;
    const orvane_care::Leases leases = orvane_care::inspectRoots(install.root, script.presenter());
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_TRUE(leases[0]->ownership().verified);
    EXPECT_FALSE(leases[0]->recoveryRan());
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(failureText([&] { orvane_care::inspectRoots(install.scratch / "elsewhere", script.presenter()); }),
              "标准插件维护目标不匹配，未修改文件");
}

// The same interrupted state is used twice, first declined and then accepted. This works only
// because declining leaves the tree as it was.
TEST(CareLease, AnInterruptedGroupIsRecoveredOnlyWhenTheUserAccepts) {
    if (!orvane::test::runningAsRoot())
        GTEST_SKIP() << "the protected tree needs root-owned fixtures";
    StandardInstall install;
    leaveInterruptedGroup(install.root);
    // Confirms that the group really removed a payload file; otherwise the later check that it is
    // back would prove nothing.
    ASSERT_FALSE(fs::exists(install.root / targetPath(0)));

    Script declined{{BoxAnswer::No}, {}};
    EXPECT_EQ(failureText([&] { orvane_care::inspectRoots(install.root, declined.presenter()); }),
              "未确认安全恢复，插件未继续修改");
    ASSERT_EQ(declined.shown.size(), 1u);
    const orvane_helper::BoxRequest& offer = declined.shown[0];
    EXPECT_EQ(offer.caption, "Norlite · Orvane · 插件维护");
    EXPECT_NE(offer.text.find("\r\n\r\n" + install.root.string() + "\r\n请正常关闭所有OBS。确认尝试安全恢复？"),
              std::string::npos);
    EXPECT_EQ(offer.style.buttons, platform_qt::BoxButtons::YesNo);
    // The second button, No, is preselected, so confirming the box without choosing does not start
    // a recovery.
    EXPECT_TRUE(offer.style.secondDefault);
    // Still missing after No: the refusal must not have restored anything.
    EXPECT_FALSE(fs::exists(install.root / targetPath(0)));

    Script accepted{{BoxAnswer::Yes}, {}};
    const orvane_care::Leases leases = orvane_care::inspectRoots(install.root, accepted.presenter());
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_FALSE(leases[0]->recoveryRan()); // the second lease found nothing to recover
    EXPECT_TRUE(leases[0]->ownership().verified);
    EXPECT_EQ(accepted.shown.size(), 1u);
    // Recovery has to bring back the complete installation, so every target is compared, including
    // those shipped as no file, which must stay absent.
    for (size_t row = 0; row < targets.size(); ++row)
        EXPECT_EQ(fs::exists(install.root / targetPath(row)), !orvane_install::shippedAsNoFile(row)) << row;
    EXPECT_FALSE(orvane_care::approvedRoots(leases).empty());
}

TEST(CareLease, ObsWaitAsksUntilClosedOrCancelled) {
    StandardInstall install; // this user's configuration folder, which the stand-in OBS shares
    // With no answers scripted, any question would be cancelled and the wait would return false.
    // The true result therefore means that nothing was asked.
    Script none;
    EXPECT_TRUE(orvane_care::waitForObsClosed(none.presenter()));
    EXPECT_TRUE(none.shown.empty());
    StandInObs obs;
    // Retry while OBS is still running has to bring the question back, and Cancel then ends the
    // wait with false, which makes two boxes in all.
    Script cancelled{{BoxAnswer::Retry, BoxAnswer::Cancel}, {}};
    EXPECT_FALSE(orvane_care::waitForObsClosed(cancelled.presenter()));
    ASSERT_EQ(cancelled.shown.size(), 2u);
    const std::string& text = cancelled.shown[0].text;
    EXPECT_EQ(text, "请正常关闭所有 OBS 后点击“重试”；维护窗口会独立保留。\r\n\r\n" +
                        std::string(orvane_maintenance_platform::kObsRunningText));
    EXPECT_EQ(text.find("不会结束任何进程"), text.rfind("不会结束任何进程")) << "said once";
    EXPECT_EQ(cancelled.shown[0].style.buttons, platform_qt::BoxButtons::RetryCancel);
}

} // namespace
