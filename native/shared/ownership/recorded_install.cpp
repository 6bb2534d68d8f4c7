// The recorded install: every payload row, the installation epoch and the schema 4 receipt written
// as one journaled transaction over a proved, confirmed installation, with a commit check that
// proves the new installation before it is marked committed.
#include "shared/ownership/recorded_account.h"

#include "shared/journal/transaction.h"
#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_manifest.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"
#include "shared/release/payload_identity.h"
#include "shared/release/release_identity.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// Installs a payload in one transaction, refusing by exception until the outermost function turns
// the exception into an outcome. The root is inspected first and compared with what the user
// confirmed, then the epoch, update binding and receipt texts are built in memory. A second
// inspection must match the first before the transaction starts. Two callbacks tie the transaction
// to that state: one compares the journal with the first inspection, the other inspects the
// written files against the texts built here.
[[noreturn]] void refuse(const char* message) {
    throw std::runtime_error(message);
}

struct UpdateBinding {
    int64_t sequence = 0;
    std::string manifest;
};

// Ownership carries no update fields, so the receipt is read from disk again; malformed JSON
// throws.
nlohmann::json recordedReceipt(const fs::path& root) {
    return nlohmann::json::parse(textOf(readBytes(root / fs::path(std::string(receiptTarget)))));
}

// The given binding checked against, and completed from, the receipt on disk.
UpdateBinding updateBinding(const fs::path& root, const Ownership& inspection, int64_t sequence, std::string manifest) {
    if (inspection.receiptPresent) {
        const nlohmann::json receipt = recordedReceipt(root);
        // A receipt without an update_sequence counts as sequence 0, meaning no update was bound.
        const int64_t recorded = receipt.contains("update_sequence") ? receipt["update_sequence"].get<int64_t>() : 0;
        // A given sequence must exceed the recorded one: with 7 on disk, 7 is refused and 8
        // passes, while 0 skips this test and becomes 7 below.
        if (sequence >= 1 && sequence <= recorded)
            refuse("更新序号未递增");
        if (sequence == 0)
            sequence = recorded;
        // An install that inherits the recorded sequence also inherits its manifest, so the pair
        // stays together. at() throws if the receipt has no manifest.
        if (sequence >= 1 && manifest.empty())
            manifest = receipt.at("update_manifest").get<std::string>();
    }
    // Sequence 0 is valid only with an empty manifest; that pair is returned as it is and marks an
    // unbound install.
    if (sequence < 0 || (sequence == 0 && !manifest.empty()))
        refuse("更新安装绑定无效");
    if (sequence != 0 && !isLowerHex(manifest, 64))
        refuse("更新安装绑定无效");
    return {sequence, manifest};
}

std::string receiptText(const fs::path& root, const fs::path& backup, const std::vector<Bytes>& payload,
                        const std::string& epochId, const UpdateBinding& binding) {
    nlohmann::json receipt =
        nlohmann::json::parse(textOf(makeReceipt(root, backup, payload, currentReleaseIdentity().version)));
    // These fields are set over the output of makeReceipt. The final text, newline included, is
    // what gets written and later hashed, so it must not be rebuilt with other formatting.
    receipt["schema"] = 4;
    receipt["installation_epoch"] = epochId;
    receipt["update_sequence"] = binding.sequence;
    receipt["update_manifest"] = binding.manifest;
    return receipt.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
}

// Version and recorded count are left out because both come from the receipt, whose digest is
// compared.
bool sameFiles(const Ownership& a, const Ownership& b) {
    return a.verified && b.verified && a.present == b.present && a.presentDigests == b.presentDigests &&
           a.receiptDigest == b.receiptDigest && a.epochDigest == b.epochDigest;
}

// The payload rows as transaction targets; a row shipped as no file (an empty entry) leaves no file
// at its path.
void addPayload(const std::vector<Bytes>& payload, std::vector<fs::path>& paths,
                std::vector<std::optional<Bytes>>& contents) {
    // Paths and contents are parallel lists: each push to one needs a push to the other, in the
    // same order.
    for (size_t row = 0; row < targets.size() && row < payload.size(); ++row) {
        paths.push_back(targetPath(row));
        contents.push_back(payload[row].empty() ? std::nullopt : std::optional<Bytes>(payload[row]));
    }
}

journal::Outcome install(const fs::path& root, const fs::path& backup, const std::vector<Bytes>& payload,
                         const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                         const TrustedReceiptProof& proof, const EpochIdSource& newEpochId, int64_t updateSequence,
                         const std::string& updateManifest, const Ownership* confirmed) {
    // The payload is validated before the root is inspected, so a wrong payload is refused without
    // looking at the installation.
    validateCurrentPayloadIdentity(payload);
    const Ownership first = inspectOwnership(root, guard, &proof);
    if (!first.verified)
        throw std::runtime_error(first.reason);
    if (!confirmed || !sameReplaySnapshot(*confirmed, first))
        refuse("已确认的安装目标发生变化，请重新检测后再安装。");

    // An existing epoch id is kept across reinstalls and upgrades; the source is asked only when
    // the root has none. A null source gives an empty id, which the next check refuses.
    const std::string epochId = first.epochPresent ? first.epochId : (newEpochId ? newEpochId() : std::string());
    if (!isLowerHex(epochId, 32))
        refuse("无法生成安全安装代次");
    const std::string epoch = epochText(epochId);
    const UpdateBinding binding = updateBinding(root, first, updateSequence, updateManifest);
    const std::string receipt = receiptText(root, backup, payload, epochId, binding);

    std::vector<fs::path> paths;
    std::vector<std::optional<Bytes>> contents;
    addPayload(payload, paths, contents);
    paths.emplace_back(std::string(epochTarget));
    contents.push_back(bytesOf(epoch));
    paths.emplace_back(std::string(receiptTarget));
    contents.push_back(bytesOf(receipt));

    // The receipt was read again after the first inspection, so this second look also catches a
    // change made between those two reads.
    if (!sameFiles(first, inspectOwnership(root, guard, &proof)))
        refuse("安装目标在事务预检前改变");

    // Both callbacks capture locals by reference, so those must stay alive until transact returns.
    journal::TransactionChecks checks;
    // The default entry count expects every target row plus epoch and receipt, which is why rows
    // without content are still listed above.
    checks.beforeBackup = [&](const nlohmann::json& entries) { checkReplayBackupInputs(root, proof, first, entries); };
    checks.beforeCommit = [&] {
        const Ownership written = inspectOwnership(root, guard, &proof);
        // canRemoveReplayAccount accepts only versions in its own list, so the release this build
        // ships must be added there, or every install is refused at this point. The two digests
        // prove that the files on disk hold exactly the epoch and receipt texts built above.
        if (!canRemoveReplayAccount(written) || written.version != currentReleaseIdentity().version ||
            written.epochId != epochId || written.epochDigest != sha256(epoch) ||
            written.receiptDigest != sha256(receipt))
            refuse("提交前无法核实完整的 V4.9.10 插件、安装记录和代次。");
    };
    // An unbound install has no update manifest, so the transaction is labelled with the digest
    // computed from the payload itself.
    const std::string manifest = binding.manifest.empty() ? payloadManifest(payload) : binding.manifest;
    return journal::transact(root, backup, paths, contents, guard, ops, flush, manifest, checks);
}

} // namespace

// Uses the same row list as the install, without the epoch and receipt. Nothing is caught here, so
// a refusal reaches the caller as an exception.
void requireInstallRoom(const fs::path& root, const std::vector<Bytes>& payload, const PathGuard& guard,
                        const MutationOps& ops) {
    std::vector<fs::path> paths;
    std::vector<std::optional<Bytes>> contents;
    addPayload(payload, paths, contents);
    journal::requireRoom(root, paths, contents, guard, ops);
}

journal::Outcome installAccountRecorded(const fs::path& root, const fs::path& backup, const std::vector<Bytes>& payload,
                                        const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                                        const TrustedReceiptProof& proof, const EpochIdSource& newEpochId,
                                        int64_t updateSequence, const std::string& updateManifest,
                                        const Ownership* confirmed) {
    try {
        return install(root, backup, payload, guard, ops, flush, proof, newEpochId, updateSequence, updateManifest,
                       confirmed);
    } catch (const std::exception& error) {
        // The exception's text becomes the reason the caller reads, so messages thrown anywhere in
        // install should be fit to show.
        return {false, true, error.what()};
    }
}

} // namespace orvane_install
