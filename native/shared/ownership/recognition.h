#pragma once
// Questions answered from ownership records: which receipts predate the larger payload, which
// recognised installations this installer may uninstall, whether two inspections saw the same
// installation, and whether a transaction is about to back up exactly the confirmed old state.

#include "shared/ownership/ownership.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_install {

// Whether the recorded installation is one of this system's published releases, proved by its
// files: first the repair route on the recorded digests, then every payload row present and the
// present files' manifest among the version's published manifests, or (for the release this
// build ships) every present file equal to the current release identity.
bool replayOwnershipMatches(const Ownership& ownership);

// The repair route: receipt and epoch present and the recorded digests alone prove the release,
// so an installation with missing payload files can still be repaired or removed.
bool recordedKnownRepair(const Ownership& ownership);

// The payload manifest digest of the recorded digests of rows 0 to recordedCount - 1.
std::string recordedManifest(const Ownership& ownership);

// The receipt names the release this build ships and records exactly its digests for every row.
bool currentReleaseRecorded(const Ownership& ownership);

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

// The same for a transaction of entryCount entries: a removal lists only the files present.
void checkReplayBackupInputs(const std::filesystem::path& root, const TrustedReceiptProof& proof,
                             const Ownership& confirmed, const nlohmann::json& entries, size_t entryCount);

} // namespace orvane_install
