#pragma once
// What an install root was found to hold: the ownership record filled by the inspection, and
// the walk that refuses any file or folder the ledger does not know.

#include "shared/ledger/receipt_proof.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_install {

struct Ownership {
    bool verified = false;                    // the inspection succeeded
    bool receiptPresent = false;              // data/install-receipt.json exists
    uint64_t recordedCount = 0;               // target rows the receipt must list
    std::string version;                      // the receipt's "version"
    std::string reason;                       // the failure text when not verified
    std::string receiptDigest;                // SHA-256 of the receipt's bytes
    std::vector<bool> present;                // per target row: the file exists
    std::vector<std::string> presentDigests;  // per target row: SHA-256 of the file, empty when absent
    std::vector<std::string> recordedDigests; // per target row: the receipt's digest below recordedCount
    bool epochPresent = false;                // data/installation-epoch.json exists
    std::string epochId;                      // the epoch id
    std::string epochDigest;                  // SHA-256 of the epoch file's bytes
};

// At most this many entries below a root are examined.
inline constexpr size_t contentsWalkLimit = 512;

// Throws when the root holds anything but the target files, the two record files, their folders
// and top-level backup folders (which are not entered). Every examined path goes through
// proof.inspect first. A missing root passes.
void verifyReplayContents(const std::filesystem::path& root, const TrustedReceiptProof& proof);

} // namespace orvane_install
