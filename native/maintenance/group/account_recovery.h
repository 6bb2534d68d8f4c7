#pragma once
// Recovery of interrupted work under an install root before new work touches it: groups of an
// uninstall are verified when already final and otherwise rolled back as a whole, last root
// first; a lone transaction that did not finish is rolled back to its original files. Never
// completes unfinished work forward.

#include "shared/journal/mutation_ops.h"
#include "shared/ledger/receipt_proof.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace orvane_win_security {
class TrustedInstallTree;
}

namespace orvane_install {

// What a group resolver offers for one root: its callbacks and steps, bound to a protected view.
struct AccountRecoveryRoot {
    std::filesystem::path root;
    PathGuard guard;
    MutationOps ops;
    FlushStep flush;
    std::shared_ptr<TrustedReceiptProof> proof; // required
    // Keeps the pinned tree alive as long as the callbacks that use it; may be empty.
    std::shared_ptr<orvane_win_security::TrustedInstallTree> tree;
};

// Gives the protected view of a root named by a group record; raises when it cannot.
using GroupResolver = std::function<AccountRecoveryRoot(const std::filesystem::path& root)>;

// At most this many backup folders are scanned in one root.
inline constexpr size_t maxBackupFolders = 128;

// Scans the root's backup folders: groups first, then lone transactions; then deletes the folders
// of finished rollbacks and of hand-overs whose programs have ended, finishes a committed
// uninstall cut off before it deleted its backups (over every root of its group), and deletes the
// installation's folders left empty and the root when nothing is left in it. An empty resolver is replaced by one that
// offers this call's own callbacks for any root the proof accepts. True when such an uninstall
// was finished: what it left outside the root is the caller's to remove.
bool recoverAccountTransactions(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                                const FlushStep& flush, const TrustedReceiptProof& proof,
                                const GroupResolver& resolver);

// Checks every root of a persisted group, then leaves a final group as it is (verify: proves the
// final state of every file) or rolls the whole group back. Nothing is written before every root
// passed its checks. Returns the group's decision afterwards: committed or rolled back.
std::string recoverRemovalGroup(const nlohmann::json& record, const GroupResolver& resolver, bool verify);

} // namespace orvane_install
