#pragma once
// One old copy of the module inside an OBS program folder (obs-plugins/64bit/orvane-prismo.so of
// the old layout), pinned, hashed and disabled by renaming it in place to a unique name, so that
// OBS no longer loads it beside the installed module; restored by renaming it back. Nothing is
// ever deleted or overwritten.

#include "shared/legacy/pinned_chain.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane_legacy {

inline constexpr std::string_view moduleName = "orvane-prismo.so";

// Decides from the module's SHA-256 whether it may be disabled.
using KnownRelease = std::function<bool(const std::string& sha256)>;
// Run immediately before each rename request; throws to stop it.
using BeforeRename = std::function<void()>;
// Told the new name of the module just before it is renamed (for the caller's journal).
using RenameRecord = std::function<void(const std::string& newName)>;

class Lease {
public:
    // The rule that permits renaming inside an OBS program folder: link protection in force, as
    // stored at start and as read now. The installer keeps it.
    std::function<bool()> mutationAllowed;

    Lease();

    // Pins and examines the module. A module that is not there leaves the lease prepared and not
    // present; one the predicate refuses is kind 2 and left untouched.
    void prepare(const std::filesystem::path& obsFolder, const KnownRelease& known, bool mutate);
    void verify() const;
    void requireMutation() const;
    void disable(const BeforeRename& check, const RenameRecord& record = {});
    void renameChecked(const std::string& name, const BeforeRename& check);
    void commit();
    void restore(const BeforeRename& check, const RenameRecord& record = {});

    bool present() const { return present_; }
    bool disabled() const { return disabled_; }
    bool committed() const { return committed_; }
    const std::string& sha256() const { return sha256_; }
    const std::string& pluginDirectory() const { return pluginDirectory_; }
    const std::string& currentName() const { return current_; }

private:
    std::vector<detail::Directory> ancestors_; // "/" down to the plug-in folder
    platform_files::File module_;
    detail::Identity identity_;
    std::string pluginDirectory_;
    std::string current_{moduleName}; // the module's name in the plug-in folder now
    std::string sha256_;
    bool prepared_ = false;
    bool folderPinned_ = false; // the whole chain down to the plug-in folder exists
    bool present_ = false;
    bool disabled_ = false;
    bool committed_ = false;
    bool mutate_ = false;

    int folderFd() const { return ancestors_.back().handle.fd(); }
    void requireOriginalFree(const char* occupied) const;
};

struct ProbeResult {
    uint32_t status = 0;
    uint32_t code = 0;
    std::string sha256;
};

// A lease prepared without mutation, read and released. Other exceptions pass through.
ProbeResult probe(const std::filesystem::path& obsFolder, const KnownRelease& known);

// A fresh disabled name: "orvane-prismo.so.norlite-disabled-<local date-time>-<ms>-<pid>-<serial>".
std::string disabledName();

// SHA-256 of an open module of 1 byte to 256 MiB, read whole; kind 4, 5 or 7 otherwise.
std::string hashModule(int fd);

} // namespace orvane_legacy
