#pragma once
// The maintenance program's binding of the group uninstall to protected trees: the journal's
// file-mutation steps, check and flush callbacks bound to one pinned tree, the resolver that opens
// such a tree for a root named by a group record, and the elevation-and-closure gate that runs
// between steps.

#include "maintenance/group/account_recovery.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace orvane_win_security {
class TrustedInstallTree;
}

namespace orvane_maintenance_platform {

// Refuses a path any existing component of which is a symbolic link, with the refusal naming that
// component (link_refusal.h).
void guardPath(const std::filesystem::path& path);

} // namespace orvane_maintenance_platform

namespace orvane_care {

// The journal's five steps bound to the tree; replace and remove of a whitelisted target (payload,
// receipt, epoch) first require that no OBS runs.
orvane_install::MutationOps secureOps(const std::shared_ptr<orvane_win_security::TrustedInstallTree>& tree);
// The path guard, then the tree's inspection of the existing path.
orvane_install::PathGuard treeGuard(const std::shared_ptr<orvane_win_security::TrustedInstallTree>& tree);
orvane_install::FlushStep treeFlush(const std::shared_ptr<orvane_win_security::TrustedInstallTree>& tree);

// The elevation-and-closure gate over these roots: "本程序的运行身份已变化…" when the process no longer runs as the
// user who started it, then the OBS check and the maintenance-helper check of the roots (this process excluded).
void elevationGate(const std::vector<std::filesystem::path>& roots);

} // namespace orvane_care

namespace orvane_install {

// The group resolver of the maintenance program: only the standard plug-in folder, only while no
// OBS and no other maintenance program of it runs, through a newly pinned writable tree whose
// retries re-check that OBS stays closed.
GroupResolver windowsAccountRecovery();

} // namespace orvane_install
