#pragma once
// The group uninstall: the recorded files of 1 to 16 install roots removed as one all-or-nothing
// group. Every root is backed up and journaled first, one durable group record carries the
// decision, files are deleted only once every root is prepared, and any failure returns every
// root to its original files.

#include "maintenance/group/account_recovery.h"
#include "maintenance/group/account_removal.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane_install {

struct MaintenanceRoot {
    std::filesystem::path root;   // absolute, lexically normal
    std::filesystem::path backup; // a new folder directly inside root, "orvane-color-backup-..."
    PathGuard guard;
    MutationOps ops;
    const TrustedReceiptProof* proof = nullptr; // refused when null
    FlushStep flush;                            // refused when empty
};

struct MaintenanceRootResult {
    std::filesystem::path root;
    std::filesystem::path backup;
    bool removed = false;
    bool originalsKept = true; // false when the rollback after a failure did not complete
    std::string detail;        // failure text and outcome notes, UTF-8
};

struct MaintenanceResult {
    bool successful = false;
    bool originalsKept = true;
    std::string message; // the failure that stopped the group, UTF-8
    std::vector<MaintenanceRootResult> roots;
};

// Never raises a standard exception: every failure is reported in the result. The step gate is
// required; the commit gate and the resolver may be empty (the driver then resolves the group's
// roots from the list itself).
MaintenanceResult uninstallMany(const std::vector<MaintenanceRoot>& roots, const StepGate& stepGate,
                                const StepGate& commitGate, const GroupResolver& resolver);

} // namespace orvane_install
