#pragma once
// The journal's file steps bound to one pinned install tree, shared by the install and the
// uninstall: the guard (the path check, then the tree's inspection), the flush, and the mutation
// steps with the caller's re-check before a change of the installation's own files.

#include "shared/journal/mutation_ops.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace orvane_win_security {
class TrustedInstallTree;
}

namespace orvane_setup {

struct TreeSteps {
    orvane_install::PathGuard guard;
    orvane_install::FlushStep flush;
    orvane_install::MutationOps ops;
};

// Hooks run around the steps. `beforeOwnChange` runs before a replace or remove of a path the
// journal allows (an installation file); `afterWrite` and `beforeReplace`/`afterReplace` let the
// install count its progress.
struct StepHooks {
    std::function<void()> beforeOwnChange;
    std::function<void()> beforeEveryRemove; // the uninstall re-checks before every remove
    std::function<void(const std::filesystem::path&)> afterWrite;
    std::function<void(const std::filesystem::path& source)> beforeReplace;
    std::function<void(const std::filesystem::path& source)> afterReplace;
};

// Whether the path, relative to the root, is one the journal may change.
bool ownPath(const std::filesystem::path& root, const std::filesystem::path& path);

TreeSteps bindTree(const std::shared_ptr<orvane_win_security::TrustedInstallTree>& tree, const StepHooks& hooks);

// The phase of a transaction record in a backup folder; "no_record" when nothing is there.
std::string journalPhase(const std::filesystem::path& backup, const orvane_install::PathGuard& guard);

} // namespace orvane_setup
