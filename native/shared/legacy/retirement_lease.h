#pragma once
// The lease on an existing standard plug-in folder of an earlier release: the folder and every
// folder above it pinned by handles, its contents classified, and the whole folder renamed aside
// in its parent to a unique name (and back if the install fails). Nothing is ever deleted.

#include "shared/ledger/classification.h"
#include "shared/legacy/module_lease.h"
#include "shared/legacy/pinned_chain.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane_retire {

class TreeLease {
public:
    // As Lease::mutationAllowed; the installer keeps the default.
    std::function<bool()> mutationAllowed;
    // Set by the caller once it has decided that an unrecognised folder may be moved aside.
    bool retireUnknown = false;

    TreeLease();

    // Pins and classifies the folder. A folder (or a folder above it) that does not exist leaves
    // the lease prepared with verdict kind 0.
    void prepare(const std::filesystem::path& folder, bool mutate, Catalog catalog);
    Access access() const;
    void verify() const;
    void requireMutation() const;
    // Moves the folder to a fresh retired name; nothing when already retired.
    void retire(const orvane_legacy::BeforeRename& check, Catalog catalog,
                const orvane_legacy::RenameRecord& record = {});
    // True when the folder is (again) at its original name; false when that place is taken and
    // the folder stays at its retired name.
    bool restore(const orvane_legacy::BeforeRename& check, const orvane_legacy::RenameRecord& record = {});
    bool originalAbsent() const;

    const Verdict& verdict() const { return verdict_; }
    bool retired() const { return retired_; }
    const std::string& epochId() const { return epochId_; }
    const std::string& original() const { return original_; }
    const std::string& currentName() const { return current_; }
    // The parent folder's path and the folder's own identity, for the caller's journal.
    const std::string& parentPath() const { return ancestors_.back().path; }
    const orvane_legacy::detail::Identity& identity() const { return identity_; }

    // "orvane-prismo-norlite-disabled-<local date-time>-<ms>-<pid>-<serial>".
    static std::string backupName();

private:
    std::vector<orvane_legacy::detail::Directory> ancestors_; // "/" down to the parent
    platform_files::File folder_;
    orvane_legacy::detail::Identity identity_;
    std::string original_;
    std::string originalName_;
    std::string current_; // the folder's name in its parent now
    Verdict verdict_;
    std::string epochId_;
    bool prepared_ = false;
    bool mutate_ = false;
    bool retired_ = false;

    int parentFd() const { return ancestors_.back().handle.fd(); }
    void renameTo(const std::string& name, const orvane_legacy::BeforeRename& check);
};

} // namespace orvane_retire
