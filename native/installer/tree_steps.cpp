// The journal's file steps bound to a pinned install tree.
#include "installer/tree_steps.h"

#include "maintenance/care/tree_binding.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/journal/journal_record.h"
#include "shared/ledger/read_bytes.h"

namespace orvane_setup {

namespace fs = std::filesystem;
using orvane_win_security::TrustedInstallTree;

bool ownPath(const fs::path& root, const fs::path& path) {
    return orvane_install::journal::allowed(path.lexically_relative(root));
}

TreeSteps bindTree(const std::shared_ptr<TrustedInstallTree>& tree, const StepHooks& hooks) {
    TreeSteps steps;
    steps.guard = [tree](const fs::path& path) {
        orvane_maintenance_platform::guardPath(path);
        tree->inspectExisting(path);
    };
    steps.flush = [tree](const fs::path& path) { tree->flushDurable(path); };
    steps.ops.prepareParents = [tree](const fs::path& directory) { tree->prepareParents(directory); };
    steps.ops.createBackupDirectory = [tree](const fs::path& path) { tree->createPrivateDirectory(path); };
    steps.ops.write = [tree, hooks](const fs::path& path, const orvane_install::Bytes& bytes) {
        tree->writeNew(path, bytes);
        if (hooks.afterWrite)
            hooks.afterWrite(path);
    };
    steps.ops.writeAs = [tree, hooks](const fs::path& path, const orvane_install::Bytes& bytes,
                                      orvane_install::FileMode mode) {
        tree->writeNew(path, bytes, mode);
        if (hooks.afterWrite)
            hooks.afterWrite(path);
    };
    steps.ops.replace = [tree, hooks](const fs::path& source, const fs::path& target) {
        if (hooks.beforeOwnChange && ownPath(tree->root(), target))
            hooks.beforeOwnChange();
        if (hooks.beforeReplace)
            hooks.beforeReplace(source);
        tree->replace(source, target);
        if (hooks.afterReplace)
            hooks.afterReplace(source);
    };
    steps.ops.remove = [tree, hooks](const fs::path& path) {
        if (hooks.beforeEveryRemove)
            hooks.beforeEveryRemove();
        else if (hooks.beforeOwnChange && ownPath(tree->root(), path))
            hooks.beforeOwnChange();
        tree->remove(path);
    };
    steps.ops.availableBytes = [tree](const fs::path&) { return tree->availableBytes(); };
    steps.ops.discardFolder = [tree](const fs::path& folder, const fs::path& discarded) {
        tree->discardFolder(folder, discarded);
    };
    steps.ops.removeEmptyFolder = [tree](const fs::path& folder) { return tree->removeEmptyFolder(folder); };
    return steps;
}

std::string journalPhase(const fs::path& backup, const orvane_install::PathGuard& guard) {
    const fs::path record = backup / "TRANSACTION.json";
    guard(record);
    if (!orvane_install::journal::anyObjectAt(record))
        return "no_record";
    const nlohmann::json parsed = orvane_install::journal::parse(orvane_install::readBytes(record));
    return parsed.at("phase").get<std::string>();
}

} // namespace orvane_setup
