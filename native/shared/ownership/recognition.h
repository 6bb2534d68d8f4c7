#pragma once
// Questions answered from ownership records: which receipts predate the larger payload, which
// recognised installations this installer may uninstall, whether two inspections saw the same
// installation, and whether a transaction is about to back up exactly the confirmed old state.

#include "shared/ownership/ownership.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace orvane_install {

// A version from 4.5 up to 4.7.2: "4.", a minor of one to three digits (at least 5), ".", and at
// least one digit of the patch (at most four are read; anything after them is not examined).
bool receiptBeforeDirectML(std::string_view version);

// A verified installation with receipt and epoch, of a release this installer uninstalls.
bool canRemoveReplayAccount(const Ownership& ownership);

// Both verified and equal in everything that identifies the installation's files.
bool sameReplaySnapshot(const Ownership& confirmed, const Ownership& current);

// The journal's entries must name every target row, the epoch and the receipt once each, with
// exactly the old state of the confirmed inspection; the root must still hold only known entries.
void checkReplayBackupInputs(const std::filesystem::path& root, const TrustedReceiptProof& proof,
                             const Ownership& confirmed, const nlohmann::json& entries);

} // namespace orvane_install
