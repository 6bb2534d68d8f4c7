#pragma once
// One root's part of a group uninstall: the preparation that backs up every recorded file and
// journals it as "prepared", and the deletion that removes the files of a prepared root.

#include "shared/journal/mutation_ops.h"
#include "shared/ledger/receipt_proof.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace orvane_install {

// Raises to stop the work before the next step.
using StepGate = std::function<void()>;

inline constexpr uint64_t rootBackupBound = 536'870'912; // all files of one root together

// Inspects the root, reads every recorded file, creates the backup folder, journals the removal
// and copies every original into it. Returns the root's group entry {root, backup, manifest, entries}.
nlohmann::json prepareAccountRemoval(const std::filesystem::path& root, const std::filesystem::path& backup,
                                     const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                                     const TrustedReceiptProof& proof);

// Deletes the files of a prepared root, payload first, records last, journaling before each one.
void commitPreparedAccountRemoval(const nlohmann::json& entry, const PathGuard& guard, const MutationOps& ops,
                                  const FlushStep& flush, const StepGate& gate);

} // namespace orvane_install
