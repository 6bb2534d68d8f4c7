// The recorded uninstall: every present file of a proved, removable installation, the receipt
// and the epoch included, removed as one journaled transaction with its backups kept.
#include "shared/ownership/recorded_account.h"

#include "shared/journal/transaction.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"

#include <stdexcept>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// The removal list (present rows, then the receipt, then the epoch) and its manifest text.
struct Removal {
    std::vector<fs::path> paths;
    std::string manifest = "norlite.uninstall.v1\n";
};

Removal removalOf(const Ownership& inspection) {
    Removal removal;
    for (size_t row = 0; row < targets.size(); ++row) {
        if (!inspection.present[row])
            continue;
        removal.paths.push_back(targetPath(row));
        removal.manifest += std::string(targets[row].path) + " " + inspection.presentDigests[row] + "\n";
    }
    if (inspection.receiptPresent) {
        removal.paths.emplace_back(std::string(receiptTarget));
        removal.manifest += inspection.receiptDigest;
    }
    if (inspection.epochPresent) {
        removal.paths.emplace_back(std::string(epochTarget));
        removal.manifest += inspection.epochDigest;
    }
    return removal;
}

journal::Outcome uninstall(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
                           const FlushStep& flush, const TrustedReceiptProof& proof, const Ownership* confirmed) {
    const Ownership first = inspectOwnership(root, guard, &proof);
    if (!first.verified)
        throw std::runtime_error(first.reason);
    if (!confirmed || !canRemoveReplayAccount(first) || !sameReplaySnapshot(*confirmed, first))
        throw std::runtime_error("这份安装记录是 V" + first.version + "，不在本安装器可卸载的范围内。");
    const Removal removal = removalOf(first);
    if (removal.paths.empty())
        return {true, true, ""};
    journal::TransactionChecks checks;
    // Only the present files are removed, so the journal lists exactly those.
    checks.beforeBackup = [&](const nlohmann::json& entries) {
        checkReplayBackupInputs(root, proof, first, entries, removal.paths.size());
    };
    return journal::remove(root, backup, removal.paths, guard, ops, flush, sha256(removal.manifest), checks);
}

} // namespace

journal::Outcome uninstallAccountRecorded(const fs::path& root, const fs::path& backup, const PathGuard& guard,
                                          const MutationOps& ops, const FlushStep& flush,
                                          const TrustedReceiptProof& proof, const Ownership* confirmed) {
    try {
        return uninstall(root, backup, guard, ops, flush, proof, confirmed);
    } catch (const std::exception& error) {
        return {false, true, error.what()};
    }
}

} // namespace orvane_install
