#pragma once
// A scratch install root for the ownership tests: the journal fixture's recording callbacks, a
// proof that accepts every path, this build's payload, and helpers that install it as a recorded
// installation and edit its receipt.

#include "shared/journal/journal_record.h"
#include "shared/ownership/ownership.h"

#include "journal_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::test {

inline const std::string kEpochId = "0123456789abcdef0123456789abcdef";

struct OwnershipFixture : JournalFixture {
    orvane_install::TrustedReceiptProof proof{[](const std::filesystem::path&) {}};
    int backups = 0;

    // This build's payload, read once per process.
    static const std::vector<orvane_install::Bytes>& payload();

    orvane_install::Ownership inspect();
    // A fresh backup folder name inside the root for the next transaction.
    std::filesystem::path nextBackup();
    // The recorded install of this build's payload over what the root holds now, confirmed by a
    // fresh inspection; a new epoch gets kEpochId.
    orvane_install::journal::Outcome install(int64_t updateSequence = 0, const std::string& updateManifest = "");

    std::filesystem::path receiptPath() const;
    std::filesystem::path epochPath() const;
    nlohmann::json receipt() const;
    // Writes the receipt pretty-printed as the installer does.
    void writeReceipt(const nlohmann::json& receipt) const;

    // Runs the work in a child process with the steps that also delete backup folders, and ends
    // the process at its first file step once `folder`'s journal records the commit: before any
    // backup folder was deleted. True when the process ended there.
    bool endAfterCommit(const std::filesystem::path& folder,
                        const std::function<bool(const orvane_install::MutationOps&)>& work);
    // The recorded uninstall into `folder`, ended that way.
    bool uninstallEndedAfterCommit(const std::filesystem::path& folder);
};

} // namespace orvane::test
