// The group uninstall's callbacks bound to protected trees, the group resolver and the gate.
#include "maintenance/care/tree_binding.h"

#include "maintenance/care/maintenance_platform.h"
#include "shared/install_tree/helper_guard.h"
#include "shared/install_tree/link_refusal.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/journal/journal_record.h"
#include "shared/ledger/standard_folder.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace orvane_maintenance_platform {

namespace fs = std::filesystem;

// Checks a path from its top downwards: for "/a/b/c" it looks at "/", "/a", "/a/b" and "/a/b/c". A
// link in any folder on the way would redirect the whole path, so looking at the last part alone
// would not do.
void guardPath(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(prefix, error);
        // This test comes before the error test because a missing entry may set the error code
        // too. Nothing can exist below a missing part, so the rest needs no check, and a path
        // still to be created passes.
        if (status.type() == fs::file_type::not_found)
            return;
        if (error)
            throw std::runtime_error("无法检查路径：" + prefix.string());
        if (status.type() == fs::file_type::symlink)
            throw std::runtime_error(orvane_win_security::linkRefusal(prefix));
    }
}

} // namespace orvane_maintenance_platform

namespace orvane_care {

namespace fs = std::filesystem;
using orvane_win_security::TrustedInstallTree;

namespace {

// Whether the target is one of the installation's own files, relative to the tree's root.
bool ownFile(const TrustedInstallTree& tree, const fs::path& target) {
    // The comparison is on the path text alone and doesn't touch the disk, so it works for a
    // target that doesn't exist yet: root "/r" and target "/r/a/b" give "a/b".
    return orvane_install::journal::allowed(target.lexically_relative(tree.root()));
}

} // namespace

// Each callback holds its own share of the tree, so the tree lives as long as any copy of these
// operations. Callers may wrap a callback, as uninstallApproved does with remove, and the checks
// in here still run.
orvane_install::MutationOps secureOps(const std::shared_ptr<TrustedInstallTree>& tree) {
    orvane_install::MutationOps ops;
    ops.prepareParents = [tree](const fs::path& directory) { tree->prepareParents(directory); };
    ops.createBackupDirectory = [tree](const fs::path& path) { tree->createPrivateDirectory(path); };
    ops.write = [tree](const fs::path& path, const orvane_install::Bytes& bytes) { tree->writeNew(path, bytes); };
    ops.writeAs = [tree](const fs::path& path, const orvane_install::Bytes& bytes, orvane_install::FileMode mode) {
        tree->writeNew(path, bytes, mode);
    };
    ops.replace = [tree](const fs::path& staged, const fs::path& target) {
        // OBS is looked for right before each of the installation's own files is exchanged, not
        // once per run. If it starts midway, requireClosed throws before the tree is touched, and
        // this file stays as it was.
        if (ownFile(*tree, target))
            orvane_maintenance_platform::requireClosed();
        tree->replace(staged, target);
    };
    ops.remove = [tree](const fs::path& target) {
        // The same test as for replace, so an installed file isn't deleted while OBS may have it
        // loaded. Targets that ownFile doesn't accept skip the scan of the process list.
        if (ownFile(*tree, target))
            orvane_maintenance_platform::requireClosed();
        tree->remove(target);
    };
    // The path argument is ignored: the tree answers for itself, whichever folder the caller asks
    // about.
    ops.availableBytes = [tree](const fs::path&) { return tree->availableBytes(); };
    ops.discardFolder = [tree](const fs::path& folder, const fs::path& discarded) {
        tree->discardFolder(folder, discarded);
    };
    ops.removeEmptyFolder = [tree](const fs::path& folder) { return tree->removeEmptyFolder(folder); };
    return ops;
}

// The guard reports only by throwing. The walk for links comes first, so the tree inspects a path
// only after no part of it was found to be a link.
orvane_install::PathGuard treeGuard(const std::shared_ptr<TrustedInstallTree>& tree) {
    return [tree](const fs::path& path) {
        orvane_maintenance_platform::guardPath(path);
        tree->inspectExisting(path);
    };
}

orvane_install::FlushStep treeFlush(const std::shared_ptr<TrustedInstallTree>& tree) {
    return [tree](const fs::path& path) { tree->flushDurable(path); };
}

// Keeps no state, so each call looks at the system afresh. The stages call it again between their
// steps because OBS or another helper can start at any moment, and an earlier pass proves nothing
// about the next step.
void elevationGate(const std::vector<fs::path>& roots) {
    if (!orvane_maintenance_platform::elevated())
        throw std::runtime_error("本程序的运行身份已变化（不再是启动它的用户），已停止");
    orvane_maintenance_platform::requireClosed();
    orvane_win_security::requireMaintenanceHelpersClosed(roots, static_cast<uint32_t>(getpid()));
}

} // namespace orvane_care

namespace orvane_install {

// Builds the access to one root on demand. The checks run when the resolver is called for a root,
// not when it is created, and all of them come before the tree is opened for writing; if one
// throws, no tree is opened.
GroupResolver windowsAccountRecovery() {
    return [](const std::filesystem::path& root) {
        orvane_maintenance_platform::requireClosed();
        orvane_standard::requireRoot(root);
        orvane_win_security::requireMaintenanceHelpersClosed({root}, static_cast<uint32_t>(getpid()));
        auto tree = std::make_shared<orvane_win_security::TrustedInstallTree>(
            root, false, orvane_win_security::TrustedInstallTree::Access::write);
        // Captures nothing on purpose of ownership: the tree stores this callback, and a share of
        // the tree inside it would form a cycle that never frees the tree.
        tree->recheck = [](const std::filesystem::path&) { orvane_maintenance_platform::requireClosed(); };
        AccountRecoveryRoot access;
        access.root = root;
        access.guard = orvane_care::treeGuard(tree);
        access.ops = orvane_care::secureOps(tree);
        access.flush = orvane_care::treeFlush(tree);
        access.proof = std::make_shared<TrustedReceiptProof>(tree->receiptProof());
        // Guard, operations and flush step above are bound to this one tree, so they act on the
        // same opened root. The result keeps a share as well, and the tree goes only when the last
        // holder does.
        access.tree = tree;
        return access;
    };
}

} // namespace orvane_install
