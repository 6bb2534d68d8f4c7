#pragma once
// Root leases: everything the maintenance program reads or changes inside an installation root
// goes through a pinned, writable protected tree whose inspection proves the installation. A root
// whose records do not prove it is offered the safe recovery first; after any recovery the root is
// inspected again from the start.

#include "maintenance/boxes/helper_box.h"
#include "maintenance/care/care_texts.h"
#include "shared/ownership/ownership.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace orvane_win_security {
class TrustedInstallTree;
}

namespace orvane_care {

class Lease {
public:
    // Pins and inspects the root; offers the safe recovery when the records do not prove it.
    Lease(const std::filesystem::path& root, const orvane_helper::Presenter& presenter);
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const std::filesystem::path& root() const { return root_; }
    orvane_win_security::TrustedInstallTree& tree() const { return *tree_; }
    orvane_install::PathGuard guard() const;
    orvane_install::FlushStep flush() const;
    orvane_install::MutationOps ops() const;
    const orvane_install::TrustedReceiptProof& proof() const { return proof_; }
    const orvane_install::Ownership& ownership() const { return ownership_; }
    bool recoveryRan() const { return recoveryRan_; }
    // Inspects the root again (after the recovery of the hand-over).
    void reinspect();

private:
    std::filesystem::path root_;
    std::shared_ptr<orvane_win_security::TrustedInstallTree> tree_;
    orvane_install::TrustedReceiptProof proof_;
    orvane_install::Ownership ownership_;
    bool recoveryRan_ = false;
};

using Leases = std::vector<std::unique_ptr<Lease>>;

// The standard root's lease, inspected without a pending recovery (at most 17 leases are made).
Leases inspectRoots(const std::filesystem::path& root, const orvane_helper::Presenter& presenter, int depth = 0);

// True once no OBS runs; false when the user cancels the Retry/Cancel box.
bool waitForObsClosed(const orvane_helper::Presenter& presenter);

// The approval record of the leases as they were last inspected.
std::string approvedRoots(const Leases& leases);

} // namespace orvane_care
