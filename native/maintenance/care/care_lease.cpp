// Root leases, their inspection and safe recovery, and the wait for OBS to close.
#include "maintenance/care/care_lease.h"

#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/account_recovery.h"
#include "platform/known_folders.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/standard_folder.h"
#include "shared/maintenance/installation_traces.h"
#include "shared/ownership/inspect_ownership.h"

#include <stdexcept>

namespace orvane_care {

namespace fs = std::filesystem;
using orvane_win_security::TrustedInstallTree;
using platform_qt::BoxAnswer;

// Builds the lease through which a root is read and changed: open the tree, take the proof from
// it, inspect, and only for an unproved root offer recovery and inspect again. guard(), flush()
// and ops() all come from the one shared tree, which must exist before the first inspection.
// inspectRoots drops a lease whose recovery ran and starts afresh, so the lease it returns was
// verified without one. waitForObsClosed holds recovery back until the closed check passes.
Lease::Lease(const fs::path& root, const orvane_helper::Presenter& presenter)
    : root_(root), tree_(std::make_shared<TrustedInstallTree>(root, false, TrustedInstallTree::Access::write)),
      proof_(tree_->receiptProof()) {
    ownership_ = orvane_install::inspectOwnership(root_, guard(), &proof_);
    if (ownership_.verified)
        return;
    platform_qt::BoxStyle style;
    style.icon = platform_qt::BoxIcon::Warning;
    style.buttons = platform_qt::BoxButtons::YesNo;
    style.secondDefault = true;
    const std::string offer = "安装记录可能停在上一次被打断的安装或卸载中。可先按它留下的事务记录恢复；这不会开始新的"
                              "卸载，也不会覆盖认不出的文件。\r\n\r\n" +
                              root_.string() + "\r\n请正常关闭所有OBS。确认尝试安全恢复？";
    // A refused offer skips the wait for OBS. Either refusal throws out of the constructor, so no
    // lease on an unproved root comes to exist.
    if (presenter({offer, careCaption, style}) != BoxAnswer::Yes || !waitForObsClosed(presenter))
        throw std::runtime_error("未确认安全恢复，插件未继续修改");
    // Checked once more directly before files change, now without a box: an OBS started since the
    // wait ends the recovery with an exception.
    orvane_maintenance_platform::requireClosed();
    // The installation traces go only when the recovery returns true; otherwise they stay.
    if (orvane_install::recoverAccountTransactions(root_, guard(), ops(), flush(), proof_,
                                                   orvane_install::windowsAccountRecovery()))
        orvane_traces::removeInstallationTraces(orvane_traces::defaultIndexFile(), platform_folders::userConfigHome());
    reinspect();
    recoveryRan_ = true;
    if (!ownership_.verified)
        throw std::runtime_error(root_.string() + "\n" + ownership_.reason);
}

orvane_install::PathGuard Lease::guard() const {
    return treeGuard(tree_);
}

orvane_install::FlushStep Lease::flush() const {
    return treeFlush(tree_);
}

orvane_install::MutationOps Lease::ops() const {
    return secureOps(tree_);
}

void Lease::reinspect() {
    ownership_ = orvane_install::inspectOwnership(root_, guard(), &proof_);
}

Leases inspectRoots(const fs::path& root, const orvane_helper::Presenter& presenter, int depth) {
    // Depths 0 to 16 make one lease each, so the seventeenth recovery in a row leads here and
    // throws.
    if (depth > 16)
        throw std::runtime_error("恢复后的安装集合持续变化，维护已停止");
    orvane_standard::requireRoot(root);
    auto lease = std::make_unique<Lease>(root, presenter);
    if (lease->recoveryRan()) {
        // Released first, so that the next lease does not open the root while this one still holds
        // it.
        lease.reset();
        return inspectRoots(root, presenter, depth + 1);
    }
    Leases leases;
    leases.push_back(std::move(lease));
    return leases;
}

bool waitForObsClosed(const orvane_helper::Presenter& presenter) {
    for (;;) {
        try {
            orvane_maintenance_platform::requireClosed();
            return true;
        } catch (const std::exception& e) {
            // Any std::exception from the check counts as OBS not being closed, and its message
            // goes into the box. An answer other than Retry, NotShown included, ends the loop.
            platform_qt::BoxStyle style;
            style.icon = platform_qt::BoxIcon::Information;
            style.buttons = platform_qt::BoxButtons::RetryCancel;
            const std::string text =
                std::string("请正常关闭所有 OBS 后点击“重试”；维护窗口会独立保留。\r\n\r\n") +
                e.what();
            if (presenter({text, careCaption, style}) != BoxAnswer::Retry)
                return false;
        }
    }
}

std::string approvedRoots(const Leases& leases) {
    std::vector<InspectedRoot> roots;
    for (const auto& lease : leases)
        roots.push_back({lease->root(), lease->ownership()});
    return orvane_care::approvedRoots(roots);
}

} // namespace orvane_care
