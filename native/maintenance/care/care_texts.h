#pragma once
// The maintenance program's texts: the box caption, the confirmation, the approval record that
// the private copy compares byte for byte, the result report and the stop box.

#include "maintenance/group/group_uninstall.h"
#include "shared/ownership/ownership.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane_care {

inline constexpr const char* careCaption = "Norlite · Orvane · 插件维护";

// What one inspected root contributes to the confirmation and the approval record.
struct InspectedRoot {
    std::filesystem::path root;
    orvane_install::Ownership ownership;
};

// The confirmation; profiles names the streamer-profile folder (see profileFolder).
std::string confirmationText(const std::vector<InspectedRoot>& roots,
                             const std::optional<std::filesystem::path>& profiles = std::nullopt);

// Where the plug-in keeps the streamer profiles and their enrolled faces for the user whose
// configuration folder is configHome: outside the plug-in folder, so an uninstall leaves them.
std::filesystem::path profileFolder(const std::filesystem::path& configHome);

// What an uninstall confirmation says about them: where they stay and how they are deleted.
// Without a folder (no home folder known) the place is described instead of named.
std::string profilesStayText(const std::optional<std::filesystem::path>& profiles);

// Compact JSON, one object per root in list order: hashes, present, receiptHash, root (its root
// key), version.
std::string approvedRoots(const std::vector<InspectedRoot>& roots);

// What a committed uninstall did besides removing the files.
struct AfterUninstall {
    bool ownCopyGone = false;                     // the private copy's folder is deleted
    std::filesystem::path ownCopy;                // that folder
    std::vector<std::filesystem::path> tracesLeft; // what removeInstallationTraces could not remove
    bool lockGone = false;                        // the single-instance lock file is removed
    std::optional<std::filesystem::path> configHome;
};

// The result box; `after` is told only when the uninstall was successful.
std::string resultText(const orvane_install::MaintenanceResult& result, const AfterUninstall& after = {});

// What an uninstall says of the traces outside the plug-in folder: removed, or which stayed.
std::string tracesText(const std::vector<std::filesystem::path>& left);

// What an uninstall says of the streamer's own data (profiles, enrolled faces, schemes): kept,
// and where.
std::string ownDataStaysText(const std::optional<std::filesystem::path>& configHome);

std::string stopText(const std::string& message);

} // namespace orvane_care
