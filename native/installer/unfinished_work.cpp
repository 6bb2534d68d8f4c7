#include "installer/unfinished_work.h"

#include "installer/discovery_index.h"
#include "installer/host_paths.h"
#include "installer/tree_steps.h"

#include "maintenance/group/account_recovery.h"
#include "maintenance/group/stale_hand_overs.h"
#include "shared/journal/backup_retention.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"

#include <memory>
#include <string>

namespace orvane_setup {

namespace fs = std::filesystem;
using orvane_win_security::TrustedInstallTree;

InterruptedWork recoverUnfinishedWork(const fs::path& root, const std::function<void()>& beforeOwnChange,
                                      const std::function<void()>& restoring) {
    auto tree = std::make_shared<TrustedInstallTree>(root, true, TrustedInstallTree::Access::write);
    if (!tree->rootExists())
        return {};
    InterruptedWork found = findInterruptedWork(root);
    StepHooks hooks;
    hooks.beforeOwnChange = beforeOwnChange;
    hooks.afterReplace = [restoring](const fs::path& source) {
        if (restoring && source.filename().string().starts_with("restore-"))
            restoring();
    };
    const TreeSteps steps = bindTree(tree, hooks);
    tree->recheck = [root, beforeOwnChange](const fs::path& path) {
        if (beforeOwnChange && ownPath(root, path))
            beforeOwnChange();
    };
    try {
        found.uninstallFinished = orvane_install::recoverAccountTransactions(root, steps.guard, steps.ops, steps.flush,
                                                                             tree->receiptProof(), {});
    } catch (const std::exception& failure) {
        throw WinError("上一次安装或卸载没有完成，安装器无法安全地把它恢复原状，已原样保留，没有改动。\r\n（详情：" +
                       std::string(failure.what()) + "）");
    }
    return found;
}

size_t clearEndedMaintenanceCopies() {
    try {
        const fs::path root = orvane_standard::installRoot();
        auto tree = std::make_shared<TrustedInstallTree>(root, true, TrustedInstallTree::Access::write);
        if (!tree->rootExists())
            return 0;
        const TreeSteps steps = bindTree(tree, {});
        return orvane_install::clearEndedHandOvers(root, steps.guard, steps.ops, steps.flush).deleted;
    } catch (const std::exception&) {
        // A folder that cannot be pinned is left to the install or uninstall, which names why.
        return 0;
    }
}

namespace {

bool holdsCutOffDelete(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (orvane_install::journal::discarded(it->path()))
            return true;
    return false;
}

} // namespace

bool finishCutOffDeletes(const Environment& env) {
    try {
        const fs::path root = orvane_standard::installRoot();
        auto tree = std::make_shared<TrustedInstallTree>(root, true, TrustedInstallTree::Access::write);
        if (!tree->rootExists() || !holdsCutOffDelete(root))
            return false;
        const TreeSteps steps = bindTree(tree, {});
        orvane_install::journal::sweepDiscarded(root, steps.guard, steps.ops, steps.flush);
        orvane_install::journal::removeEmptyFolders(root, steps.ops);
        std::error_code error;
        const fs::path receipt = root / std::string(orvane_install::receiptTarget);
        if (!fs::exists(fs::symlink_status(receipt, error)))
            removeFinishedUninstallTraces(env);
        return true;
    } catch (const std::exception&) {
        // A folder that cannot be pinned is left to the install or uninstall, which names why.
        return false;
    }
}

} // namespace orvane_setup
