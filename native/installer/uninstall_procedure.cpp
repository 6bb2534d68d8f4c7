// The uninstall, on the worker: a frozen earlier release is only renamed aside; anything else
// must be a verified, removable installation, whose own files are removed in one recorded
// transaction with a backup of each. Never waits for OBS: it refuses while OBS runs.
#include "installer/discovery_index.h"
#include "installer/installer_notes.h"
#include "installer/setup_state.h"
#include "installer/tree_steps.h"
#include "installer/unfinished_work.h"

#include "maintenance/care/care_texts.h"
#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/tree_binding.h"
#include "platform/known_folders.h"
#include "shared/install_tree/acl_trace.h"
#include "shared/install_tree/helper_guard.h"
#include "shared/install_tree/replace_retry.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/classification.h"
#include "shared/ledger/standard_folder.h"
#include "shared/legacy/retirement_lease.h"
#include "shared/maintenance/installation_traces.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"
#include "shared/ownership/recorded_account.h"

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;
using orvane_win_security::TrustedInstallTree;

namespace {

void retireOnly(Setup& s, orvane_retire::TreeLease& lease, const std::function<void()>& rootIdle) {
    const std::string version = lease.verdict().version;
    const uint32_t target = 200 + static_cast<uint32_t>(lease.verdict().releaseIndex);
    s.event(checkFolder, passed, 0, target);
    if (!s.confirm("停用旧版Orvane V" + version +
                       "？\r\n\r\n旧版整个文件夹改名后留在原位置，不删除任何文件；重开 OBS "
                       "后不会再加载它。原来的场景和调色方案保留。\r\n以后需要时，用本安装器安装新版即可。",
                   "停用旧版", 1)) {
        s.event(result, cancelled);
        s.setStatus("已取消，旧版保持原样。");
        return;
    }
    s.requireClosed();
    s.event(disableLegacy, started, 0, target);
    try {
        lease.retire(rootIdle, orvane_retire::frozenReleases());
    } catch (const std::exception& failure) {
        s.event(disableLegacy, failed, errorCode(failure.what()), target);
        throw WinError(
            "旧版 V" + version +
            " 的文件夹没能改名，已原样保留。\r\n请关闭 OBS 和打开这个文件夹的窗口后重试；仍不行请点“导出诊断”"
            "发给我们。\r\n（详情：" +
            failure.what() + "）");
    }
    s.event(disableLegacy, passed, 0, target);
    s.event(result, passed);
    s.setEnabled(uninstallButton, false);
    s.setStatus("旧版 V" + version + " 已停用：整个文件夹改名后保留在：\r\n" +
                (fs::path(lease.parentPath()) / lease.currentName()).string() +
                "\r\n没有删除任何文件，重开 OBS 后不会再加载它。需要时用本安装器安装新版。");
}

} // namespace

void runUninstall(Setup& s) {
    if (s.selectedExe.empty())
        return;
    orvane_acl::aclTrace().clear();
    orvane_replace_retry::trace().clear();
    s.event(waitObs, started);
    s.requireClosed();
    s.event(waitObs, passed);

    s.event(checkHost, started);
    validateTarget(s.selectedExe, false, s.env);
    const fs::path root = orvane_standard::installRoot();
    s.event(checkHost, passed);
    orvane_win_security::requireMaintenanceHelpersClosed({root}, 0);
    { TrustedInstallTree chain(root, true, TrustedInstallTree::Access::write); }

    const std::function<void()> rootIdle = [&s, root] {
        s.requireClosed();
        orvane_win_security::requireMaintenanceHelpersClosed({root}, 0);
    };
    s.event(checkFolder, started);
    const InterruptedWork recovered = recoverUnfinishedWork(root, rootIdle, {});
    if (recovered.any())
        s.recoveredWork = recovered;
    if (recovered.uninstallFinished)
        removeFinishedUninstallTraces(s.env);
    {
        orvane_retire::TreeLease lease;
        lease.prepare(root, true, orvane_retire::frozenReleases());
        if (lease.verdict().kind == 1) {
            retireOnly(s, lease, rootIdle);
            return;
        }
    }

    s.event(checkFolder, started);
    auto tree = std::make_shared<TrustedInstallTree>(root, false, TrustedInstallTree::Access::write);
    tree->recheck = [root, rootIdle](const fs::path& path) {
        if (ownPath(root, path))
            rootIdle();
    };
    const orvane_install::TrustedReceiptProof proof = tree->receiptProof();
    const orvane_install::Ownership confirmed =
        orvane_install::inspectOwnership(root, orvane_maintenance_platform::guardPath, &proof);
    if (!confirmed.verified) {
        const std::string link = installer_notes::linkInsideInstallation(confirmed.reason);
        if (!link.empty())
            s.event(checkFolder, failed);
        throw WinError(link.empty() ? confirmed.reason : link);
    }
    if (!orvane_install::canRemoveReplayAccount(confirmed))
        throw WinError("此安装器无法卸载这份安装记录（V" + confirmed.version + "）：只能卸载已核验的完整Orvane" + "。");
    s.event(checkFolder, passed);

    const std::optional<fs::path> configHome = platform_folders::userConfigHome();
    const std::string question =
        "卸载Orvane V" + confirmed.version + "？\r\n\r\n插件文件夹：" + root.string() +
        "\r\n先备份核对，再只移除核对过归属的插件文件和安装记录；不动系统的 Qt WebEngine、OBS 场景、其他插件和脚本"
        "，场景里的旧滤镜可在 OBS 中按需删除。\r\n\r\n" +
        orvane_care::profilesStayText(configHome ? std::optional(orvane_care::profileFolder(*configHome))
                                                 : std::nullopt);
    if (!s.confirm(question, "卸载", 3)) {
        s.event(result, cancelled);
        return;
    }
    s.requireClosed();
    validateTarget(s.selectedExe, false, s.env);
    const fs::path backup = orvane_maintenance_platform::backupName(root);
    s.setEnabled(installButton, false);
    s.setEnabled(uninstallButton, false);

    StepHooks hooks;
    hooks.beforeOwnChange = rootIdle;
    hooks.beforeEveryRemove = rootIdle;
    const TreeSteps steps = bindTree(tree, hooks);

    s.updateProgress([](Progress& p) {
        p.phase = 9;
        p.done = p.total = 0;
        p.marquee = true;
    });
    s.event(removeFiles, started);
    const orvane_install::journal::Outcome outcome =
        orvane_install::uninstallAccountRecorded(root, backup, steps.guard, steps.ops, steps.flush, proof, &confirmed);

    std::string text;
    if (outcome.ok) {
        text = "已移除自有插件、记录及安装代次。\r\n\r\n插件文件夹里没有留下插件文件的备份，以前安装留下的备份和空文件"
               "夹也已删除"
               "（没做完的安装或卸载的备份除外，会留到下次运行时恢复）。\r\nOBS "
               "场景里保存的旧滤镜实例没有改写，可按需在 OBS "
               "中删除。\r\n\r\n" +
               orvane_care::tracesText(orvane_traces::removeInstallationTraces(indexPath(s.env), configHome)) +
               "安装器自己的锁文件在关闭本窗口时删除。\r\n\r\n" + orvane_care::ownDataStaysText(configHome);
    } else {
        const std::string phase = journalPhase(backup, steps.guard);
        const bool cleared = phase == "no_record" && outcome.consistent;
        const std::string line =
            phase == "committed"
                ? "删除事务已提交，但最终刷新失败；文件可能已移除，未声称原文件已恢复。请保留记录复核。"
            : phase == "rolled_back" ? "持久事务确认已恢复原文件与安装代次。"
            : cleared ? "原有文件保持原样（改动过的已恢复原文件）；这次做的备份已删除，没有留下。"
                      : "恢复未确认完成，请保持OBS关闭并保留现场。";
        text = "卸载未完成。\r\n" + outcome.message + "\r\n" + line;
        if (!cleared)
            text += "\r\n备份：\r\n" + backup.string();
        s.setEnabled(uninstallButton, true);
    }
    s.setStatus(text);
    s.event(result, outcome.ok ? passed : failed);
    if (outcome.ok)
        s.setEnabled(installButton, probeHint(s.selectedExe, s.env).admitted);
}

} // namespace orvane_setup
