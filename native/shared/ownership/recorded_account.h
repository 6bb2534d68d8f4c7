#pragma once
// The recorded install and uninstall: a whole installation written or removed as one journaled
// transaction, only over an installation that ownership inspection proves and that is exactly the
// one the user confirmed, re-checked while the transaction runs.

#include "shared/journal/journal_record.h"
#include "shared/ledger/bytes.h"
#include "shared/ownership/ownership.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane_install {

// Asked for a new installation epoch id (32 lowercase hexadecimal digits) when the root has none.
using EpochIdSource = std::function<std::string()>;

// Writes every payload row, the epoch and a schema 4 receipt. `confirmed` is the inspection the
// user was shown; null always refuses. updateSequence 0 with an empty updateManifest means the
// install is not bound to an update. Never throws.
journal::Outcome installAccountRecorded(const std::filesystem::path& root, const std::filesystem::path& backup,
                                        const std::vector<Bytes>& payload, const PathGuard& guard,
                                        const MutationOps& ops, const FlushStep& flush,
                                        const TrustedReceiptProof& proof, const EpochIdSource& newEpochId,
                                        int64_t updateSequence, const std::string& updateManifest,
                                        const Ownership* confirmed);

// Raises the disk-full refusal when the root's volume lacks the room the install of this payload
// needs (its files staged, and a copy of every file they replace), before anything is written.
void requireInstallRoom(const std::filesystem::path& root, const std::vector<Bytes>& payload, const PathGuard& guard,
                        const MutationOps& ops);

// Removes every present file of a verified, removable installation, receipt and epoch included.
// Never throws.
journal::Outcome uninstallAccountRecorded(const std::filesystem::path& root, const std::filesystem::path& backup,
                                          const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                                          const TrustedReceiptProof& proof, const Ownership* confirmed);

} // namespace orvane_install
